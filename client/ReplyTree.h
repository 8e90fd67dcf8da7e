#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <tarvish/Reply.h>

#include "ReplyIndex.h"

namespace tarvish {

// What a tree of replies keeps: the bytes its values point into and its nodes, the elements of
// each array side by side. Immutable once built; the roots handed out share it. The nodes are
// made in raw memory, each in its place as the walk reaches it, and never destroyed: none of
// them holds a storage (only the roots handed out do), so their destructors would do nothing,
// and a tree of a million elements is freed in one step.
struct Reply::Storage {
  struct FreeNodes {
    void operator()(Reply* room) const noexcept { ::operator delete(room); }
  };
  // Room for `count` nodes, none made yet. Throws std::bad_alloc.
  static std::unique_ptr<Reply, FreeNodes> NodeRoom(std::size_t count) {
    return std::unique_ptr<Reply, FreeNodes>(
        static_cast<Reply*>(::operator new(std::max<std::size_t>(count, 1) * sizeof(Reply))));
  }

  std::string bytes;
  std::unique_ptr<Reply, FreeNodes> nodes;
};

// Makes Replies; the one place that writes their members.
struct ReplyTreeBuilder {
  // The `replies` trees of an exchange from the items the framer recorded whole
  // (ReplyFramer::Recording::kWholeTrees) over `bytes`, the exchange's bytes as they came, which
  // the trees take over. Throws ProtocolError for a reply that is no RESP value (an integer
  // outside 64 bits or not plainly written, a line with no known mark), and
  // ConnectionClosedError when the items end before the replies do (the stream ended, as it
  // may for QUIT, inside a reply); the caller closes the connection.
  static std::vector<Reply> Build(const ReplyItems& items, std::string bytes, std::size_t replies);
  // A Status reply holding `text`.
  static Reply Status(std::string_view text);
  // A deep copy of `from` into storage of its own.
  static Reply DeepCopy(const Reply& from);
  // Copies the members that say what a node is, not the storage.
  static void CopyNode(Reply& to, const Reply& from) noexcept;
  // Makes the node of a simple line (its mark included) at `at`; ProtocolError for a line that
  // is no RESP value.
  static void MakeLineNode(void* at, std::string_view line);
  // Makes a node with these members (and no storage) at `at`.
  static Reply* MakeNode(void* at, ReplyKind kind, std::int64_t integer, const char* bytes,
                         const Reply* elements, std::size_t size) noexcept;
};

}  // namespace tarvish
