// The marshalling of results into C heap blocks: their shapes, and that a failed allocation
// midway leaves nothing behind.

#include "Marshal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tarvish::FieldMap;
using tarvish::native::BlockHeap;
using tarvish::native::MarshalDictionary;
using tarvish::native::MarshalJoinedLines;
using tarvish::native::MarshalString;
using tarvish::native::MarshalStringList;
using tarvish::native::StringListBuilder;

// A heap that fails its n-th allocation (counted from 0) and keeps track of the live blocks.
class FailingHeap {
 public:
  explicit FailingHeap(int failAt) : failAt_(failAt) {}
  ~FailingHeap() {
    for (void* block : live_) std::free(block);
  }

  BlockHeap Heap() { return {&Allocate, &Release, this}; }
  // Blocks handed out and not released yet.
  const std::set<void*>& Live() const { return live_; }
  int Allocations() const { return allocations_; }

 private:
  static void* Allocate(void* context, std::size_t size) {
    auto* self = static_cast<FailingHeap*>(context);
    if (self->allocations_++ == self->failAt_) return nullptr;
    void* block = std::malloc(size);
    self->live_.insert(block);
    return block;
  }
  static void Release(void* context, void* block) noexcept {
    if (block == nullptr) return;
    static_cast<FailingHeap*>(context)->live_.erase(block);
    std::free(block);
  }

  int failAt_;
  int allocations_ = 0;
  std::set<void*> live_;
};

TEST(MarshalString, CopiesTheBytesAndEndsThemWithNul) {
  char* empty = MarshalString("");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], '\0');
  std::free(empty);

  // A U+0000 inside the text is copied as it is: a C reader sees the text end there.
  const std::string text("a\0b\xC3\xA9", 5);
  char* copy = MarshalString(text);
  EXPECT_EQ(std::memcmp(copy, "a\0b\xC3\xA9\0", 6), 0);
  std::free(copy);
}

// Texts of every length from empty to past the short copies, each copied whole and ended.
TEST(MarshalString, CopiesTextsOfEveryLength) {
  std::string text;
  for (std::size_t length = 0; length <= 40; ++length) {
    char* copy = MarshalString(text);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy), text) << length;
    std::free(copy);
    text.push_back(static_cast<char>('a' + (length * 7) % 26));
  }
}

TEST(MarshalStringList, EmptyListIsNullAndZero) {
  const NativeStringList list = MarshalStringList({});
  EXPECT_EQ(list.items, nullptr);
  EXPECT_EQ(list.count, 0);
}

TEST(MarshalStringList, OneResultStringPerElementInOrder) {
  const std::vector<std::string> elements{"a", "", "\xE2\x9C\x93"};
  const NativeStringList list = MarshalStringList(elements);
  ASSERT_EQ(list.count, 3);
  EXPECT_STREQ(list.items[0], "a");
  EXPECT_STREQ(list.items[1], "");
  EXPECT_STREQ(list.items[2], "\xE2\x9C\x93");
  NativeFreeStringList(list);
}

// Elements given one by one make the list MarshalStringList makes; a builder dropped before
// Take() releases every block it made, and one fed against its count says so.
TEST(StringListBuilder, BuildsTheListOrReleasesWhatItMade) {
  {
    StringListBuilder builder;
    builder.Count(3);
    for (const char* element : {"a", "", "\xE2\x9C\x93"}) builder.Element(element);
    const NativeStringList list = builder.Take();
    ASSERT_EQ(list.count, 3);
    EXPECT_STREQ(list.items[0], "a");
    EXPECT_STREQ(list.items[1], "");
    EXPECT_STREQ(list.items[2], "\xE2\x9C\x93");
    for (int i = 0; i < list.count; ++i) std::free(list.items[i]);
    std::free(list.items);
  }
  {
    StringListBuilder builder;
    builder.Count(0);
    const NativeStringList list = builder.Take();
    EXPECT_EQ(list.items, nullptr);
    EXPECT_EQ(list.count, 0);
  }
  FailingHeap heap(-1);
  {
    StringListBuilder builder(heap.Heap());
    builder.Count(2);
    builder.Element("x");
    EXPECT_EQ(heap.Live().size(), 2U);
    EXPECT_THROW(builder.Count(2), std::logic_error);
    builder.Element("y");
    EXPECT_THROW(builder.Element("z"), std::logic_error);
  }
  {
    // Fewer elements than counted: no list cut short is handed over.
    StringListBuilder builder(heap.Heap());
    builder.Count(2);
    builder.Element("x");
    EXPECT_THROW(builder.Take(), std::logic_error);
  }
  EXPECT_TRUE(heap.Live().empty());
}

