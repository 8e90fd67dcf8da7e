// Values of any bytes and any length through the typed calls of both faces: the exact bytes on
// the wire, inline while a line carries them and in the array form otherwise, and the value the
// development server stores and gives back. The same value sent inline and in the array form is
// stored the same.

#include <gtest/gtest.h>
#include <tarvish.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tarvish/TarvishClient.h>

#include "DevServer.h"
#include "FakeServer.h"
#include "RespArray.h"

namespace tarvish::testing {
namespace {

using namespace std::string_literals;

struct Word {
  const char* name;
  std::string value;
  std::string line;    // the inline line of SET k <value>; empty: the array form
  std::string stored;  // what the server keeps: the value, ill-formed UTF-8 as U+FFFD
};

const std::vector<Word>& Words() {
  static const std::vector<Word> words = [] {
    const std::string longest(16384 - 6, 'x');  // "SET k " and the value: 16,384 bytes
    std::vector<Word> table = {
        {"Empty", "", "SET k \"\"\r\n", ""},
        {"Blanks", " a b ", "SET k \" a b \"\r\n", " a b "},
        {"Quotes", "\"q\" 'x'", "SET k \"\\\"q\\\" 'x'\"\r\n", "\"q\" 'x'"},
        {"Tab", "a\tb", "SET k \"a\tb\"\r\n", "a\tb"},
        {"CarriageReturn", "a\rb", "", "a\rb"},
        {"LineFeed", "\n", "", "\n"},
        {"Nul", "a\0b"s, "", "a\0b"s},
        {"IllFormedUtf8", "a\xff", "SET k a\xEF\xBF\xBD\r\n", "a\xEF\xBF\xBD"},
        {"IllFormedUtf8AndLineFeed", "\xff\n", "", "\xEF\xBF\xBD\n"},
        {"LineOf16384Bytes", longest, "SET k " + longest + "\r\n", longest},
        {"LineOf16385Bytes", longest + "y", "", longest + "y"},
        {"OneMebibyte", std::string(std::size_t{1} << 20, 'm'), "", std::string(1 << 20, 'm')},
        {"HundredMegabytes", std::string(100'000'000, 'h'), "", std::string(100'000'000, 'h')},
    };
    return table;
  }();
  return words;
}

std::string WireOf(const Word& word) {
  return word.line.empty() ? ArrayOf({"SET", "k", word.stored}) : word.line;
}

// Large texts compared without printing them whole.
::testing::AssertionResult SameBytes(std::string_view got, std::string_view want) {
  if (got == want) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return ::testing::AssertionFailure()
         << "sizes " << got.size() << " and " << want.size() << ", first difference at byte " << at;
}

bool CarriedByACString(const Word& word) {
  return word.value.find('\0') == std::string::npos;
}

// A fake server that waits for bytes the client never sends would wait for good: the client
// gives up after this instead, and the test fails.
constexpr std::chrono::milliseconds kGuard{20000};

// What a fake server receives while `calls` sets every word given (one reply each), then QUIT.
template <typename Calls>
std::string Received(const std::vector<const Word*>& words, const Calls& calls) {
  std::vector<Step> script;
  for (const Word* word : words) {
    script.push_back(Step::Bytes(WireOf(*word).size()));
    script.push_back(Step::Send("+OK\r\n"));
  }
  script.push_back(Step::Lines(1));
  script.push_back(Step::Send("+OK\r\n"));
  FakeServer server(script);
  calls(server.Port());
  return server.WaitForClose();
}

TEST(AnyValue, GoesOutInlineOrAsAnArrayByteExactOnBothFaces) {
  std::vector<const Word*> all;
  std::vector<const Word*> inC;
  std::string wire;
  std::string wireOfC;
  for (const Word& word : Words()) {
    all.push_back(&word);
    wire += WireOf(word);
    if (CarriedByACString(word)) {
      inC.push_back(&word);
      wireOfC += WireOf(word);
    }
  }
  EXPECT_TRUE(SameBytes(Received(all,
                                 [&](std::uint16_t port) {
                                   TarvishClient client("127.0.0.1", port);
                                   client.SetCommandTimeout(kGuard);
                                   for (const Word* word : all) {
                                     EXPECT_TRUE(client.StringSet("k", word->value)) << word->name;
                                   }
                                   client.Dispose();
                                 }),
                        wire + "QUIT\r\n"));
  EXPECT_TRUE(SameBytes(Received(inC,
                                 [&](std::uint16_t port) {
                                   void* client = CreateClient("127.0.0.1", port);
                                   NativeSetCommandTimeout(client, kGuard.count());
                                   for (const Word* word : inC) {
                                     EXPECT_TRUE(NativeStringSet(client, "k", word->value.c_str()))
                                         << word->name;
                                   }
                                   DestroyClient(client);
                                 }),
                        wireOfC + "QUIT\r\n"));
}

// Against the development server, whose bulk replies carry any bytes: each value comes back as
// it was stored, through both faces, and the same value sent inline (HSET) and in the array form
// (HMSET with a second pair that holds a CR) is stored the same.
TEST(AnyValue, IsStoredAndReturnedAsGivenOnBothFaces) {
  DevServerOptions options;
  options.extraArgs = {"--bulk-replies", "--output-limit", "0"};
  DevServer server(options);
  TarvishClient client("127.0.0.1", server.Port());
  void* handle = CreateClient("127.0.0.1", server.Port());
  ASSERT_NE(handle, nullptr);
  for (const Word& word : Words()) {
    SCOPED_TRACE(word.name);
    ASSERT_TRUE(client.StringSet("k", word.value));
    EXPECT_TRUE(SameBytes(client.StringGet("k"), word.stored));
    if (CarriedByACString(word)) {
      ASSERT_TRUE(NativeStringSet(handle, "c", word.value.c_str()));
      char* got = NativeStringGet(handle, "c");
      ASSERT_NE(got, nullptr);
      EXPECT_TRUE(SameBytes(got, word.stored));
      NativeFreeString(got);
    }
    if (word.value.size() <= 100) {
      client.HashSet("inline", "f", word.value);  // true only while the field is new
      ASSERT_TRUE(client.HashMultiSet("array", {{"f", word.value}, {"pad", "\r"}}));
      EXPECT_EQ(client.HashGet("inline", "f"), word.stored);
      EXPECT_EQ(client.HashGet("array", "f"), word.stored);
    }
  }
  ASSERT_TRUE(client.StringSet("k", ""));
  DestroyClient(handle);
  client.Dispose();
}

// Three replies of 200 MB in one batch: more than 512 MiB for one exchange, each reply within
// the limit of 1 GiB per reply. (The one test here that moves so much: about 2 GiB resident at
// its peak, server included, freed when it ends.)
TEST(AnyValue, BatchOfThreeRepliesOf200MegabytesIsTakenWhole) {
  DevServerOptions options;
  options.extraArgs = {"--bulk-replies", "--output-limit", "0"};
  DevServer server(options);
  TarvishClient client("127.0.0.1", server.Port());
  constexpr std::size_t kValueBytes = 200 * std::size_t{1024} * 1024;
  {
    const std::string value(kValueBytes, 'v');
    ASSERT_TRUE(client.StringSet("big", value));
  }
  client.SetPipelineMode(true);
  client.SetBatchSize(3);
  EXPECT_EQ(client.ExecuteCommand("get", {"big"}), "+QUEUED\r\n");
  EXPECT_EQ(client.ExecuteCommand("get", {"big"}), "+QUEUED\r\n");
  {
    const std::string replies = client.ExecuteCommand("get", {"big"});
    const std::string header = "$" + std::to_string(kValueBytes) + "\r\n";
    const std::size_t one = header.size() + kValueBytes + 2;
    ASSERT_EQ(replies.size(), 3 * one);
    for (std::size_t at = 0; at < replies.size(); at += one) {
      EXPECT_EQ(replies.compare(at, header.size(), header), 0) << at;
      EXPECT_EQ(replies.find_first_not_of('v', at + header.size()), at + one - 2) << at;
      EXPECT_EQ(replies.compare(at + one - 2, 2, "\r\n"), 0) << at;
    }
  }
  client.SetPipelineMode(false);
  EXPECT_EQ(client.Delete("big"), 1);
  client.Dispose();
}

}  // namespace
}  // namespace tarvish::testing
