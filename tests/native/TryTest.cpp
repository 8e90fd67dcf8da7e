// The Try operations on both faces, against the scripted fake server: one table of replies
// through each operation, the C++ result and the C result rendered alike, and a Try call in
// pipeline mode.

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <tarvish.h>
#include <tarvish/Errors.h>
#include <tarvish/TarvishClient.h>

#include "FakeServer.h"

namespace tarvish::testing {
namespace {

// One Try operation on both faces, and the line it sends.
struct TryOperation {
  const char* name;
  std::function<std::optional<std::string>(TarvishClient&)> cpp;
  std::function<char*(void*)> c;
  std::string line;
};

// One reply and what every Try operation makes of it: "value <text>", "nil", or
// "error <code> <message>".
struct TryReply {
  const char* name;
  std::vector<Step> script;  // after the operation's line
  std::string outcome;
};

std::string ValueOutcome(const std::optional<std::string>& value) {
  return value ? "value " + *value : "nil";
}

std::string CppOutcome(const TryOperation& op, TarvishClient& client) {
  try {
    return ValueOutcome(op.cpp(client));
  } catch (const std::exception& error) {
    return "error " + std::to_string(static_cast<std::int32_t>(ErrorCodeOf(error))) + " " +
           error.what();
  }
}

// The C result; NULL is nil only when no reason is set.
std::string COutcome(const TryOperation& op, void* client) {
  char* result = op.c(client);
  const std::int32_t code = NativeGetLastErrorCode();
  char* reason = NativeGetLastError();
  std::string outcome;
  if (result != nullptr) {
    outcome = "value " + std::string(result);
    if (reason != nullptr) outcome += " with a reason";
  } else if (reason == nullptr) {
    outcome = code == TARVISH_OK ? "nil" : "nil with a code";
  } else {
    outcome = "error " + std::to_string(code) + " " + reason;
  }
  NativeFreeString(result);
  NativeFreeString(reason);
  return outcome;
}

const std::vector<TryOperation> kOperations = {
    {"TryStringGet", [](TarvishClient& c) { return c.TryStringGet("k"); },
     [](void* h) { return NativeTryStringGet(h, "k"); }, "GET k\r\n"},
    {"TryHashGet", [](TarvishClient& c) { return c.TryHashGet("k", "f g"); },
     [](void* h) { return NativeTryHashGet(h, "k", "f g"); }, "HGET k \"f g\"\r\n"},
    {"TryListIndex", [](TarvishClient& c) { return c.TryListIndex("k", -2); },
     [](void* h) { return NativeTryListIndex(h, "k", -2); }, "LINDEX k -2\r\n"},
    {"TryListLeftPop", [](TarvishClient& c) { return c.TryListLeftPop("k"); },
     [](void* h) { return NativeTryListLeftPop(h, "k"); }, "LPOP k\r\n"},
    {"TryListRightPop", [](TarvishClient& c) { return c.TryListRightPop("k"); },
     [](void* h) { return NativeTryListRightPop(h, "k"); }, "RPOP k\r\n"},
};

// A reply that leaves the connection usable is followed by the answer to QUIT.
std::vector<Step> Answer(std::string reply) {
  return {Step::Send(std::move(reply)), Step::Lines(1), Step::Send("+OK\r\n")};
}

const std::vector<TryReply> kReplies = {
    {"Status", Answer("+v\r\n"), "value v"},
    {"EmptyStatus", Answer("+\r\n"), "value "},
    {"Bulk", Answer("$3\r\nv w\r\n"), "value v w"},
    {"EmptyBulk", Answer("$0\r\n\r\n"), "value "},
    // The body is read by its length in the bytes as they came, before the ill-formed byte
    // becomes U+FFFD (three bytes), so CR LF inside it stays in the value.
    {"BulkWithAnIllFormedByteAndCrLf", Answer("$5\r\n\xff\r\nab\r\n"), "value \uFFFD\r\nab"},
    {"NilBulk", Answer("$-1\r\n"), "nil"},
    {"NilArray", Answer("*-1\r\n"), "nil"},
    {"ErrorReply", Answer("-ERR x\r\n"), "error 9 ERR x"},
    {"Integer", Answer(":1\r\n"), "error 10 Reply \":1\" is neither a value nor nil"},
    {"Close", {Step::Close()}, "close"},
};

class TryReplies : public ::testing::TestWithParam<std::tuple<TryOperation, TryReply>> {};

TEST_P(TryReplies, GiveTheSameOutcomeOnBothFaces) {
  const auto& [op, reply] = GetParam();
  std::vector<Step> script = {Step::Lines(1)};
  script.insert(script.end(), reply.script.begin(), reply.script.end());
  std::string cpp;
  std::string c;
  {
    FakeServer server(script);
    {
      TarvishClient client("127.0.0.1", server.Port());
      cpp = CppOutcome(op, client);
      client.Dispose();
    }
    const std::string sent = server.WaitForClose();
    EXPECT_TRUE(sent.starts_with(op.line)) << sent;
  }
  {
    FakeServer server(script);
    void* client = CreateClient(nullptr, server.Port());
    ASSERT_NE(client, nullptr);
    c = COutcome(op, client);
    DestroyClient(client);
    EXPECT_TRUE(server.WaitForClose().starts_with(op.line));
  }
  if (reply.outcome == "close") {
    // The server's end of the stream: the connection error, with its code.
    EXPECT_TRUE(cpp.starts_with("error 2 ")) << cpp;
  } else {
    EXPECT_EQ(cpp, reply.outcome);
  }
  EXPECT_EQ(c, cpp);
}

INSTANTIATE_TEST_SUITE_P(Table, TryReplies,
                         ::testing::Combine(::testing::ValuesIn(kOperations),
                                            ::testing::ValuesIn(kReplies)),
                         [](const auto& row) {
                           return std::string(std::get<0>(row.param).name) + "_" +
                                  std::get<1>(row.param).name;
                         });

// In pipeline mode a Try call would read the placeholder, or a reply of some other line: it
// sends and queues nothing and fails as a misuse, on both faces.
TEST(TryInPipelineMode, IsAMisuseAndSendsNothing) {
  FakeServer server({Step::Lines(1), Step::Send("+OK\r\n")});
  {
    TarvishClient client("127.0.0.1", server.Port());
    client.SetPipelineMode(true);
    EXPECT_THROW(client.TryStringGet("k"), MisuseError);
    EXPECT_EQ(client.GetQueuedCommandCount(), 0);
  }
  EXPECT_EQ(server.WaitForClose(), "");
  FakeServer cServer({Step::Lines(1), Step::Send("+OK\r\n")});
  void* client = CreateClient(nullptr, cServer.Port());
  ASSERT_TRUE(NativeSetPipelineMode(client, true));
  for (const TryOperation& op : kOperations) {
    SCOPED_TRACE(op.name);
    EXPECT_EQ(COutcome(op, client),
              "error 14 Try operations cannot run in pipeline mode; nothing was sent");
    EXPECT_EQ(NativeGetQueuedCommandCount(client), 0);
  }
  DestroyClient(client);
  EXPECT_EQ(cServer.WaitForClose(), "QUIT\r\n");
}

}  // namespace
}  // namespace tarvish::testing
