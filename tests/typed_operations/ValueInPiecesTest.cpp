// A value reply received as it arrives, through the value operations of both faces, against the
// scripted fake server: a bulk body that comes in many reads or in one, a character cut where a
// read ends, ill-formed bytes, and a stream that breaks, lies or overruns inside a body. The
// result is the same however the bytes are cut, and the stream stays in step for the next
// command.

#include <gtest/gtest.h>
#include <tarvish.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <functional>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include <tarvish/Errors.h>
#include <tarvish/TarvishClient.h>
#include <tarvish/ValueBlock.h>

#include "CaseName.h"
#include "FakeServer.h"

namespace tarvish::testing {
namespace {

using tarvish::testing::PrintTo;
using namespace std::chrono_literals;

const std::string kFffd = "\xEF\xBF\xBD";

// The value operations, each with the line it writes; every one reads its value by the same
// rule, so each gets the same value from the same reply.
struct ValueOperation {
  const char* name;
  const char* line;
  std::function<std::string(TarvishClient&)> cpp;
  std::function<std::string(void*)> native;  // empty: a C++ operation
};

// A block of the caller's own, over a std::string.
class OwnBlock final : public ValueBlock {
 public:
  char* Resize(std::size_t size, std::size_t capacity) override {
    text.reserve(capacity);
    text.resize(size);
    return text.data();
  }
  std::string text;
};

template <typename Operation>
std::string IntoOwnBlock(Operation&& operation) {
  OwnBlock block;
  block.text = "untouched";
  return operation(block) ? block.text : "absent, block " + block.text;
}

std::string Taken(char* value) {
  if (value == nullptr) return "NULL";
  std::string text(value);
  NativeFreeString(value);
  return text;
}

const std::vector<ValueOperation>& ValueOperations() {
  static const std::vector<ValueOperation> operations = {
      {"StringGet", "GET k\r\n", [](TarvishClient& c) { return c.StringGet("k"); }, {}},
      {"TryStringGet",
       "GET k\r\n",
       [](TarvishClient& c) { return c.TryStringGet("k").value_or("nullopt"); },
       {}},
      {"HashGet", "HGET k f\r\n", [](TarvishClient& c) { return c.HashGet("k", "f"); }, {}},
      {"ListIndex", "LINDEX k 0\r\n", [](TarvishClient& c) { return c.ListIndex("k", 0); }, {}},
      {"StringGetInto",
       "GET k\r\n",
       [](TarvishClient& c) {
         return IntoOwnBlock([&](ValueBlock& block) {
           c.StringGetInto("k", block);
           return true;
         });
       },
       {}},
      {"TryListLeftPopInto",
       "LPOP k\r\n",
       [](TarvishClient& c) {
         return IntoOwnBlock([&](ValueBlock& block) { return c.TryListLeftPopInto("k", block); });
       },
       {}},
      {"NativeStringGet", "GET k\r\n", {}, [](void* c) { return Taken(NativeStringGet(c, "k")); }},
      {"NativeTryStringGet",
       "GET k\r\n",
       {},
       [](void* c) { return Taken(NativeTryStringGet(c, "k")); }},
      {"NativeListRightPop",
       "RPOP k\r\n",
       {},
       [](void* c) { return Taken(NativeListRightPop(c, "k")); }},
  };
  return operations;
}

struct PiecesCase {
  const char* name;
  std::vector<std::string> pieces;  // the reply, as the server sends it
  std::string value;
};

std::string Repeat(const std::string& text, std::size_t times) {
  std::string repeated;
  repeated.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// The reply to a bulk body cut into pieces of `piece` bytes (the header in the first).
std::vector<std::string> BulkInPieces(const std::string& body, std::size_t piece) {
  const std::string reply = "$" + std::to_string(body.size()) + "\r\n" + body + "\r\n";
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < reply.size(); at += piece)
    pieces.push_back(reply.substr(at, piece));
  return pieces;
}

std::vector<std::string> Dripped(const std::string& reply) {
  std::vector<std::string> bytes;
  for (const char byte : reply) bytes.emplace_back(1, byte);
  return bytes;
}

// 3 MiB of "ab€" (5 bytes): pieces of 64 KiB cut the euro sign in all three places.
const std::string& ManyCharacters() {
  static const std::string body = Repeat("ab\xE2\x82\xAC", 3 * 1024 * 1024 / 5);
  return body;
}

std::string WithIllFormedByteInTheMiddle(std::string body) {
  body.insert(body.size() / 2, "\xFF");
  return body;
}

std::string IllFormedByteReplaced(std::string body) {
  body.insert(body.size() / 2, kFffd);
  return body;
}

const std::vector<PiecesCase>& PiecesCases() {
  static const std::vector<PiecesCase> cases = {
      {"CutInTheHeader", {"$5\r", "\nhello\r\n"}, "hello"},
      {"CutInTheBody", {"$5\r\nhe", "llo\r\n"}, "hello"},
      {"CutBeforeTheCrLfAfterTheBody", {"$5\r\nhello", "\r", "\n"}, "hello"},
      {"BodyHoldingCrLfCutInIt", {"$4\r\na\r", "\nb\r\n"}, "a\r\nb"},
      {"CharacterCutAtTheEndOfARead", {"$6\r\nab\xE2\x82", "\xAC!\r\n"}, "ab\xE2\x82\xAC!"},
      {"DrippedOneByteAtATime", Dripped("$7\r\n\xF0\x9F\x98\x80\xC3\xA9z\r\n"),
       "\xF0\x9F\x98\x80\xC3\xA9z"},
      {"IllFormedByteInAPiece", {"$4\r\na\xFF", "bc\r\n"}, "a" + kFffd + "bc"},
      {"SequenceCutByTheEndOfTheBody", {"$3\r\nab\xE2", "\r\n"}, "ab" + kFffd},
      {"ManySmallReads", BulkInPieces(ManyCharacters(), 64 * 1024), ManyCharacters()},
      {"ManySmallReadsWithAnIllFormedByte",
       BulkInPieces(WithIllFormedByteInTheMiddle(ManyCharacters()), 64 * 1024),
       IllFormedByteReplaced(ManyCharacters())},
      {"OneLargeRead", BulkInPieces(ManyCharacters(), 8 * 1024 * 1024), ManyCharacters()},
  };
  return cases;
}

// The server sends the pieces with a pause between them, then answers the PING after (and
// closes after the QUIT that the C interface sends when its client is destroyed).
std::vector<Step> PiecesThenPongThenQuit(const std::vector<std::string>& pieces, bool thenQuit) {
  std::vector<Step> script = PiecesThenPong(pieces);
  if (thenQuit) {
    script.push_back(Step::Lines(1));
    script.push_back(Step::Close());
  }
  return script;
}

// A value compared without printing megabytes when it differs.
void ExpectValue(const std::string& got, const std::string& expected) {
  if (got.size() > 64 || expected.size() > 64) {
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the values differ";
  } else {
    EXPECT_EQ(got, expected);
  }
}

class ValueInPieces : public ::testing::TestWithParam<PiecesCase> {};

INSTANTIATE_TEST_SUITE_P(Table, ValueInPieces, ::testing::ValuesIn(PiecesCases()), CaseName());

TEST_P(ValueInPieces, IsTheWholeValueOnEveryFaceAndTheStreamStaysInStep) {
  const PiecesCase& c = GetParam();
  for (const ValueOperation& operation : ValueOperations()) {
    SCOPED_TRACE(operation.name);
    FakeServer server(PiecesThenPongThenQuit(c.pieces, !operation.cpp));
    if (operation.cpp) {
      TarvishClient client("127.0.0.1", server.Port());
      ExpectValue(operation.cpp(client), c.value);
      EXPECT_EQ(client.ExecuteCommand("ping"), "+PONG\r\n");
    } else {
      void* const client = CreateClient("127.0.0.1", server.Port());
      ASSERT_NE(client, nullptr);
      ExpectValue(operation.native(client), c.value);
      EXPECT_EQ(Taken(NativeExecuteCommand(client, "PING", "")), "+PONG\r\n");
      DestroyClient(client);
    }
    EXPECT_EQ(server.WaitForReceived(std::string(operation.line).size() + 6)
                  .substr(0, std::string(operation.line).size() + 6),
              std::string(operation.line) + "PING\r\n");
  }
}

// A value that is the last reply of a batch: the replies before it stay where they are while
// its body goes to the value.
TEST(ValueInPieces, TheLastReplyOfABatch) {
  FakeServer server({Step::Lines(2), Step::Send("+OK\r\n$11\r\nhel"), Step::Pause(2ms),
                     Step::Send("lo "), Step::Pause(2ms), Step::Send("world\r"), Step::Pause(2ms),
                     Step::Send("\n"), Step::Lines(1), Step::Send("+PONG\r\n")});
  TarvishClient client("127.0.0.1", server.Port());
  client.SetPipelineMode(true);
  client.SetBatchSize(2);
  EXPECT_EQ(client.ExecuteCommand("set", {"a", "1"}), "+QUEUED\r\n");
  EXPECT_EQ(client.StringGet("k"), "hello world");
  client.SetPipelineMode(false);
  EXPECT_EQ(client.ExecuteCommand("ping"), "+PONG\r\n");
  EXPECT_EQ(server.WaitForReceived(25), "SET a 1\r\nGET k\r\nPING\r\n");
}

// The raw text of the same reply is the whole reply, body included.
TEST(ValueInPieces, TheResponseTextOfARawCommandHoldsTheBody) {
  const std::vector<std::string> pieces = BulkInPieces(ManyCharacters(), 64 * 1024);
  FakeServer server(PiecesThenPong(pieces));
  TarvishClient client("127.0.0.1", server.Port());
  const std::string text = client.ExecuteCommand("get", {"k"});
  EXPECT_TRUE(text ==
              "$" + std::to_string(ManyCharacters().size()) + "\r\n" + ManyCharacters() + "\r\n");
  EXPECT_EQ(client.ExecuteCommand("ping"), "+PONG\r\n");
}

// The Try forms into a block: nil leaves the block as it was; a '+' value is copied in.
TEST(ValueInPieces, TryFormsIntoABlockTellAbsentFromEmpty) {
  FakeServer server({Step::Lines(1), Step::Send("$-1\r\n"), Step::Lines(1),
                     Step::Send("$0\r\n\r\n"), Step::Lines(1), Step::Send("+plain\r\n")});
  TarvishClient client("127.0.0.1", server.Port());
  EXPECT_EQ(IntoOwnBlock([&](ValueBlock& block) { return client.TryStringGetInto("k", block); }),
            "absent, block untouched");
  EXPECT_EQ(IntoOwnBlock([&](ValueBlock& block) { return client.TryHashGetInto("k", "f", block); }),
            "");
  EXPECT_EQ(IntoOwnBlock([&](ValueBlock& block) { return client.TryListIndexInto("k", 3, block); }),
            "plain");
  EXPECT_EQ(server.WaitForReceived(29), "GET k\r\nHGET k f\r\nLINDEX k 3\r\n");
}

// A value takes a block of about its own size, whether it came in one read or in several: no
// more than the few bytes kept for what may come after the body.
TEST(ValueInPieces, AValueTakesABlockOfAboutItsSize) {
  class LargestBlock final : public ValueBlock {
   public:
    char* Resize(std::size_t size, std::size_t capacity) override {
      largest = std::max(largest, capacity);
      text.reserve(capacity);
      text.resize(size);
      return text.data();
    }
    std::size_t largest = 0;
    std::string text;
  };
  const std::string value(1000, 'v');
  const std::string reply = "$1000\r\n" + value + "\r\n";
  for (const std::vector<std::string>& pieces :
       {std::vector<std::string>{reply},
        std::vector<std::string>{reply.substr(0, 500), reply.substr(500)}}) {
    FakeServer server(PiecesThenPong(pieces));
    TarvishClient client("127.0.0.1", server.Port());
    LargestBlock block;
    client.StringGetInto("k", block);
    EXPECT_EQ(block.text, value);
    EXPECT_LE(block.largest, value.size() + 64) << pieces.size() << " pieces";
    EXPECT_EQ(client.ExecuteCommand("ping"), "+PONG\r\n");
  }
}

// A block that cannot grow while the body arrives: its failure is passed on, and the rest of
// the body, still on its way, cannot be taken for the next command's reply.
TEST(ValueInPieces, ABlockThatCannotGrowClosesTheConnection) {
  class SmallBlock final : public ValueBlock {
   public:
    char* Resize(std::size_t size, std::size_t capacity) override {
      if (capacity > 100000) throw std::bad_alloc();
      text.reserve(capacity);
      text.resize(size);
      return text.data();
    }
    std::string text;
  };
  FakeServer server(PiecesThenPong(BulkInPieces(ManyCharacters(), 64 * 1024)));
  TarvishClient client("127.0.0.1", server.Port());
  SmallBlock block;
  EXPECT_THROW(client.StringGetInto("k", block), std::bad_alloc);
  EXPECT_FALSE(client.IsConnected());
  EXPECT_THROW(client.ExecuteCommand("ping"), NotConnectedError);
}

// ---- A body that the stream breaks, lies about or overruns ----

struct FaultCase {
  const char* name;
  std::vector<Step> script;  // after the GET line
  std::error_code code;
  std::string error;  // what() of the error StringGet raises
};

std::string Message(const std::string& what, int code) {
  return what + ": " + std::system_category().message(code);
}

const std::error_code kClosed(ECONNRESET, std::system_category());
const std::error_code kBadMessage(EBADMSG, std::system_category());
const std::string kMiB(1024 * 1024, 'v');

const std::vector<FaultCase>& FaultCases() {
  static const std::vector<FaultCase> cases = {
      // The client takes what came, not what the header claims, and says how much came.
      {"EndAfterAClaimFarAboveWhatCame",
       {Step::Send("$500000000\r\n0123456789"), Step::Close()},
       kClosed,
       Message("Server closed the connection; the reply was cut after 22 bytes", ECONNRESET)},
      {"EndInsideALargeBody",
       {Step::Send("$3000000\r\n"), Step::Pause(2ms), Step::Send(kMiB), Step::Pause(2ms),
        Step::Send(kMiB), Step::Close()},
       kClosed,
       Message("Server closed the connection; the reply was cut after 2097162 bytes", ECONNRESET)},
      {"EndBeforeTheCrLfAfterTheBody",
       {Step::Send("$3\r\nab"), Step::Pause(2ms), Step::Send("c\r"), Step::Close()},
       kClosed,
       Message("Server closed the connection; the reply was cut after 8 bytes", ECONNRESET)},
      {"BodyNotFollowedByCrLf",
       {Step::Send("$3\r\nab"), Step::Pause(2ms), Step::Send("cXY")},
       kBadMessage,
       Message("Bulk reply from server is not followed by CR LF (\"XY\"); connection closed",
               EBADMSG)},
      {"LargeBodyNotFollowedByCrLf",
       {Step::Send("$2097152\r\n" + kMiB), Step::Pause(2ms), Step::Send(kMiB + "vvvvvvvvvvv")},
       kBadMessage,
       Message("Bulk reply from server is not followed by CR LF (\"vvvvvvvv\"...); connection "
               "closed",
               EBADMSG)},
      {"BytesBeyondTheBody",
       {Step::Send("$3\r\nab"), Step::Pause(2ms), Step::Send("c\r\n+X\r\n")},
       kBadMessage,
       Message("Server sent 4 bytes beyond the replies awaited (\"+X\\r\\n\"); connection closed",
               EBADMSG)},
  };
  return cases;
}

class ValueFault : public ::testing::TestWithParam<FaultCase> {};

INSTANTIATE_TEST_SUITE_P(Table, ValueFault, ::testing::ValuesIn(FaultCases()), CaseName());

TEST_P(ValueFault, ClosesTheConnectionAndSaysWhatCame) {
  const FaultCase& c = GetParam();
  std::vector<Step> script = {Step::Lines(1)};
  script.insert(script.end(), c.script.begin(), c.script.end());
  FakeServer server(script);
  TarvishClient client("127.0.0.1", server.Port());
  try {
    const std::string value = client.StringGet("k");
    ADD_FAILURE() << "a value of " << value.size() << " bytes";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), c.code);
    EXPECT_EQ(std::string(error.what()), c.error);
  }
  EXPECT_FALSE(client.IsConnected());
  EXPECT_THROW(client.StringGet("k"), NotConnectedError);
  EXPECT_EQ(server.Received(), "GET k\r\n");
}

// A server that sends a body as fast as it is read, claiming nearly the ceiling: the deadline
// holds inside the body too.
TEST(ValueFault, TheDeadlineHoldsWhileABodyKeepsArriving) {
  FakeServer server({Step::Lines(1), Step::Send("$536870000\r\n"), Step::Flood(kMiB)});
  TarvishClient client("127.0.0.1", server.Port());
  client.SetCommandTimeout(50ms);
  EXPECT_THROW(client.StringGet("k"), TimeoutError);
  EXPECT_FALSE(client.IsConnected());
}

}  // namespace
}  // namespace tarvish::testing
