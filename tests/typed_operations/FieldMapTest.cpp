#include <tarvish/FieldMap.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvish {
namespace {

std::vector<FieldMap::Entry> EntriesOf(const FieldMap& fields) {
  return {fields.begin(), fields.end()};
}

TEST(FieldMap, IteratesInOrderOfFirstInsertionAndReplacesInPlace) {
  FieldMap fields;
  fields.Set("b", "1");
  fields.Set("a", "2");
  fields.Set("c", "3");
  fields.Set("b", "4");
  fields.Set("a", "5");
  EXPECT_EQ(EntriesOf(fields), (std::vector<FieldMap::Entry>{{"b", "4"}, {"a", "5"}, {"c", "3"}}));
  EXPECT_EQ(fields.size(), 3u);
}

TEST(FieldMap, ComparesNamesExactly) {
  FieldMap fields{{"name", "1"}, {"Name", "2"}, {"name ", "3"}, {"", "4"}, {"n\xc3\xa4me", "5"}};
  EXPECT_EQ(fields.size(), 5u);
  ASSERT_NE(fields.Find("Name"), nullptr);
  EXPECT_EQ(*fields.Find("Name"), "2");
  ASSERT_NE(fields.Find(""), nullptr);
  EXPECT_EQ(*fields.Find(""), "4");
  EXPECT_EQ(fields.Find("NAME"), nullptr);
  EXPECT_EQ(fields.Find("nam"), nullptr);
}

TEST(FieldMap, InitializerListKeepsFirstPlaceAndLastValue) {
  const FieldMap fields{{"a", "1"}, {"b", "2"}, {"a", "3"}};
  EXPECT_EQ(EntriesOf(fields), (std::vector<FieldMap::Entry>{{"a", "3"}, {"b", "2"}}));
}

TEST(FieldMap, EmptyMapFindsNothing) {
  const FieldMap fields;
  EXPECT_TRUE(fields.empty());
  EXPECT_EQ(fields.Find("a"), nullptr);
  EXPECT_EQ(fields.begin(), fields.end());
}

// Copies own their index: changing one must not disturb lookups in the other.
TEST(FieldMap, CopyIsIndependent) {
  FieldMap original{{"a", "1"}, {"b", "2"}};
  FieldMap copy = original;
  copy.Set("a", "changed");
  for (int i = 0; i < 100; ++i) copy.Set("x" + std::to_string(i), "y");
  EXPECT_EQ(*original.Find("a"), "1");
  EXPECT_EQ(original.Find("x5"), nullptr);
  EXPECT_EQ(*copy.Find("a"), "changed");
  EXPECT_EQ(*copy.Find("x99"), "y");
  EXPECT_FALSE(original == copy);
  EXPECT_TRUE(original == (FieldMap{{"a", "1"}, {"b", "2"}}));
}

// Grows through many rehashes (with and without reserve) and still finds every name in place.
TEST(FieldMap, FindsEveryNameAfterGrowing) {
  for (const bool reserveFirst : {false, true}) {
    SCOPED_TRACE(reserveFirst ? "reserved" : "grown");
    constexpr int kCount = 50000;
    FieldMap fields;
    if (reserveFirst) fields.reserve(kCount);
    for (int i = 0; i < kCount; ++i) fields.Set("field:" + std::to_string(i), std::to_string(i));
    for (int i = 0; i < kCount; i += 7) fields.Set("field:" + std::to_string(i), "again");
    ASSERT_EQ(fields.size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
      const std::string* value = fields.Find("field:" + std::to_string(i));
      ASSERT_NE(value, nullptr) << i;
      ASSERT_EQ(*value, i % 7 == 0 ? "again" : std::to_string(i));
    }
    EXPECT_EQ(fields.Find("field:" + std::to_string(kCount)), nullptr);
    EXPECT_EQ(fields.begin()->first, "field:0");
  }
}

// SetAll appends its pairs and indexes them afterwards, a few hundred at a time, dropping the
// entries of repeated names and moving later ones down. Whatever the mix of new and repeated
// names, within one such run or across runs, onto an empty map or a filled one, it must leave
// exactly the map that one Set per pair leaves, and every name must still be found.
TEST(FieldMap, SetAllEqualsOneSetPerPair) {
  struct Case {
    const char* name;
    int pairs;
    int repeatEvery;  // every so many pairs names one seen before (0: never)
    int filled;       // entries stored with Set before SetAll
  };
  const std::vector<Case> cases = {
      {"one pair", 1, 0, 0},
      {"distinct, one short of a run", 511, 0, 0},
      {"distinct, across runs", 1500, 0, 0},
      {"every other name repeated", 1500, 2, 0},
      {"every third name repeated", 5000, 3, 0},
      {"repeats of a filled map's names", 2000, 4, 300},
      {"a repeat at every step", 1200, 1, 0},
      // An index larger than the cache, whose slots are fetched ahead of their use.
      {"a large map, every fifth name repeated", 40000, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> names;
    std::vector<std::string> values;
    for (int i = 0; i < c.pairs; ++i) {
      // A repeat takes the name "f<i/2>", stored some pairs before (in this run of SetAll or an
      // earlier one, or by the filled map), or new when that pair was a repeat itself.
      const bool repeat = c.repeatEvery != 0 && i > 0 && i % c.repeatEvery == 0;
      names.push_back("f" + std::to_string(repeat ? i / 2 : c.filled + i));
      values.push_back("v" + std::to_string(i));
    }
    std::vector<FieldMap::View> pairs;
    for (int i = 0; i < c.pairs; ++i) pairs.emplace_back(names[i], values[i]);

    FieldMap expected;
    FieldMap fields;
    for (int i = 0; i < c.filled; ++i) {
      expected.Set("f" + std::to_string(i), "old");
      fields.Set("f" + std::to_string(i), "old");
    }
    for (const auto& [name, value] : pairs) expected.Set(name, value);
    fields.SetAll(pairs);

    ASSERT_EQ(EntriesOf(fields), EntriesOf(expected));
    for (const auto& [name, value] : expected) {
      const std::string* found = fields.Find(name);
      ASSERT_NE(found, nullptr) << name;
      ASSERT_EQ(*found, value) << name;
    }
    EXPECT_EQ(fields.Find("absent"), nullptr);
  }
}

// Names and values of every length from empty to well past a short string's buffer, each
// stored exactly, whatever its length.
TEST(FieldMap, SetAllKeepsTextsOfEveryLength) {
  std::vector<std::string> names;
  std::vector<std::string> values;
  for (std::size_t length = 0; length <= 40; ++length) {
    std::string name;
    for (std::size_t i = 0; i < length; ++i)
      name.push_back(static_cast<char>('a' + (i * 7 + length) % 26));
    names.push_back(name);
    values.push_back(std::string(name.rbegin(), name.rend()) + "!");
  }
  std::vector<FieldMap::View> pairs;
  for (std::size_t i = 0; i < names.size(); ++i) pairs.emplace_back(names[i], values[i]);
  FieldMap fields;
  fields.SetAll(pairs);
  ASSERT_EQ(fields.size(), names.size());
  std::size_t i = 0;
  for (const auto& [name, value] : fields) {
    EXPECT_EQ(name, names[i]) << i;
    EXPECT_EQ(value, values[i]) << i;
    const std::string* found = fields.Find(names[i]);
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(*found, values[i]) << i;
    ++i;
  }
}

}  // namespace
}  // namespace tarvish
