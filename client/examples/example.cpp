// Using the Tarvish client library from C++: the class TarvishClient through its public headers.
//
//   find_package(tarvish 1 REQUIRED)
//   target_link_libraries(example PRIVATE tarvish::client)

#include <tarvish/TarvishClient.h>
#include <tarvish/TextRules.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

int main(int argc, char** argv) {
  const std::optional<std::int32_t> port = argc == 3 ? tarvish::ParseInt32(argv[2]) : std::nullopt;
  if (!port) {
    std::fprintf(stderr, "usage: %s HOST PORT\n", argv[0]);
    return 2;
  }
  try {
    tarvish::TarvishClient client(argv[1], *port);  // throws when it cannot connect

    client.StringSet("greeting", "Hello, Tarvish");
    std::printf("greeting = %s\n", client.StringGet("greeting").c_str());

    client.HashMultiSet("user:1", {{"name", "Ann"}, {"city", "Oslo"}});
    for (const auto& [field, value] : client.HashGetAll("user:1")) {
      std::printf("user:1 %s = %s\n", field.c_str(), value.c_str());
    }

    client.Delete("inbox");
    client.ListRightPush("inbox", {"email:1", "email:2"});
    for (const std::string& item : client.ListRange("inbox", 0, -1)) {
      std::printf("inbox %s\n", item.c_str());
    }

    // Each argument of ExecuteCommandArgv is data: it arrives as one argument, quotes and all.
    client.ExecuteCommandArgv("SET", {"motto", "say \"hi\""});
    std::printf("motto = %s\n", client.StringGet("motto").c_str());

    // Absent told from empty: nullopt for a key that holds no value.
    const std::optional<std::string> missing = client.TryStringGet("no:such:key");
    std::printf("no:such:key %s\n", missing ? "is there" : "is absent");

    // A pipeline past its batch size: every reply is accounted for.
    client.Delete("log");
    client.SetBatchSize(2);
    client.SetPipelineMode(true);
    std::size_t replies = 0;
    for (int i = 0; i < 5; ++i) {
      const std::string text = client.ExecuteCommand("RPUSH", {"log", std::to_string(i)});
      if (client.GetQueuedCommandCount() == 0) replies += tarvish::SplitReplies(text).size();
    }
    replies += tarvish::SplitReplies(client.ProcessCommandQueue()).size();
    client.SetPipelineMode(false);
    std::printf("pipeline replies = %zu\n", replies);

    client.Dispose();  // QUIT, then close
    try {
      client.StringGet("greeting");
    } catch (const tarvish::NotConnectedError& error) {
      // The reason as a fixed code, the same table as the C interface's TARVISH_ERROR_*.
      std::printf("after Dispose: %s (code %d)\n", error.what(),
                  static_cast<int>(tarvish::ErrorCodeOf(error)));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
