#include "ReplyRules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <tarvish/TarvishClient.h>

#include "ReplyFramer.h"
#include "ReplyIndex.h"
#include "Show.h"

namespace tarvish {
namespace {

using namespace std::string_literals;
using testing::Visible;

struct TextCase {
  std::string response;
  std::string expected;
};

TEST(ValueReply, TakesThePlusReplyLessItsClosingLineEndsOrTheBulkBody) {
  const std::vector<TextCase> cases = {
      {"+hello world\r\n", "hello world"},
      {"+\r\n", ""},
      {"+", ""},
      {"+x", "x"},  // no line end at all
      {"+a \r\n", "a "},
      {"+a\t\r\n", "a\t"},
      {"+v\n\r\n\r\r", "v"},  // a run of CRs and LFs in any order
      {"+a\r\n+b\r\n", "a\r\n+b"},
      {"+a\rb\nc\r\n", "a\rb\nc"},
      {"+h\xc3\xa9llo \xe2\x82\xac\r\n", "h\xc3\xa9llo \xe2\x82\xac"},
      {"+QUEUED\r\n", "QUEUED"},
      {"$5\r\nhello\r\n", "hello"},
      {"$0\r\n\r\n", ""},
      {"$4\r\na\r\nb\r\n", "a\r\nb"},
      {"$3\r\na \n\r\n", "a \n"},
      // A replaced byte made the body longer than its header says: up to the next CR LF.
      {"$2\r\na\xef\xbf\xbd\r\n", "a\xef\xbf\xbd"},
      {"$5\r\nab", "ab"},  // cut
      {"$-1\r\n", ""},
      {"$abc\r\n", ""},
      {"$\r\nx\r\n", ""},
      {"-ERR no such key\r\n", ""},
      {":1\r\n", ""},
      {"*1\r\n+a\r\n", ""},
      {" +x\r\n", ""},
      {"", ""},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(Visible(c.response));
    EXPECT_EQ(ValueReply(c.response), c.expected);
  }
}

struct IntegerCase {
  std::string response;
  std::int32_t expected;
};

TEST(IntegerReply, ReadsTheWholeRestAsOne32BitInteger) {
  constexpr std::int32_t kNeutral = -1;  // apart from every value the table reads
  const std::vector<IntegerCase> cases = {
      {":1\r\n", 1},
      {":0\r\n", 0},
      {":3", 3},
      {": 42 \r\n", 42},
      {":\t9\v\f\r\n", 9},
      {":+7\r\n", 7},
      {":-2\r\n", -2},
      {":0042\r\n", 42},
      {":2147483647\r\n", std::numeric_limits<std::int32_t>::max()},
      {":-2147483648\r\n", std::numeric_limits<std::int32_t>::min()},
      {":5\0\0"s, 5},
      {":5 \0\0\r\n"s, 5},
      {":5\r\n\0"s, 5},  // the NUL stops the line-end strip; the rest still reads
      {":2147483648\r\n", kNeutral},
      {":-2147483649\r\n", kNeutral},
      {":99999999999999999999\r\n", kNeutral},
      {":\r\n", kNeutral},
      {": \r\n", kNeutral},
      {":+\r\n", kNeutral},
      {":abc\r\n", kNeutral},
      {":3\r\n:4\r\n", kNeutral},  // two replies in one read
      {":5\0 \r\n"s, kNeutral},    // white space after a NUL
      {":\0"s
       "5"s,
       kNeutral},
      {":+-1\r\n", kNeutral},
      {":--1\r\n", kNeutral},
      {":- 1\r\n", kNeutral},
      {":1,000\r\n", kNeutral},
      {":1.5\r\n", kNeutral},
      {":0x10\r\n", kNeutral},
      {":7 8\r\n", kNeutral},
      {":\xd9\xa1\r\n", kNeutral},  // ARABIC-INDIC DIGIT ONE is no ASCII digit
      {"1\r\n", kNeutral},
      {"+1\r\n", kNeutral},
      {"$-1\r\n", kNeutral},
      {"*-1\r\n", kNeutral},
      {"-ERR value is not an integer\r\n", kNeutral},
      {"", kNeutral},
  };
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE(Visible(c.response));
    EXPECT_EQ(IntegerReply(c.response, kNeutral), c.expected);
  }
  // The neutral result is whatever the operation passes.
  EXPECT_EQ(IntegerReply("-ERR\r\n", 0), 0);
  EXPECT_EQ(IntegerReply(":x\r\n", 12345), 12345);
}

struct FlagCase {
  std::string response;
  bool expected;
};

TEST(StatusReply, IsTheExactPrefixPlusOk) {
  const std::vector<FlagCase> cases = {
      {"+OK\r\n", true},   {"+OKAY\r\n", true}, {"+OK", true},         {"+OK\r\n-ERR\r\n", true},
      {"+ok\r\n", false},  {"+Ok\r\n", false},  {"-ERR x\r\n", false}, {"+QUEUED\r\n", false},
      {" +OK\r\n", false}, {"+O", false},       {"OK\r\n", false},     {"", false},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(Visible(c.response));
    EXPECT_EQ(StatusReply(c.response), c.expected);
  }
}

TEST(FlagReply, IsTheExactPrefixColonOne) {
  const std::vector<FlagCase> cases = {
      {":1\r\n", true},       {":1", true},       {":10\r\n", true},  {":0\r\n", false},
      {":2\r\n", false},      {": 1\r\n", false}, {":+1\r\n", false}, {":01\r\n", false},
      {"1\r\n", false},       {"+1\r\n", false},  {"+OK\r\n", false}, {"-ERR x\r\n", false},
      {"+QUEUED\r\n", false}, {"$-1\r\n", false}, {"", false},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(Visible(c.response));
    EXPECT_EQ(FlagReply(c.response), c.expected);
  }
}

struct ListCase {
  std::string response;
  std::vector<std::string> expected;
};

TEST(KeyListReply, TrimsUnicodeWhiteSpaceThenCutsAtEveryLineFeed) {
  const std::vector<ListCase> cases = {
      {"+a\nb\nc\r\n", {"a", "b", "c"}},
      {"+a\r\nb\r\n", {"a\r", "b"}},
      {"+a\n\nb", {"a", "", "b"}},
      {"+  a b \r\n", {"a b"}},
      {"+only\r\n", {"only"}},
      {"+x\n a \ny\r\n", {"x", " a ", "y"}},
      {"+a\rb\r\n", {"a\rb"}},
      // U+0085 NEXT LINE, U+00A0 NO-BREAK SPACE, U+3000 IDEOGRAPHIC SPACE, U+2028 LINE SEPARATOR
      {"+\xc2\x85k1\xc2\xa0\r\n", {"k1"}},
      {"+\xe3\x80\x80k\nl\xe2\x80\xa8", {"k", "l"}},
      // White space inside stays, also where it stands next to an LF.
      {"+a\xc2\xa0\nb", {"a\xc2\xa0", "b"}},
      // U+200B ZERO WIDTH SPACE and U+001C are not White_Space.
      {"+\xe2\x80\x8bk\r\n", {"\xe2\x80\x8bk"}},
      {"+\x1ck\r\n", {"\x1ck"}},
      {"+\r\n", {}},
      {"+ \r\n", {}},
      {"+\n\n\r\n", {}},
      {"+", {}},
      {"*2\r\n$1\r\na\r\n$1\r\nb\r\n", {"a", "b"}},
      {"*3\r\n$3\r\na b\r\n$0\r\n\r\n+c\r\n", {"a b", "", "c"}},
      {"*0\r\n", {}},
      {"-ERR x\r\n", {}},
      {":1\r\n", {}},
      {"", {}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(Visible(c.response));
    EXPECT_EQ(KeyListReply(c.response), c.expected);
  }
}

// ArrayReply and TarvishClient::ParseArrayResponse are one rule; the table runs through both.
TEST(ArrayReply, TakesEveryBulkBodyNilAndPlusPieceAfterTheHeader) {
  const std::vector<ListCase> cases = {
      {"*2\r\n+foo\r\n+bar\r\n", {"foo", "bar"}},
      {"*2\r\n$3\r\nfoo\r\n$3\r\nbar\r\n", {"foo", "bar"}},
      {"*3\r\n$1\r\nx\r\n$-1\r\n+y\r\n", {"x", "", "y"}},
      {"*2\r\n$0\r\n\r\n$-1\r\n", {"", ""}},
      {"*2\r\n$4\r\na\r\nb\r\n$2\r\n+c\r\n", {"a\r\nb", "+c"}},
      {"*1\r\n$3\r\n$-1\r\n", {"$-1"}},
      {"*3\r\n*-1\r\n*1\r\n$1\r\na\r\n:7\r\n", {"a"}},
      {"*2\r\n$007\r\nabcdefg\r\n+h\r\n", {"abcdefg", "h"}},
      // Bodies whose length no longer matches (replaced bytes), or that were cut: up to the next
      // CR LF, or to the end.
      {"*2\r\n$2\r\n\xef\xbf\xbd\r\n$1\r\nb\r\n", {"\xef\xbf\xbd", "b"}},
      {"*2\r\n$3\r\nab\r\n+c\r\n", {"ab", "c"}},
      {"*1\r\n$5\r\nab", {"ab"}},
      {"*1\r\n$5\r\n", {""}},
      {"*1\r\n$5", {""}},
      // '$' lines that are no bulk header keep the rule of the marked line.
      {"*2\r\n$-2\r\n$x1\r\n", {"-2", "x1"}},
      {"*1\r\n$ 1\r\na\r\n", {" 1"}},
      {"*3\r\n+a\r\n:7\r\n-ERR x\r\n", {"a"}},
      {"*2\r\n*1\r\n+a\r\n+b\r\n", {"a", "b"}},
      {"*5\r\n+a\r\n", {"a"}},
      {"*1\r\n+a\r\n+b\r\n+c\r\n", {"a", "b", "c"}},
      {"*\r\n+x\r\n", {"x"}},
      {"*garbage\r\n+x", {"x"}},
      {"*1\r\n+\r\n", {""}},
      {"*2\r\n+a\r\n$\r\n", {"a", ""}},
      {"*1\r\n+a", {"a"}},  // no closing CR LF
      {"*1\r\n+a b\r\n", {"a b"}},
      {"*1\r\n+a\rb\r\n", {"a\rb"}},
      {"*1\r\n+a\nb\r\n", {"a\nb"}},
      {"*1\r\n+a\r\r\n", {"a\r"}},
      {"*1\r\n+a\r", {"a\r"}},
      {"*3\r\n+a\r\n\r\n\r\n+b\r\n", {"a", "b"}},
      {"*2\r\n +a\r\nb\r\n", {}},
      {"*1\r\n+\xe2\x82\xac\r\n", {"\xe2\x82\xac"}},
      {"*0\r\n", {}},
      {"*-1\r\n", {}},
      {"*2\n+a\n+b\n", {}},  // LF alone cuts nothing
      {"*", {}},
      {"+a\r\n", {}},
      {"$3\r\nfoo\r\n", {}},
      {"-ERR x\r\n", {}},
      {"", {}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(Visible(c.response));
    EXPECT_EQ(ArrayReply(c.response), c.expected);
    EXPECT_EQ(TarvishClient::ParseArrayResponse(c.response), c.expected);
  }
}

struct MapCase {
  std::string response;
  std::vector<FieldMap::Entry> expected;
};

std::vector<FieldMap::Entry> EntriesOf(const FieldMap& fields) {
  return {fields.begin(), fields.end()};
}

// FieldMapReply of a reply as the client reads its own: walked by the framer first.
FieldMap WalkedFieldMapReply(const std::string& reply) {
  ReplyIndex index;
  ReplyFramer framer(1, &index.items);
  if (framer.Advance(reply) != ReplyFramer::State::kComplete) return FieldMapReply(reply);
  return FieldMapReply(OwnReply{reply, &index, reply});
}

TEST(FieldMapReply, PairsTheArrayElementsInOrderOfFirstOccurrence) {
  const std::vector<MapCase> cases = {
      {"*4\r\n+name\r\n+Ann\r\n+age\r\n+7\r\n", {{"name", "Ann"}, {"age", "7"}}},
      {"*3\r\n+a\r\n+1\r\n+b\r\n", {{"a", "1"}}},
      {"*4\r\n+a\r\n+1\r\n+a\r\n+2\r\n", {{"a", "2"}}},
      {"*6\r\n+a\r\n+1\r\n+b\r\n+2\r\n+a\r\n+3\r\n", {{"a", "3"}, {"b", "2"}}},
      // The integer element is passed over, so the pairs shift.
      {"*4\r\n+a\r\n:1\r\n+b\r\n+2\r\n", {{"a", "b"}}},
      {"*2\r\n$4\r\nname\r\n$3\r\nAnn\r\n", {{"name", "Ann"}}},
      // A nil value still takes its place, so the later pairs stay aligned.
      {"*4\r\n$1\r\na\r\n$-1\r\n$1\r\nb\r\n$1\r\n2\r\n", {{"a", ""}, {"b", "2"}}},
      {"*2\r\n$3\r\nk\r\n\r\n$0\r\n\r\n", {{"k\r\n", ""}}},
      {"*4\r\n+a\r\n+1\r\n+A\r\n+2\r\n", {{"a", "1"}, {"A", "2"}}},
      {"*2\r\n+\r\n+v\r\n", {{"", "v"}}},
      {"*2\r\n+a\r\n+\r\n", {{"a", ""}}},
      {"*2\r\n*2\r\n+a\r\n+1\r\n", {{"a", "1"}}},
      {"*1\r\n+lonely\r\n", {}},
      {"*0\r\n", {}},
      {"-ERR wrong type\r\n", {}},
      {"+a\r\n+1\r\n", {}},
      {"", {}},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(Visible(c.response));
    EXPECT_EQ(EntriesOf(FieldMapReply(c.response)), c.expected);
    EXPECT_EQ(EntriesOf(WalkedFieldMapReply(c.response)), c.expected);
  }
}

// The walked rule builds the map straight from the framer's items: one field at a time while
// the index stays in the cache, a run of entries at a time on a larger one. Whatever the
// lengths, repeats and form of the elements, it must give the map of the text rule, the map
// that one Set per pair gives, with every name found.
TEST(FieldMapReply, WalkedGivesTheMapOfOneSetPerPair) {
  for (const bool bulk : {false, true}) {
    for (const int pairs : {1000, 40000}) {
      SCOPED_TRACE((bulk ? "bulk, "s : "'+', "s) + std::to_string(pairs) + " pairs");
      std::string reply = "*" + std::to_string(2 * pairs) + "\r\n";
      const auto element = [&](const std::string& text) {
        reply += (bulk ? "$" + std::to_string(text.size()) + "\r\n" : "+"s) + text + "\r\n";
      };
      FieldMap expected;
      for (int i = 0; i < pairs; ++i) {
        // Every seventh name one seen before (in this run of entries or an earlier one), names
        // and values of every length from empty to past a short string's buffer.
        std::string name = i % 7 == 6 ? "f" + std::to_string(i / 3) : "f" + std::to_string(i);
        if (i % 13 == 0) name.append(static_cast<std::size_t>(i % 41), 'n');
        const std::string value = std::string(static_cast<std::size_t>(i % 23), 'v') + "!";
        element(name);
        element(value);
        expected.Set(name, value);
      }
      ASSERT_EQ(EntriesOf(WalkedFieldMapReply(reply)), EntriesOf(expected));
      ASSERT_EQ(EntriesOf(FieldMapReply(reply)), EntriesOf(expected));
      const FieldMap walked = WalkedFieldMapReply(reply);
      for (const auto& [name, value] : expected) {
        const std::string* found = walked.Find(name);
        ASSERT_NE(found, nullptr) << name;
        ASSERT_EQ(*found, value) << name;
      }
    }
  }
}

// A hundred thousand fields, every tenth name repeated later with a new value: each repeat
// must land on its first place, and the lookups must still find every field.
TEST(FieldMapReply, KeepsEveryFieldOfALargeReply) {
  constexpr int kFields = 100000;
  std::string reply = "*" + std::to_string(2 * (kFields + kFields / 10)) + "\r\n";
  for (int i = 0; i < kFields; ++i) {
    reply += "+f" + std::to_string(i) + "\r\n+v" + std::to_string(i) + "\r\n";
  }
  for (int i = 0; i < kFields; i += 10) {
    reply += "+f" + std::to_string(i) + "\r\n+w" + std::to_string(i) + "\r\n";
  }
  const FieldMap fields = FieldMapReply(reply);
  ASSERT_EQ(fields.size(), static_cast<std::size_t>(kFields));
  int i = 0;
  for (const auto& [name, value] : fields) {
    ASSERT_EQ(name, "f" + std::to_string(i));
    ASSERT_EQ(value, (i % 10 == 0 ? "w" : "v") + std::to_string(i));
    ++i;
  }
  const std::string* last = fields.Find("f99999");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(*last, "v99999");
}

}  // namespace
}  // namespace tarvish
