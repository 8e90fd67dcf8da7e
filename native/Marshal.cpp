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

char* MarshalString(std::string_view text, const BlockHeap& heap) {
  auto* block = static_cast<char*>(Allocate(heap, text.size() + 1));
  if (!text.empty()) std::memcpy(block, text.data(), text.size());
  block[text.size()] = '\0';
  return block;
}

NativeStringList MarshalStringList(std::span<const std::string> list, const BlockHeap& heap) {
  if (list.empty()) return {nullptr, 0};
  const std::int32_t count = CountOf(list.size());
  auto* items = static_cast<char**>(Allocate(heap, list.size() * sizeof(char*)));
  std::size_t made = 0;
  try {
    for (; made < list.size(); ++made) items[made] = MarshalString(list[made], heap);
  } catch (...) {
    for (std::size_t i = 0; i < made; ++i) heap.release(heap.context, items[i]);
    heap.release(heap.context, items);
    throw;
  }
  return {items, count};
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
