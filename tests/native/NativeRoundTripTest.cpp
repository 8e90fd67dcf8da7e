// The C functions against the development server: what goes in through them comes back
// verbatim.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <tarvish.h>

#include "DevServer.h"
#include "NativeRender.h"

namespace {

using tarvish::testing::DevServer;
using tarvish::testing::Render;

// Values that a blank-separated text cannot carry, or that a server would unquote.
const std::vector<std::string> kValues = {
    "Hello World",
    "  padded  ",
    "\"quoted\"",
    "it's",
    "'single'",
    "a\tb",
    "{\"subject\": \"Hi\"}",
    "back\\slash",
    "",
    "na\xC3\xAFve \xE2\x98\x83",
    "\xE6\x97\xA5\xE6\x9C\xAC",
};

std::vector<const char*> Pointers(const std::vector<std::string>& texts) {
  std::vector<const char*> pointers;
  for (const std::string& text : texts) pointers.push_back(text.c_str());
  return pointers;
}

class NativeRoundTrip : public ::testing::Test {
 protected:
  void TearDown() override { DestroyClient(client_); }

  DevServer server_;
  void* client_ = CreateClient(nullptr, server_.Port());
};

TEST_F(NativeRoundTrip, ArgvValuesComeBackVerbatim) {
  const std::vector<const char*> values = Pointers(kValues);
  const auto count = static_cast<std::int32_t>(values.size());

  // One SET per value through the raw command, read back by the typed GET.
  for (const std::string& value : kValues) {
    const char* const args[] = {"rt:s", value.c_str()};
    EXPECT_EQ(Render(NativeExecuteCommandArgv(client_, "SET", args, 2)), "\"+OK\r\n\"") << value;
    EXPECT_EQ(Render(NativeStringGet(client_, "rt:s")), '"' + value + '"');
  }

  // Lists, both ends: RPUSH keeps the order, LPUSH reverses it.
  EXPECT_EQ(NativeListRightPushArgv(client_, "rt:r", values.data(), count), count);
  EXPECT_EQ(NativeListLeftPushArgv(client_, "rt:l", values.data(), count), count);
  std::string forward = "[";
  std::string backward = "[";
  for (std::size_t i = 0; i < kValues.size(); ++i) {
    forward += (i > 0 ? "," : "") + kValues[i];
    backward += (i > 0 ? "," : "") + kValues[kValues.size() - 1 - i];
  }
  EXPECT_EQ(Render(NativeListRange(client_, "rt:r", 0, -1)), forward + "]");
  EXPECT_EQ(Render(NativeListRange(client_, "rt:l", 0, -1)), backward + "]");

  // A hash whose fields are the values too, each field holding the next value.
  std::vector<const char*> next(values.begin() + 1, values.end());
  next.push_back(values.front());
  ASSERT_TRUE(NativeHashMultiSetArgv(client_, "rt:h", values.data(), next.data(), count));
  for (std::size_t i = 0; i < kValues.size(); ++i) {
    EXPECT_EQ(Render(NativeHashGet(client_, "rt:h", values[i])), '"' + std::string(next[i]) + '"');
  }
}

TEST_F(NativeRoundTrip, ArgvNullElementsAreEmptyAndARepeatedFieldTakesTheLaterValue) {
  const char* const elements[] = {"a", nullptr, "c"};
  EXPECT_EQ(NativeListRightPushArgv(client_, "rt:n", elements, 3), 3);
  EXPECT_EQ(Render(NativeListRange(client_, "rt:n", 0, -1)), "[a,,c]");
  const char* const fields[] = {"f", "g", "f"};
  const char* const values[] = {"1", nullptr, "3"};
  ASSERT_TRUE(NativeHashMultiSetArgv(client_, "rt:hn", fields, values, 3));
  EXPECT_EQ(Render(NativeHashGetAll(client_, "rt:hn")), "{f=3,g=}");
  EXPECT_EQ(Render(NativeExecuteCommandArgv(client_, "PING", nullptr, 0)), "\"+PONG\r\n\"");
}

// 2,500 raw commands at batches of 1,000 from C: the replies of the calls that sent a batch and
// of the last flush, cut apart by NativeSplitReplies, are 2,500, in order.
TEST_F(NativeRoundTrip, PipelineOfMoreCommandsThanABatchAccountsForEveryReply) {
  ASSERT_TRUE(NativeSetPipelineMode(client_, true));
  std::vector<std::string> replies;
  const auto take = [&replies](char* text) {
    ASSERT_NE(text, nullptr);
    const NativeStringList list = NativeSplitReplies(text);
    NativeFreeString(text);
    for (std::int32_t i = 0; i < list.count; ++i) replies.emplace_back(list.items[i]);
    NativeFreeStringList(list);
  };
  for (int i = 1; i <= 2500; ++i) {
    const std::string element = "e " + std::to_string(i);
    const char* const args[] = {"p:c", element.c_str()};
    char* text = NativeExecuteCommandArgv(client_, "RPUSH", args, 2);
    if (NativeGetQueuedCommandCount(client_) == 0) {
      take(text);
    } else {
      NativeFreeString(text);
    }
  }
  take(NativeFlushPipeline(client_));
  ASSERT_EQ(replies.size(), 2500U);
  for (std::size_t i = 0; i < replies.size(); ++i) {
    ASSERT_EQ(replies[i], ":" + std::to_string(i + 1) + "\r\n") << i;
  }
  EXPECT_EQ(Render(NativeSplitReplies(nullptr)), "{NULL, 0}");
  EXPECT_EQ(NativeGetLastError(), nullptr);
  EXPECT_EQ(Render(NativeSplitReplies("*2\r\n$3\r\na\r\n\r\n+b\r\n$9\r\ncut")),
            "[*2\r\n$3\r\na\r\n\r\n+b\r\n,$9\r\ncut]");
}

}  // namespace
