// The reply framing on its own: where the replies of one exchange end, whatever the reads
// brought, and which headers cannot be right.

#include "ReplyFramer.h"

#include <tarvish/TextRules.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CaseName.h"
#include "Visible.h"

namespace tarvish {
namespace {

// A failing case is shown by its name.
using tarvish::testing::PrintTo;

using State = ReplyFramer::State;

struct FrameCase {
  const char* name;
  std::string bytes;  // every reply of the exchange, whole
  std::size_t replies;
  std::size_t lastStart;  // where the last reply begins
};

const std::vector<FrameCase>& FrameCases() {
  static const std::vector<FrameCase> cases = {
      {"Status", "+OK\r\n", 1, 0},
      {"StatusWithLoneLineFeeds", "+a\nb\n\nc\r\n", 1, 0},
      {"Error", "-ERR unknown command 'X'\r\n", 1, 0},
      {"Integer", ":-42\r\n", 1, 0},
      {"Bulk", "$5\r\nhello\r\n", 1, 0},
      {"BulkHoldingCrLf", "$6\r\na\r\n\r\nb\r\n", 1, 0},
      {"EmptyBulk", "$0\r\n\r\n", 1, 0},
      {"NilBulk", "$-1\r\n", 1, 0},
      {"NilArray", "*-1\r\n", 1, 0},
      {"EmptyArray", "*0\r\n", 1, 0},
      {"Array", "*3\r\n+a\r\n:7\r\n$2\r\nbc\r\n", 1, 0},
      {"NestedArray", "*3\r\n*2\r\n+a\r\n*0\r\n$-1\r\n*1\r\n*1\r\n:1\r\n", 1, 0},
      {"OtherFirstByte", "hello there\r\n", 1, 0},
      {"EmptyLine", "\r\n", 1, 0},
      {"LengthWithLeadingZeros", "$03\r\nabc\r\n", 1, 0},
      {"BatchOfThree", "+OK\r\n:1\r\n*2\r\n+f\r\n+v\r\n", 3, 9},
      {"BatchEndingInBulk", "$1\r\nx\r\n$3\r\nabc\r\n", 2, 7},
  };
  return cases;
}

class Framing : public ::testing::TestWithParam<FrameCase> {};

INSTANTIATE_TEST_SUITE_P(Table, Framing, ::testing::ValuesIn(FrameCases()),
                         [](const auto& row) { return std::string(row.param.name); });

// Every prefix is incomplete; the whole text is complete, with its end and last reply found.
TEST_P(Framing, CompleteExactlyAtTheEndOfTheLastReply) {
  const FrameCase& c = GetParam();
  for (std::size_t size = 0; size < c.bytes.size(); ++size) {
    ReplyFramer framer(c.replies);
    EXPECT_EQ(framer.Advance(std::string_view(c.bytes).substr(0, size)), State::kIncomplete)
        << size;
  }
  ReplyFramer framer(c.replies);
  ASSERT_EQ(framer.Advance(c.bytes), State::kComplete);
  EXPECT_EQ(framer.End(), c.bytes.size());
  EXPECT_EQ(framer.LastReplyStart(), c.lastStart);
}

// SplitReplies over the same texts finds the framer's replies: as many, the last where the
// framer's begins, together the whole text; every prefix is cut into replies that are the
// prefix together, the last one cut short.
TEST_P(Framing, SplitRepliesFindsTheSameReplies) {
  const FrameCase& c = GetParam();
  const std::vector<std::string> replies = SplitReplies(c.bytes);
  ASSERT_EQ(replies.size(), c.replies);
  EXPECT_EQ(c.bytes.size() - replies.back().size(), c.lastStart);
  std::string joined;
  for (const std::string& reply : replies) joined += reply;
  EXPECT_EQ(joined, c.bytes);
  for (std::size_t size = 1; size < c.bytes.size(); ++size) {
    const std::string prefix = c.bytes.substr(0, size);
    const std::vector<std::string> pieces = SplitReplies(prefix);
    std::string together;
    for (const std::string& piece : pieces) together += piece;
    EXPECT_EQ(together, prefix) << size;
    EXPECT_LE(pieces.size(), c.replies) << size;
  }
  EXPECT_TRUE(SplitReplies("").empty());
}

// Split into two reads at every offset, and dripped one byte per read: the same outcome, and
// bytes after the replies are left alone.
TEST_P(Framing, OutcomeDoesNotDependOnWhereReadsEnded) {
  const FrameCase& c = GetParam();
  const std::string withMore = c.bytes + "+NEXT\r\n";
  for (std::size_t cut = 0; cut <= withMore.size(); ++cut) {
    ReplyFramer framer(c.replies);
    const State first = framer.Advance(std::string_view(withMore).substr(0, cut));
    EXPECT_EQ(first, cut >= c.bytes.size() ? State::kComplete : State::kIncomplete) << cut;
    ASSERT_EQ(framer.Advance(withMore), State::kComplete) << cut;
    EXPECT_EQ(framer.End(), c.bytes.size()) << cut;
    EXPECT_EQ(framer.LastReplyStart(), c.lastStart) << cut;
  }
  ReplyFramer drip(c.replies);
  std::size_t size = 0;
  while (drip.Advance(std::string_view(withMore).substr(0, size)) != State::kComplete) ++size;
  EXPECT_EQ(size, c.bytes.size());
  EXPECT_EQ(drip.End(), c.bytes.size());
}

// A long batch, as a flush gets back: runs of short lines, which are walked many at a time,
// broken by aggregates at many distances from each other. Framing any number of its replies
// stops exactly where that many end, for every split into two reads.
TEST(Framing, LongBatchOfMixedRepliesEndsExactlyAfterEachCount) {
  const std::vector<std::string> kinds = {"+OK\r\n",
                                          ":1\r\n",
                                          "-ERR no\r\n",
                                          "+a\nb\rc\r\n",
                                          "\r\n",
                                          "+QUEUED-LONGER-LINE\r\n",
                                          "$3\r\nabc\r\n",
                                          "$4\r\n\r\n\r\n\r\n",
                                          "*2\r\n+f\r\n$1\r\nv\r\n",
                                          "$-1\r\n",
                                          "*0\r\n"};
  std::string bytes;
  std::vector<std::size_t> starts;  // where each reply begins
  std::uint32_t seed = 12345;
  for (int i = 0; i < 400; ++i) {
    seed = seed * 1103515245U + 12345U;
    // Long runs of short lines in the first half (an aggregate about one time in 25), short
    // runs in the second (one time in four).
    const std::size_t pick = (seed >> 16) % 100;
    const bool aggregate = i < 200 ? pick < 4 : pick < 25;
    starts.push_back(bytes.size());
    bytes += kinds[aggregate ? 6 + pick % 5 : pick % 6];
  }
  for (const std::size_t replies : {1, 2, 16, 17, 18, 37, 150, 333, 399, 400}) {
    const std::size_t end = replies < starts.size() ? starts[replies] : bytes.size();
    ReplyFramer whole(replies);
    ASSERT_EQ(whole.Advance(bytes), State::kComplete) << replies;
    EXPECT_EQ(whole.End(), end) << replies;
    EXPECT_EQ(whole.LastReplyStart(), starts[replies - 1]) << replies;
    for (std::size_t cut = 0; cut < end; cut += 3) {
      ReplyFramer framer(replies);
      EXPECT_EQ(framer.Advance(std::string_view(bytes).substr(0, cut)), State::kIncomplete)
          << replies << " replies, cut at " << cut;
      ASSERT_EQ(framer.Advance(bytes), State::kComplete) << replies << ", " << cut;
      EXPECT_EQ(framer.End(), end) << replies << " replies, cut at " << cut;
      EXPECT_EQ(framer.LastReplyStart(), starts[replies - 1]) << replies << ", " << cut;
    }
  }
}

// Empty lines are the densest batch: sixteen replies in every thirty-two bytes.
TEST(Framing, BatchOfEmptyLinesEndsExactlyAfterEachCount) {
  std::string bytes;
  for (int i = 0; i < 100; ++i) bytes += "\r\n";
  for (std::size_t replies = 1; replies <= 100; ++replies) {
    ReplyFramer framer(replies);
    ASSERT_EQ(framer.Advance(bytes), State::kComplete) << replies;
    EXPECT_EQ(framer.End(), 2 * replies) << replies;
    EXPECT_EQ(framer.LastReplyStart(), 2 * replies - 2) << replies;
  }
}

TEST(Framing, LastReplyHasNotBegunUntilItsFirstByteArrived) {
  ReplyFramer framer(2);
  EXPECT_EQ(framer.Advance("+OK\r\n"), State::kIncomplete);
  EXPECT_EQ(framer.LastReplyStart(), std::string_view::npos);
  EXPECT_EQ(framer.Advance("+OK\r\n:"), State::kIncomplete);
  EXPECT_EQ(framer.LastReplyStart(), std::string_view::npos);  // its line is not whole yet
  EXPECT_EQ(framer.Advance("+OK\r\n:1\r\n"), State::kComplete);
  EXPECT_EQ(framer.LastReplyStart(), 5u);
}

using Fault = ReplyFramer::Fault;

struct ImpossibleCase {
  const char* name;
  std::string bytes;
  Fault fault;
  std::size_t at;  // offset of the header, or of the two bytes that should be CR LF
};

class ImpossibleReply : public ::testing::TestWithParam<ImpossibleCase> {};

INSTANTIATE_TEST_SUITE_P(
    Table, ImpossibleReply,
    ::testing::Values(
        ImpossibleCase{"NegativeLength", "$-2\r\n", Fault::kHeader, 0},
        ImpossibleCase{"NegativeCount", "*-5\r\n", Fault::kHeader, 0},
        // Past the limit of 1 GiB per reply: header, body and CR LF.
        ImpossibleCase{"LengthPastTheLimit", "$1073741810\r\n", Fault::kTooLarge, 0},
        ImpossibleCase{"CountPastTheLimit", "*536870907\r\n", Fault::kTooLarge, 0},
        ImpossibleCase{"HugeCount", "*99999999999999999999999\r\n", Fault::kTooLarge, 0},
        ImpossibleCase{"LengthPastTheLimitInTheSecondReply", "+OK\r\n$1073741810\r\n",
                       Fault::kTooLarge, 5},
        ImpossibleCase{"NestedInsideAnArray", "*2\r\n+a\r\n$-7\r\n", Fault::kHeader, 8},
        // Ten times 2^64, plus 3: a count that wraps in 64 bits would read as 3 and take
        // the three items that follow.
        ImpossibleCase{"CountOf21DigitsNotWrapped", "*184467440737095516163\r\n+a\r\n+b\r\n+c\r\n",
                       Fault::kTooLarge, 0},
        ImpossibleCase{"LengthOf21DigitsNotWrapped", "$184467440737095516163\r\nabc\r\n",
                       Fault::kTooLarge, 0},
        ImpossibleCase{"LengthOf21DigitsInsideAnArray", "*1\r\n$184467440737095516163\r\nabc\r\n",
                       Fault::kTooLarge, 0},
        // A count is "-1" or ASCII digits, nothing else.
        ImpossibleCase{"CountNotDecimal", "*two\r\n", Fault::kHeader, 0},
        ImpossibleCase{"LengthWithPlus", "$+5\r\nhello\r\n", Fault::kHeader, 0},
        ImpossibleCase{"LengthAfterABlank", "$ 5\r\nhello\r\n", Fault::kHeader, 0},
        ImpossibleCase{"LengthBeforeABlank", "$5 \r\nhello\r\n", Fault::kHeader, 0},
        ImpossibleCase{"EmptyLength", "$\r\n", Fault::kHeader, 0},
        ImpossibleCase{"EmptyCount", "*\r\n", Fault::kHeader, 0},
        ImpossibleCase{"MinusZero", "$-0\r\n", Fault::kHeader, 0},
        ImpossibleCase{"MinusOneWithZero", "*-01\r\n", Fault::kHeader, 0},
        ImpossibleCase{"SecondReplyOfABatch", "+OK\r\n$x\r\n", Fault::kHeader, 5},
        // A body is followed by CR LF: its length is wrong otherwise.
        ImpossibleCase{"BodyWithoutCrLf", "*2\r\n$3\r\nabcXY+b\r\n", Fault::kBodyEnd, 11},
        ImpossibleCase{"BodyFollowedByCrAlone", "$3\r\nabc\rX", Fault::kBodyEnd, 7},
        ImpossibleCase{"BodyLongerThanItsLength", "$2\r\nabc\r\n", Fault::kBodyEnd, 6}),
    [](const auto& row) { return std::string(row.param.name); });

// A long run of bulk strings of nine bytes, which the framer takes in a loop of its own with one
// bound check per turn of strings, walked in reads of every size up to a few hundred bytes and
// as every prefix at once: no prefix is complete, which it would be if a turn took strings past
// the bytes given, and the items are those of the whole text. Once as the last reply, whose
// items are recorded, and once before a last "+OK", whose are not.
TEST(Framing, LongRunOfNineByteBulkStringsEndsExactlyAtTheEnd) {
  constexpr std::size_t kStrings = 600;
  std::string run = "*" + std::to_string(kStrings) + "\r\n";
  for (std::size_t i = 0; i < kStrings; ++i) {
    run += "$9\r\n" + std::string(9, static_cast<char>('a' + i % 26)) + "\r\n";
  }
  for (const bool last : {true, false}) {
    SCOPED_TRACE(last ? "the last reply" : "a reply before the last");
    const std::string bytes = last ? run : run + "+OK\r\n";
    const std::size_t replies = last ? 1 : 2;
    const auto check = [&](ReplyFramer& framer, const ReplyItems& items) {
      ASSERT_EQ(framer.Advance(bytes), State::kComplete);
      EXPECT_EQ(framer.End(), bytes.size());
      if (!last) return;
      ASSERT_EQ(items.size(), kStrings + 1);
      for (std::size_t i = 0; i < kStrings; ++i) {
        const ReplyItem& item = items[i + 1];
        ASSERT_EQ(item.kind, ReplyItem::Kind::kBulk) << i;
        ASSERT_EQ(bytes.substr(item.begin, item.length),
                  std::string(9, static_cast<char>('a' + i % 26)))
            << i;
        ASSERT_EQ(item.begin, run.find("\r\n") + 2 + 15 * i + 4) << i;
      }
    };
    for (std::size_t read = 1; read <= 480; ++read) {
      ReplyItems items;
      ReplyFramer framer(replies, last ? &items : nullptr);
      for (std::size_t size = read; size < bytes.size(); size += read) {
        ASSERT_EQ(framer.Advance(std::string_view(bytes).substr(0, size)), State::kIncomplete)
            << "reads of " << read << ", " << size << " bytes";
      }
      check(framer, items);
    }
    for (std::size_t size = 0; size < bytes.size(); ++size) {
      ReplyItems items;
      ReplyFramer framer(replies, last ? &items : nullptr);
      ASSERT_EQ(framer.Advance(std::string_view(bytes).substr(0, size)), State::kIncomplete)
          << size << " bytes";
      check(framer, items);
    }
  }
}

// Found as soon as the bytes that show it are there, however they arrived, and reported from
// then on; no prefix before them is complete.
TEST_P(ImpossibleReply, IsReportedAtOnceAndStaysReported) {
  const ImpossibleCase& c = GetParam();
  const std::size_t replies =
      std::string_view(c.name).find("Second") != std::string_view::npos ? 2 : 1;
  ReplyFramer framer(replies);
  EXPECT_EQ(framer.Advance(c.bytes), State::kImpossible);
  EXPECT_EQ(framer.GetFault(), c.fault);
  EXPECT_EQ(framer.FaultAt(), c.at);
  EXPECT_EQ(framer.Advance(c.bytes + "+more\r\n"), State::kImpossible);
  ReplyFramer drip(replies);
  State state = State::kIncomplete;
  std::size_t size = 0;
  while (state == State::kIncomplete && size < c.bytes.size()) {
    state = drip.Advance(std::string_view(c.bytes).substr(0, ++size));
  }
  EXPECT_EQ(state, State::kImpossible);
  EXPECT_EQ(drip.FaultAt(), c.at);
}

// The items recorded of the last reply, as text: kind, then the bytes an item covers.
std::vector<std::string> RecordedItems(const ReplyItems& items, std::string_view bytes) {
  std::vector<std::string> shown;
  for (const ReplyItem& item : items) {
    const char* kind = "?";
    switch (item.kind) {
      case ReplyItem::Kind::kLine:
        kind = "line ";
        break;
      case ReplyItem::Kind::kPlus:
        kind = "plus ";
        break;
      case ReplyItem::Kind::kBulk:
        kind = "bulk ";
        break;
      case ReplyItem::Kind::kNil:
        kind = "nil ";
        break;
      case ReplyItem::Kind::kArray:
        // A header's item holds its count.
        shown.push_back("array " + std::to_string(item.length));
        continue;
      case ReplyItem::Kind::kNilArray:
        kind = "nil array ";
        break;
    }
    shown.push_back(kind + std::string(bytes.substr(item.begin, item.length)));
  }
  return shown;
}

struct ItemsCase {
  const char* name;
  std::string bytes;
  std::size_t replies;
  std::vector<std::string> items;
};

// Arrays long enough that their items are taken many at a time in one read.
const std::string kPadding = "+padding that leaves room after every item before it";

class ArrayItems : public ::testing::TestWithParam<ItemsCase> {};

INSTANTIATE_TEST_SUITE_P(
    Table, ArrayItems,
    ::testing::Values(
        ItemsCase{"PlusLines",
                  "*3\r\n+alpha\r\n+\r\n" + kPadding + "\r\n",
                  1,
                  {"array 3", "plus alpha", "plus ", "plus " + kPadding.substr(1)}},
        ItemsCase{"BulkStringsHoldingCrLf",
                  "*4\r\n$5\r\nbravo\r\n$7\r\nc\r\nd\r\ne\r\n$12\r\n+x\r\n$1\r\nyz\r\n\r\n" +
                      kPadding + "\r\n",
                  1,
                  {"array 4", "bulk bravo", "bulk c\r\nd\r\ne", "bulk +x\r\n$1\r\nyz\r\n",
                   "plus " + kPadding.substr(1)}},
        ItemsCase{"NilsIntegersErrorsAndNestedArrays",
                  "*7\r\n+a\r\n:12\r\n-ERR x\r\n$-1\r\n*2\r\n$1\r\nb\r\n*-1\r\n$0\r\n\r\n" +
                      kPadding + "\r\n",
                  1,
                  {"array 7", "plus a", "nil ", "bulk b", "bulk ", "plus " + kPadding.substr(1)}},
        ItemsCase{"CountsWithManyLeadingZeros",
                  "*3\r\n$0000000000005\r\nhello\r\n$00002\r\nhi\r\n" + kPadding + "\r\n",
                  1,
                  {"array 3", "bulk hello", "bulk hi", "plus " + kPadding.substr(1)}},
        ItemsCase{"OnlyTheLastReplyOfABatch",
                  "*2\r\n+x\r\n$1\r\ny\r\n*2\r\n$5\r\nfirst\r\n" + kPadding + "\r\n",
                  2,
                  {"array 2", "bulk first", "plus " + kPadding.substr(1)}}),
    [](const auto& row) { return std::string(row.param.name); });

// In one read, and in reads of one byte (which leave no room for taking items many at a time):
// the same items, exactly those the reply gives, and the end right after it.
TEST_P(ArrayItems, AreRecordedTheSameWhateverTheReads) {
  const ItemsCase& c = GetParam();
  const std::string withMore = c.bytes + "+NEXT\r\n";
  ReplyItems whole;
  ReplyFramer framer(c.replies, &whole);
  ASSERT_EQ(framer.Advance(withMore), State::kComplete);
  EXPECT_EQ(framer.End(), c.bytes.size());
  EXPECT_EQ(RecordedItems(whole, withMore), c.items);

  ReplyItems dripped;
  ReplyFramer drip(c.replies, &dripped);
  std::size_t size = 0;
  while (drip.Advance(std::string_view(withMore).substr(0, size)) != State::kComplete) ++size;
  EXPECT_EQ(size, c.bytes.size());
  EXPECT_EQ(RecordedItems(dripped, withMore), c.items);
}

// A long array as the fast walk meets it, with the items the framer must record of it: runs of
// '+' lines whose CR LF pairs fall at every place of the 64-byte blocks such runs are read in
// (a pair split by the end of a block included), lines longer than a block, lone CRs and LFs
// inside lines, runs broken by every other form of item, runs of bulk strings whose counts
// have one digit or two, with nils and CR LF inside bodies, and a run of short lines at the end.
struct LongArray {
  std::string bytes;
  std::vector<std::string> items;  // as RecordedItems shows them
};

LongArray MakeLongArray() {
  std::string body;
  std::size_t count = 0;
  std::vector<std::string> items{"array "};
  const auto text = [](std::size_t length, std::size_t seed) {
    std::string made;
    for (std::size_t i = 0; i < length; ++i)
      made.push_back(static_cast<char>('a' + (seed + i) % 26));
    return made;
  };
  const auto plus = [&](const std::string& line) {
    body += "+" + line + "\r\n";
    items.push_back("plus " + line);
    ++count;
  };
  const auto bulk = [&](const std::string& value) {
    body += "$" + std::to_string(value.size()) + "\r\n" + value + "\r\n";
    items.push_back("bulk " + value);
    ++count;
  };
  // Items that break a run: lines that give no element, a nil, a nested array.
  const std::vector<std::string> breaks{":7", "-ERR x", "$-1", "*2\r\n+in\r\n$2\r\nin"};
  for (std::size_t round = 0; round < 4; ++round) {
    for (std::size_t length = 0; length <= 80; ++length) plus(text(length, round + length));
    plus("a\rb\nc\r");
    plus("\n");
    const std::string& other = breaks[round];
    body += other + "\r\n";
    ++count;
    if (other == "$-1") items.emplace_back("nil ");
    if (other.starts_with("*")) {
      items.emplace_back("plus in");
      items.emplace_back("bulk in");
    }
  }
  for (std::size_t length = 0; length <= 40; ++length) bulk(text(length % 13, length));
  bulk("a\r\nb");
  body += "$-1\r\n";
  items.emplace_back("nil ");
  ++count;
  for (std::size_t length = 0; length <= 40; ++length) bulk(text(length % 10, length));
  // Ending in a run, which must stop at the array's end.
  for (std::size_t length = 0; length < 30; ++length) plus(text(length % 2, length));
  items.front() = "array " + std::to_string(count);
  return {"*" + std::to_string(count) + "\r\n" + body, items};
}

// The long array in one read, in reads of other sizes (which end inside runs and blocks), and
// in reads of one byte: the same items, and the walk ends right after the array, though lines
// follow it that a run could take.
TEST(ArrayItems, LongRunsAreTakenExactlyWhereverTheReadsEnd) {
  const LongArray array = MakeLongArray();
  std::string withMore = array.bytes + "+NEXT\r\n";
  for (int i = 0; i < 40; ++i) withMore += "+\r\n";
  for (const std::size_t read : {withMore.size(), std::size_t{1}, std::size_t{13}, std::size_t{64},
                                 std::size_t{65}, std::size_t{200}}) {
    ReplyItems items;
    ReplyFramer framer(1, &items);
    std::size_t size = 0;
    State state = State::kIncomplete;
    while (state == State::kIncomplete && size < withMore.size()) {
      size = std::min(withMore.size(), size + read);
      state = framer.Advance(std::string_view(withMore).substr(0, size));
    }
    ASSERT_EQ(state, State::kComplete) << "reads of " << read;
    EXPECT_EQ(framer.End(), array.bytes.size()) << "reads of " << read;
    EXPECT_EQ(RecordedItems(items, withMore), array.items) << "reads of " << read;
  }
}

// Not the last reply, whose items are not recorded: the walk over it still ends where it ends.
TEST(ArrayItems, LongRunsOfAnEarlierReplyEndWithIt) {
  const LongArray array = MakeLongArray();
  const std::string bytes = array.bytes + "+NEXT\r\n";
  ReplyItems items;
  ReplyFramer framer(2, &items);
  std::string withMore = bytes;
  for (int i = 0; i < 40; ++i) withMore += "+\r\n";
  ASSERT_EQ(framer.Advance(withMore), State::kComplete);
  EXPECT_EQ(framer.LastReplyStart(), array.bytes.size());
  EXPECT_EQ(framer.End(), bytes.size());
  EXPECT_EQ(RecordedItems(items, bytes), std::vector<std::string>{"line +NEXT"});
}

// Faults deep inside a long array, found in one read where the one-byte reads find them: after
// a few items, and after runs of '+' lines and of bulk strings with a one-digit count.
TEST(ArrayItems, FaultsInsideALongArrayAreFoundWhereTheyAre) {
  struct FaultCase {
    std::string bytes;
    ReplyFramer::Fault fault;
    std::size_t at;
  };
  std::string runs = "*200\r\n";
  for (int i = 0; i < 40; ++i) runs += "+item\r\n";
  for (int i = 0; i < 40; ++i) runs += "$4\r\nitem\r\n";
  for (const std::string& head : {std::string("*4\r\n+a\r\n$2\r\nbc\r\n"), runs}) {
    for (const FaultCase& f : std::vector<FaultCase>{
             {head + "$3\r\nabcX\r\n" + kPadding + "\r\n", ReplyFramer::Fault::kBodyEnd,
              head.size() + 7},
             {head + "$1x\r\nabc\r\n" + kPadding + "\r\n", ReplyFramer::Fault::kHeader,
              head.size()},
             {head + "$-2\r\n" + kPadding + "\r\n", ReplyFramer::Fault::kHeader, head.size()},
             {head + "$1100000000\r\n" + kPadding + "\r\n", ReplyFramer::Fault::kTooLarge, 0}}) {
      ReplyFramer framer(1);
      EXPECT_EQ(framer.Advance(f.bytes), State::kImpossible) << f.bytes;
      EXPECT_EQ(framer.GetFault(), f.fault) << f.bytes;
      EXPECT_EQ(framer.FaultAt(), f.at) << f.bytes;
    }
  }
}

// The largest length and count that still fit the limit per reply wait for their bytes.
TEST(ImpossibleHeader, CountsThatFitTheLimitWaitForTheirBytes) {
  for (const std::string header : {"$1073741809\r\n", "*536870906\r\n"}) {
    ReplyFramer framer(1);
    EXPECT_EQ(framer.Advance(header), State::kIncomplete) << header;
  }
}

// Lowered limits: a claim over either is too large at once; in the exact walk so are the bytes
// of a reply, at the limit and past it.
TEST(ReplyLimits, HoldClaimsAndTheBytesOfEachReplyToTheLimits) {
  struct Case {
    std::string bytes;
    std::size_t replies;
    State state;
    bool overExchange = false;
  };
  const Case cases[] = {
      {"+1234567\r\n", 1, State::kComplete},
      {"+12345678\r\n", 1, State::kImpossible},
      {"$4\r\nabcd\r\n", 1, State::kComplete},
      {"$5\r\n", 1, State::kImpossible},
      {"*3\r\n", 1, State::kIncomplete},
      {"*4\r\n", 1, State::kImpossible},
      {"*2\r\n:1\r\n:2\r\n", 1, State::kImpossible},
      {"*1\r\n*1\r\n:1\r\n", 1, State::kImpossible},
      {"+1234567\r\n+1234567\r\n+12345678\r\n", 3, State::kImpossible},
      {"+1234567\r\n+1234567\r\n$5\r\n", 3, State::kImpossible},
      {"+1234567\r\n+1234567\r\n+1\r\n$20\r\n", 4, State::kImpossible, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Visible(c.bytes));
    ReplyFramer framer(c.replies, nullptr, ReplyFramer::Recording::kLastReplyElements,
                       ReplyFramer::Limits{10, 40});
    framer.BeExact();
    EXPECT_EQ(framer.Advance(c.bytes), c.state);
    if (c.state == State::kImpossible) {
      EXPECT_EQ(framer.GetFault(), Fault::kTooLarge);
      EXPECT_EQ(framer.OverExchange(), c.overExchange);
    }
  }
}

}  // namespace
}  // namespace tarvish
