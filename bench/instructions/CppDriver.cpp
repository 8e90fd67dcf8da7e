// The C++ side of the instruction counts. Runs one operation COUNT times between two
// CALLGRIND_TOGGLE_COLLECT requests (so callgrind started with --collect-atstart=no counts
// only that loop), then prints how many calls it made, how many operations (lines or bytes)
// they handled and how many heap allocations they made. Outside callgrind the requests do nothing.
//
//   instruction_driver_cpp queued|flush|roundtrip PORT COUNT   against instruction_sink
//   instruction_driver_cpp parse|pairing COUNT                 on a prepared 1 MiB reply
//
// queued:    ExecuteCommand("SET", {"key", "value"}) queued in pipeline mode (sink: 2000)
// flush:     ProcessCommandQueue of 1000 queued lines, counted per line (sink: 1000)
// roundtrip: a blocking StringSet("key", "value") (sink: 1)
// parse:     ParseArrayResponse of a 1 MiB array reply, counted per byte
// pairing:   the HGETALL pairing (FieldMapReply) of a 1 MiB reply, counted per byte
// listrange:  ListRange of the sink's array of ELEMENTS elements, counted per element
// command:    Command of LRANGE, the same array as a reply tree, counted per element
// hashgetall: HashGetAll of the sink's map of ELEMENTS fields, counted per field
//   (instruction_driver_cpp listrange|hashgetall PORT COUNT ELEMENTS; sink: 1 ELEMENTS FORM)

#include <valgrind/callgrind.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <tarvish/TarvishClient.h>

#include "CountingAllocator.h"
#include "ReplyRules.h"

