#include "Marshal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace tarvish::native {
namespace {

void* Allocate(const BlockHeap& heap, std::size_t size) {
  void* block = heap.allocate(heap.context, size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

// The element count as the C structures carry it.
std::int32_t CountOf(std::size_t size) {
  if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw std::length_error("too many elements for a C result");
  }
  return static_cast<std::int32_t>(size);
}

}  // namespace

BlockHeap CHeap() noexcept {
  return {[](void*, std::size_t size) { return std::malloc(size); },
          [](void*, void* block) noexcept { std::free(block); }, nullptr};
}

namespace {

// Copies the text to `to`. Most result strings are a few bytes long: those are copied by two
// overlapping moves of a fixed size, which cost less than a call to memcpy.
void CopyText(char* to, std::string_view text) noexcept {
  const char* const from = text.data();
  const std::size_t n = text.size();
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

}  // namespace

char* MarshalString(std::string_view text, const BlockHeap& heap) {
  auto* block = static_cast<char*>(Allocate(heap, text.size() + 1));
  CopyText(block, text);
  block[text.size()] = '\0';
  return block;
}

StringListBuilder::~StringListBuilder() {
  for (std::size_t i = 0; i < made_; ++i) heap_.release(heap_.context, items_[i]);
  heap_.release(heap_.context, items_);
}

void StringListBuilder::Count(std::size_t count) {
  if (counted_) throw std::logic_error("the elements were counted already");
  CountOf(count);
  counted_ = true;
  if (count == 0) return;
  items_ = static_cast<char**>(Allocate(heap_, count * sizeof(char*)));
  count_ = count;
}

void StringListBuilder::Element(std::string_view element) {
  if (made_ == count_) throw std::logic_error("more elements than counted");
  items_[made_] = MarshalString(element, heap_);
  ++made_;
}

NativeStringList StringListBuilder::Take() {
  // Fewer elements than counted would be a list cut short with no word of it.
  if (made_ != count_) throw std::logic_error("fewer elements than counted");
  if (made_ == 0) return {nullptr, 0};  // the destructor releases an unused block
  const NativeStringList list{items_, static_cast<std::int32_t>(made_)};
  items_ = nullptr;
  count_ = 0;
  made_ = 0;
  return list;
}

NativeStringList MarshalStringList(std::span<const std::string> list, const BlockHeap& heap) {
  StringListBuilder builder(heap);
  builder.Count(list.size());
  for (const std::string& element : list) builder.Element(element);
  return builder.Take();
}

NativeDictionary MarshalDictionary(const FieldMap& map, const BlockHeap& heap) {
  if (map.empty()) return {nullptr, 0};
  const std::int32_t count = CountOf(map.size());
  auto* entries =
      static_cast<NativeKeyValuePair*>(Allocate(heap, map.size() * sizeof(NativeKeyValuePair)));
  std::size_t made = 0;
  char* key = nullptr;  // the key of the record being made, until its value exists too
  try {
    for (const auto& [name, value] : map) {
      key = MarshalString(name, heap);
      entries[made] = {key, MarshalString(value, heap)};
      key = nullptr;
      ++made;
    }
  } catch (...) {
    heap.release(heap.context, key);
    for (std::size_t i = 0; i < made; ++i) {
      heap.release(heap.context, entries[i].key);
      heap.release(heap.context, entries[i].value);
    }
    heap.release(heap.context, entries);
    throw;
  }
  return {entries, count};
}

char* MarshalJoinedLines(std::span<const std::string> list, const BlockHeap& heap) {
  if (list.empty()) return nullptr;
  std::size_t length = list.size() - 1;  // the line feeds between neighbours
  for (const std::string& element : list) length += element.size();
  auto* block = static_cast<char*>(Allocate(heap, length + 1));
  char* out = block;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) *out++ = '\n';
    std::memcpy(out, list[i].data(), list[i].size());
    out += list[i].size();
  }
  *out = '\0';
  return block;
}

}  // namespace tarvish::native