TEST(MarshalDictionary, EmptyMapIsNullAndZero) {
  const NativeDictionary dictionary = MarshalDictionary(FieldMap{});
  EXPECT_EQ(dictionary.entries, nullptr);
  EXPECT_EQ(dictionary.count, 0);
}

TEST(MarshalDictionary, RecordsInTheMapsOrder) {
  FieldMap map;
  map.Set("z", "1");
  map.Set("a", "");
  map.Set("z", "3");  // keeps its first place
  const NativeDictionary dictionary = MarshalDictionary(map);
  ASSERT_EQ(dictionary.count, 2);
  EXPECT_STREQ(dictionary.entries[0].key, "z");
  EXPECT_STREQ(dictionary.entries[0].value, "3");
  EXPECT_STREQ(dictionary.entries[1].key, "a");
  EXPECT_STREQ(dictionary.entries[1].value, "");
  EXPECT_NE(dictionary.entries[1].value, dictionary.entries[0].value);
  NativeFreeDictionary(dictionary);
}

TEST(MarshalJoinedLines, JoinsWithSingleLineFeeds) {
  struct Case {
    std::vector<std::string> elements;
    const char* joined;  // nullptr: no text
  };
  const std::vector<Case> cases{{{}, nullptr},
                                {{"a"}, "a"},
                                {{"a", "b"}, "a\nb"},
                                {{"", ""}, "\n"},
                                {{"a", "", "c"}, "a\n\nc"}};
  for (const Case& c : cases) {
    char* joined = MarshalJoinedLines(c.elements);
    if (c.joined == nullptr) {
      EXPECT_EQ(joined, nullptr);
    } else {
      EXPECT_STREQ(joined, c.joined);
    }
    std::free(joined);
  }
}

// Every allocation of a result, failed in turn: the function throws and no block stays alive.
TEST(Marshal, FailedAllocationMidwayReleasesEverythingAlreadyMade) {
  const std::vector<std::string> elements{"a", "b", "c"};
  FieldMap map{{"f", "1"}, {"g", "2"}};
  // The heap releases whatever a successful call made.
  const std::vector<std::pair<const char*, std::function<void(const BlockHeap&)>>> results{
      {"string", [&](const BlockHeap& heap) { MarshalString("x", heap); }},
      {"list", [&](const BlockHeap& heap) { MarshalStringList(elements, heap); }},
      {"dictionary", [&](const BlockHeap& heap) { MarshalDictionary(map, heap); }},
      {"joined", [&](const BlockHeap& heap) { MarshalJoinedLines(elements, heap); }},
      {"built list",
       [&](const BlockHeap& heap) {
         StringListBuilder builder(heap);
         builder.Count(elements.size());
         for (const std::string& element : elements) builder.Element(element);
         builder.Take();
       }},
  };
  for (const auto& [name, make] : results) {
    FailingHeap counting(-1);
    make(counting.Heap());
    const int allocations = counting.Allocations();
    EXPECT_GT(allocations, 0);
    for (int failAt = 0; failAt < allocations; ++failAt) {
      SCOPED_TRACE(std::string(name) + ", allocation " + std::to_string(failAt) + " fails");
      FailingHeap failing(failAt);
      EXPECT_THROW(make(failing.Heap()), std::bad_alloc);
      EXPECT_TRUE(failing.Live().empty());
    }
  }
}

}  // namespace
