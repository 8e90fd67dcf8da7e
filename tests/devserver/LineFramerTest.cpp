// Cutting received bytes into lines.
#include "LineFramer.h"
#include "RespArray.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace tarvish::devserver {
namespace {

// Every complete line the framer hands out now.
std::vector<std::string> Drain(LineFramer& framer) {
  std::vector<std::string> lines;
  for (auto next = framer.Next(); next.status == LineFramer::Status::Line; next = framer.Next()) {
    lines.emplace_back(next.line);
  }
  return lines;
}

using Lines = std::vector<std::string>;

TEST(LineFramer, EndsLinesAtLfAndDropsOneCrBeforeIt) {
  struct Case {
    std::string bytes;
    Lines lines;
    std::string held;  // the bytes held back, as the line that one more LF makes of them
  };
  const std::vector<Case> cases = {
      {"GET a\r\nGET b\r\n", {"GET a", "GET b"}, ""},
      {"GET a\nGET b\n", {"GET a", "GET b"}, ""},
      {"a\r\r\n", {"a\r"}, ""},
      {"a\rb\n", {"a\rb"}, ""},
      {"\r\n\n", {"", ""}, ""},
      {"GET a\r\nGET b", {"GET a"}, "GET b"},
      {"GET a\r", {}, "GET a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    LineFramer framer;
    framer.Append(c.bytes);
    EXPECT_EQ(Drain(framer), c.lines);
    framer.Append("\n");
    EXPECT_EQ(Drain(framer), Lines{c.held});
  }
}

TEST(LineFramer, JoinsALineSplitOverSeveralAppends) {
  LineFramer framer;
  for (const std::string_view piece : {"SE", "T k", " v\r", "\nGET", " k\r\n"}) {
    framer.Append(piece);
  }
  EXPECT_EQ(Drain(framer), (Lines{"SET k v", "GET k"}));

  // A CR at the end of one read and its LF at the start of the next still make one line end.
  framer.Append("PING\r");
  EXPECT_EQ(framer.Next().status, LineFramer::Status::Incomplete);
  framer.Append("\nECHO x\r\n");
  EXPECT_EQ(Drain(framer), (Lines{"PING", "ECHO x"}));

  // The rest of a read after a handed-out line, completed by the next reads.
  framer.Append("a\nbc");
  EXPECT_EQ(Drain(framer), Lines{"a"});
  framer.Append("d\n");
  EXPECT_EQ(Drain(framer), Lines{"bcd"});
  framer.Append("e\nf");
  EXPECT_EQ(Drain(framer), Lines{"e"});
  for (const std::string_view piece : {"g", "h", "\n"}) {
    EXPECT_EQ(Drain(framer), Lines{});
    framer.Append(piece);
  }
  EXPECT_EQ(Drain(framer), Lines{"fgh"});
  // Nothing is held back: one more LF makes an empty line.
  framer.Append("\n");
  EXPECT_EQ(Drain(framer), Lines{""});
}

TEST(LineFramer, RefusesALineOverTheLimitWithOrWithoutItsLf) {
  constexpr std::size_t kLimit = 8;
  {
    LineFramer framer(kLimit);
    framer.Append(std::string(kLimit, 'a') + "\r\n" + std::string(kLimit, 'b') + "\r");
    EXPECT_EQ(Drain(framer), Lines{std::string(kLimit, 'a')});
    // Exactly the limit, its CR not counted: still waiting for the LF.
    EXPECT_EQ(framer.Next().status, LineFramer::Status::Incomplete);
    framer.Append("x");
    EXPECT_EQ(framer.Next().status, LineFramer::Status::TooLong);
  }
  {
    LineFramer framer(kLimit);
    framer.Append(std::string(kLimit + 1, 'a') + "\n");
    EXPECT_EQ(framer.Next().status, LineFramer::Status::TooLong);
  }
  {
    // The default limit is 64 KiB.
    LineFramer framer;
    framer.Append(std::string(LineFramer::kMaxLineLength, 'a'));
    EXPECT_EQ(framer.Next().status, LineFramer::Status::Incomplete);
    framer.Append("a");
    EXPECT_EQ(framer.Next().status, LineFramer::Status::TooLong);
  }
}

// What the framer hands out for the bytes, one request a text: a line as itself, the words of
// an array each in brackets, a refusal as its status and text.
std::vector<std::string> Requests(LineFramer& framer) {
  std::vector<std::string> out;
  for (;;) {
    const LineFramer::Result next = framer.Next();
    switch (next.status) {
      case LineFramer::Status::Line:
        out.emplace_back(next.line);
        continue;
      case LineFramer::Status::Words: {
        std::string words = "array";
        for (const std::string& word : next.words) words += "[" + word + "]";
        out.push_back(words);
        continue;
      }
      case LineFramer::Status::TooLong:
        out.emplace_back("too long");
        return out;
      case LineFramer::Status::Malformed:
        out.push_back("malformed: " + std::string(next.line));
        return out;
      case LineFramer::Status::Incomplete:
        return out;
    }
  }
}

// Arrays and inline lines mixed, with words that no inline line carries, handed out alike
// whether the bytes come in one piece or one byte at a time.
TEST(LineFramer, HandsOutArraysAndLinesInOrderHoweverTheBytesArrive) {
  const std::string nul("a\0b", 3);
  const std::string bytes = "PING\r\n" + testing::ArrayOf({"SET", "k", "a\r\nb"}) +
                            testing::ArrayOf({}) + testing::ArrayOf({"", nul, "*2", "$1"}) +
                            "GET k\n" + testing::ArrayOf({"x"});
  const std::vector<std::string> expected = {"PING",  "array[SET][k][a\r\nb]",
                                             "array", "array[][" + nul + "][*2][$1]",
                                             "GET k", "array[x]"};
  LineFramer whole;
  whole.Append(bytes);
  EXPECT_EQ(Requests(whole), expected);

  LineFramer bytewise;
  std::vector<std::string> got;
  for (const char c : bytes) {
    bytewise.Append(std::string_view(&c, 1));
    for (std::string& request : Requests(bytewise)) got.push_back(std::move(request));
  }
  EXPECT_EQ(got, expected);
}

TEST(LineFramer, RefusesAnArrayWhoseFramingIsWrongAndHandsOutNothingAfterIt) {
  const std::string count = "malformed: ERR Protocol error: invalid multibulk length";
  const std::string length = "malformed: ERR Protocol error: invalid bulk length";
  struct Case {
    std::string bytes;
    std::string refusal;
  };
  const Case cases[] = {
      {"*\r\n", count},
      {"*x\r\n", count},
      {"*-1\r\n", count},
      {"* 1\r\n", count},
      {"*1 \r\n", count},
      {"*+1\r\n", count},
      {"*1048577\r\n", count},
      {"*99999999999999999999999\r\n", count},
      {"*" + std::string(70000, '1'), count},
      {"*1\r\n$\r\n", length},
      {"*1\r\n$-1\r\n", length},
      {"*1\r\n$1x\r\n", length},
      {"*1\r\n$536870913\r\n", length},
      {"*2\r\n$1\r\na\r\n+OK\r\n", "malformed: ERR Protocol error: expected '$', got '+'"},
      {"*1\r\n$1\r\nab\r\n", "malformed: ERR Protocol error: bulk string not ended by CR LF"},
      {"*1\r\n$1\r\na\n\r\n", "malformed: ERR Protocol error: bulk string not ended by CR LF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 40));
    LineFramer framer;
    framer.Append(c.bytes + "PING\r\n");
    EXPECT_EQ(Requests(framer), std::vector<std::string>{c.refusal});
    EXPECT_EQ(Requests(framer), std::vector<std::string>{c.refusal});
  }
  // At the limits, accepted: a count of 1,048,576 waits for its words; a length of 512 MiB
  // for its body.
  for (const std::string bytes : {"*1048576\r\n", "*1\r\n$536870912\r\n"}) {
    LineFramer framer;
    framer.Append(bytes);
    EXPECT_EQ(framer.Next().status, LineFramer::Status::Incomplete) << bytes;
  }
}

}  // namespace
}  // namespace tarvish::devserver
