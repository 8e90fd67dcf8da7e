// Cutting received bytes into lines.
#include "LineFramer.h"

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

}  // namespace
}  // namespace tarvish::devserver
