#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include <tarvish.h>
#include <tarvish/FieldMap.h>
#include <tarvish/TarvishClient.h>

namespace tarvish::native {

// Where marshalled blocks come from. The C interface always uses the C heap (malloc/free),
// since its free functions give the blocks back with free(); the heap is a parameter so that
// every allocation of a result, and the release of what came before it, can be made to fail.
struct BlockHeap {
  void* (*allocate)(void* context, std::size_t size);
  void (*release)(void* context, void* block) noexcept;  // null is ignored
  void* context;
};

BlockHeap CHeap() noexcept;

// Each function builds a result for a C caller. A failed allocation throws std::bad_alloc after
// releasing every block already made for that result, so a caller either owns all of it or
// none of it.

// The text's bytes followed by one NUL byte.
char* MarshalString(std::string_view text, const BlockHeap& heap = CHeap());

// {NULL, 0} for no elements, otherwise one block of pointers to a result string each.
NativeStringList MarshalStringList(std::span<const std::string> list,
                                   const BlockHeap& heap = CHeap());

// Builds the list MarshalStringList makes from elements given one by one, as views (a client
// operation's ElementSink): the block of pointers is allocated once, when the count is known,
// and each element is copied once, into its own result string. Until Take(), the builder owns
// every block it made and releases them all when it goes (a failed allocation, or a failure of
// the operation that feeds it, leaves nothing behind).
class StringListBuilder final : public ElementSink {
 public:
  explicit StringListBuilder(const BlockHeap& heap = CHeap()) noexcept : heap_(heap) {}
  StringListBuilder(const StringListBuilder&) = delete;
  StringListBuilder& operator=(const StringListBuilder&) = delete;
  ~StringListBuilder() override;

  // Allocates the block of pointers (none for 0). Throws std::bad_alloc, std::length_error
  // for more elements than a C result can count, std::logic_error when called twice.
  void Count(std::size_t count) override;
  // Makes the next result string. Throws std::bad_alloc, std::logic_error past the count.
  void Element(std::string_view element) override;
  // The list made ({NULL, 0} for none); the caller owns it and the builder nothing any more.
  // Throws std::logic_error when fewer elements came than were counted.
  NativeStringList Take();

 private:
  BlockHeap heap_;
  char** items_ = nullptr;
  std::size_t count_ = 0;
  std::size_t made_ = 0;
  bool counted_ = false;
};

// {NULL, 0} for an empty map, otherwise one block of records in the map's order; each record
// owns a key and a value string.
NativeDictionary MarshalDictionary(const FieldMap& map, const BlockHeap& heap = CHeap());

// One result string: the elements joined by single line feeds (none after the last); NULL for no
// elements.
char* MarshalJoinedLines(std::span<const std::string> list, const BlockHeap& heap = CHeap());

}  // namespace tarvish::native
