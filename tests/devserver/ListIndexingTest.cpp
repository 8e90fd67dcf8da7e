// Negative and out-of-range indexes of LRANGE, LTRIM, LINDEX and the counts of LREM, run
// straight through the command processor on a fresh store per case.
#include "CommandProcessor.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvish::devserver {
namespace {

// Each case passes through Reset, one Run of its line, and a further Run that reads the list back,
// so both the exact reply bytes and the effect on the stored list are checked.
class ListIndexing : public ::testing::Test {
 protected:
  // The buffer is new for each call, so the result holds the reply to this line alone; it is
  // copied into a string because the buffer ends with the call.
  std::string Run(const std::string& line) {
    OutputBuffer out;
    processor_.HandleLine(line, session_, out);
    return std::string(out.View());
  }

  // A fresh store holding only `l`, built from the given elements.
  void Reset(const std::string& elements) {
    // Without a new processor, RPUSH would append to the list left by the previous case. The
    // session is kept.
    processor_ = CommandProcessor();
    // An integer reply starts with ':', an error with '-'.
    ASSERT_EQ(Run("RPUSH l " + elements).front(), ':');
  }

  CommandProcessor processor_;
  Session session_;
};

struct Case {
  std::string line;
  std::string reply;
  std::string listAfter;  // LRANGE l 0 -1 afterwards
};

constexpr auto kAbcde = "*5\r\n+a\r\n+b\r\n+c\r\n+d\r\n+e\r\n";

// With five elements, -2 means 5 - 2 = 3, so -2 to -1 lists d and e. A start of -100 is clamped to
// 0, but an end of -6 falls before the head and leaves nothing. The 64-bit extremes must clamp
// too, without overflowing.
TEST_F(ListIndexing, RangeCountsNegativeBoundsFromTheTailAndClampsTheRest) {
  const std::vector<Case> cases = {
      {"LRANGE l 0 -1", kAbcde, kAbcde},
      {"LRANGE l 1 2", "*2\r\n+b\r\n+c\r\n", kAbcde},
      {"LRANGE l -2 -1", "*2\r\n+d\r\n+e\r\n", kAbcde},
      {"LRANGE l -100 1", "*2\r\n+a\r\n+b\r\n", kAbcde},
      {"LRANGE l 3 100", "*2\r\n+d\r\n+e\r\n", kAbcde},
      {"LRANGE l 2 1", "*0\r\n", kAbcde},
      {"LRANGE l 5 10", "*0\r\n", kAbcde},
      {"LRANGE l -1 -2", "*0\r\n", kAbcde},
      {"LRANGE l 0 -6", "*0\r\n", kAbcde},
      {"LRANGE l -9223372036854775808 9223372036854775807", kAbcde, kAbcde},
      {"LRANGE missing 0 -1", "*0\r\n", kAbcde},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Reset("a b c d e");
    EXPECT_EQ(Run(c.line), c.reply);
    EXPECT_EQ(Run("LRANGE l 0 -1"), c.listAfter);
  }
}

TEST_F(ListIndexing, TrimKeepsTheRangeLrangeWouldList) {
  const std::vector<Case> cases = {
      {"LTRIM l 0 -1", "+OK\r\n", kAbcde},
      {"LTRIM l 1 -2", "+OK\r\n", "*3\r\n+b\r\n+c\r\n+d\r\n"},
      {"LTRIM l -2 100", "+OK\r\n", "*2\r\n+d\r\n+e\r\n"},
      {"LTRIM l -100 0", "+OK\r\n", "*1\r\n+a\r\n"},
      // An empty range empties the list, and the key goes with it.
      {"LTRIM l 3 1", "+OK\r\n", "*0\r\n"},
      {"LTRIM l 5 -1", "+OK\r\n", "*0\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Reset("a b c d e");
    EXPECT_EQ(Run(c.line), c.reply);
    EXPECT_EQ(Run("LRANGE l 0 -1"), c.listAfter);
    // LRANGE answers a missing key with an empty array as well, so only LEXISTS shows that the key
    // is gone.
    EXPECT_EQ(Run("LEXISTS l"), c.listAfter == "*0\r\n" ? ":0\r\n" : ":1\r\n");
  }
}

// A single index is not clamped as a range bound is: -5 reaches a, while -6 and 5 give a null
// reply from LINDEX and an error from LSET, with the list unchanged.
TEST_F(ListIndexing, IndexAndSetCountNegativeIndexesFromTheTail) {
  const std::vector<Case> cases = {
      {"LINDEX l -1", "+e\r\n", kAbcde},
      {"LINDEX l -5", "+a\r\n", kAbcde},
      {"LINDEX l -6", "$-1\r\n", kAbcde},
      {"LINDEX l 5", "$-1\r\n", kAbcde},
      {"LSET l -5 A", "+OK\r\n", "*5\r\n+A\r\n+b\r\n+c\r\n+d\r\n+e\r\n"},
      {"LSET l -6 A", "-ERR index out of range\r\n", kAbcde},
      {"LSET l 5 A", "-ERR index out of range\r\n", kAbcde},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Reset("a b c d e");
    EXPECT_EQ(Run(c.line), c.reply);
    EXPECT_EQ(Run("LRANGE l 0 -1"), c.listAfter);
  }
}

// The sign of the count picks the end to start from, and 0 takes every match: on x a x b x, 1
// leaves a x b x and -1 leaves x a x b. The lowest 64-bit count has no positive counterpart, yet
// must still remove all three.
TEST_F(ListIndexing, RemoveTakesMatchesFromTheHeadTheTailOrEverywhere) {
  const std::vector<Case> cases = {
      {"LREM l 1 x", ":1\r\n", "*4\r\n+a\r\n+x\r\n+b\r\n+x\r\n"},
      {"LREM l 2 x", ":2\r\n", "*3\r\n+a\r\n+b\r\n+x\r\n"},
      {"LREM l -1 x", ":1\r\n", "*4\r\n+x\r\n+a\r\n+x\r\n+b\r\n"},
      {"LREM l -2 x", ":2\r\n", "*3\r\n+x\r\n+a\r\n+b\r\n"},
      {"LREM l 0 x", ":3\r\n", "*2\r\n+a\r\n+b\r\n"},
      {"LREM l 10 x", ":3\r\n", "*2\r\n+a\r\n+b\r\n"},
      {"LREM l -9223372036854775808 x", ":3\r\n", "*2\r\n+a\r\n+b\r\n"},
      {"LREM l 0 nothing", ":0\r\n", "*5\r\n+x\r\n+a\r\n+x\r\n+b\r\n+x\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Reset("x a x b x");
    EXPECT_EQ(Run(c.line), c.reply);
    EXPECT_EQ(Run("LRANGE l 0 -1"), c.listAfter);
  }
}

}  // namespace
}  // namespace tarvish::devserver