namespace {

using tarvish::TarvishClient;

constexpr int kWarmUpBatch = 2000;  // the queued loop never runs longer than this
constexpr int kFlushBatch = 1000;

// The allocations and operations of the measured stretches of one run.
struct Tally {
  std::uint64_t calls = 0;       // calls of the operation
  std::uint64_t operations = 0;  // what the instructions are counted per: calls, lines or bytes
  unsigned long long allocations = 0;
};

// Runs work() as one measured stretch of `calls` calls: collection on, then off again.
template <typename Work>
void Measured(Tally& tally, std::uint64_t calls, std::uint64_t operations, Work&& work) {
  const unsigned long long before = CountedAllocations();
  CALLGRIND_TOGGLE_COLLECT;
  work();
  CALLGRIND_TOGGLE_COLLECT;
  tally.allocations += CountedAllocations() - before;
  tally.calls += calls;
  tally.operations += operations;
}

void Expect(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

void QueueSets(TarvishClient& client, int lines) {
  for (int i = 0; i < lines; ++i) client.ExecuteCommand("SET", {"key", "value"});
}

// Pipeline mode with a batch far larger than any loop, and both of the client's line buffers
// grown by two flushes of kWarmUpBatch lines, so the measured loop reallocates nothing.
void PreparePipeline(TarvishClient& client) {
  client.SetPipelineMode(true);
  client.SetBatchSize(TarvishClient::kMaxBatchSize);
  for (int round = 0; round < 2; ++round) {
    QueueSets(client, kWarmUpBatch);
    Expect(client.ProcessCommandQueue().starts_with("+OK"), "warm-up flush not answered");
  }
}

Tally Queued(std::uint16_t port, int count) {
  TarvishClient client("127.0.0.1", port);
  PreparePipeline(client);
  Tally tally;
  Measured(tally, count, count, [&] {
    for (int i = 0; i < count; ++i) client.ExecuteCommand("SET", {"key", "value"});
  });
  return tally;  // the queued lines are never sent: the destructor only closes
}

Tally Flush(std::uint16_t port, int count) {
  TarvishClient client("127.0.0.1", port);
  client.SetPipelineMode(true);
  client.SetBatchSize(TarvishClient::kMaxBatchSize);
  for (int round = 0; round < 2; ++round) {
    QueueSets(client, kFlushBatch);
    client.ProcessCommandQueue();
  }
  Tally tally;
  for (int i = 0; i < count; ++i) {
    QueueSets(client, kFlushBatch);
    Measured(tally, 1, kFlushBatch, [&] { client.ProcessCommandQueue(); });
  }
  return tally;
}

Tally RoundTrip(std::uint16_t port, int count) {
  TarvishClient client("127.0.0.1", port);
  for (int i = 0; i < 100; ++i) Expect(client.StringSet("key", "value"), "SET not answered +OK");
  Tally tally;
  Measured(tally, count, count, [&] {
    for (int i = 0; i < count; ++i) client.StringSet("key", "value");
  });
  return tally;
}

// "+item:0000042\r\n"-like elements, as many as fit with their header in one 1 MiB read.
std::string OneMiBReply(const std::vector<std::string_view>& prefixes) {
  std::size_t elementSize = 0;
  for (const std::string_view prefix : prefixes) elementSize += prefix.size() + 11;
  const std::size_t groups = (TarvishClient::kReceiveBufferSize - 16) / elementSize;
  std::string reply = "*" + std::to_string(groups * prefixes.size()) + "\r\n";
  char element[64];
  for (std::size_t i = 0; i < groups; ++i) {
    for (const std::string_view prefix : prefixes) {
      const int n = std::snprintf(element, sizeof element, "+%.*s:%07zu\r\n",
                                  static_cast<int>(prefix.size()), prefix.data(), i);
      reply.append(element, static_cast<std::size_t>(n));
    }
  }
  return reply;
}

template <typename Parse>
Tally PerByte(const std::string& reply, int count, Parse&& parse) {
  parse(reply);  // warm-up
  Tally tally;
  Measured(tally, count, static_cast<std::uint64_t>(count) * reply.size(), [&] {
    for (int i = 0; i < count; ++i) parse(reply);
  });
  return tally;
}

// ListRange or HashGetAll COUNT times, each result checked to hold `elements` entries and
// released, counted per element or field.
Tally Aggregate(std::uint16_t port, int count, int elements, bool hash) {
  TarvishClient client("127.0.0.1", port);
  const auto expected = static_cast<std::size_t>(elements);
  const auto once = [&] {
    const std::size_t got =
        hash ? client.HashGetAll("h").size() : client.ListRange("l", 0, -1).size();
    Expect(got == expected, "the sink's reply did not give every entry");
  };
  for (int i = 0; i < 3; ++i) once();
  Tally tally;
  Measured(tally, count, static_cast<std::uint64_t>(count) * expected, [&] {
    for (int i = 0; i < count; ++i) once();
  });
  return tally;
}

// Command of LRANGE COUNT times, each reply checked to be an array of `elements` elements, counted
// per element: the reply tree against the typed ListRange.
Tally CommandArray(std::uint16_t port, int count, int elements) {
  TarvishClient client("127.0.0.1", port);
  const auto expected = static_cast<std::size_t>(elements);
  const auto once = [&] {
    const tarvish::Reply reply = client.Command({"LRANGE", "l", "0", "-1"});
    Expect(reply.Elements().size() == expected, "the sink's reply did not give every element");
  };
  for (int i = 0; i < 3; ++i) once();
  Tally tally;
  Measured(tally, count, static_cast<std::uint64_t>(count) * expected, [&] {
    for (int i = 0; i < count; ++i) once();
  });
  return tally;
}

int Number(const char* text) {
  int value = 0;
  const std::string_view view(text);
  const auto result = std::from_chars(view.data(), view.data() + view.size(), value);
  if (result.ec != std::errc() || result.ptr != view.data() + view.size() || value <= 0) {
    throw std::invalid_argument("not a positive number: " + std::string(view));
  }
  return value;
}

Tally Run(int argc, char** argv) {
  const std::string_view operation = argc > 1 ? argv[1] : "";
  if (argc == 3 && operation == "parse") {
    return PerByte(OneMiBReply({"item"}), Number(argv[2]), [](const std::string& reply) {
      Expect(!TarvishClient::ParseArrayResponse(reply).empty(), "no elements");
    });
  }
  if (argc == 3 && operation == "pairing") {
    return PerByte(OneMiBReply({"field", "value"}), Number(argv[2]), [](const std::string& reply) {
      Expect(!tarvish::FieldMapReply(reply).empty(), "no fields");
    });
  }
  if (argc == 4) {
    const auto port = static_cast<std::uint16_t>(Number(argv[2]));
    const int count = Number(argv[3]);
    if (operation == "queued") return Queued(port, count);
    if (operation == "flush") return Flush(port, count);
    if (operation == "roundtrip") return RoundTrip(port, count);
  }
  if (argc == 5 && operation == "command") {
    return CommandArray(static_cast<std::uint16_t>(Number(argv[2])), Number(argv[3]),
                        Number(argv[4]));
  }
  if (argc == 5 && (operation == "listrange" || operation == "hashgetall")) {
    return Aggregate(static_cast<std::uint16_t>(Number(argv[2])), Number(argv[3]), Number(argv[4]),
                     operation == "hashgetall");
  }
  throw std::invalid_argument(
      "usage: instruction_driver_cpp queued|flush|roundtrip PORT COUNT | parse|pairing COUNT | "
      "listrange|hashgetall|command PORT COUNT ELEMENTS");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Tally tally = Run(argc, argv);
    std::printf("calls %llu\noperations %llu\nallocations %llu\n",
                static_cast<unsigned long long>(tally.calls),
                static_cast<unsigned long long>(tally.operations), tally.allocations);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "instruction_driver_cpp: %s\n", error.what());
    return 1;
  }
}
