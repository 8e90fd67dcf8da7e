#include "ReplyMarshal.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

namespace tarvish::native {
namespace {

int32_t KindCode(ReplyKind kind) noexcept {
  switch (kind) {
    case ReplyKind::Status:
      return TARVISH_REPLY_STATUS;
    case ReplyKind::Error:
      return TARVISH_REPLY_ERROR;
    case ReplyKind::Integer:
      return TARVISH_REPLY_INTEGER;
    case ReplyKind::Bulk:
      return TARVISH_REPLY_BULK;
    case ReplyKind::Nil:
      return TARVISH_REPLY_NIL;
    case ReplyKind::Array:
      return TARVISH_REPLY_ARRAY;
    case ReplyKind::NilArray:
      return TARVISH_REPLY_NIL_ARRAY;
  }
  return TARVISH_REPLY_NIL;
}

bool HasBytes(ReplyKind kind) noexcept {
  return kind == ReplyKind::Status || kind == ReplyKind::Error || kind == ReplyKind::Bulk;
}

// The elements of `replies` as the C tree's root sees them: a batch's replies, or the one
// reply's own elements. `root` null: the root is a batch array (its count is replies.size()).
struct Sizes {
  std::size_t nodes = 0;
  std::size_t pointers = 0;
  std::size_t bytes = 0;
};

void Count(const Reply& reply, Sizes& sizes, std::vector<const Reply*>& todo) {
  todo.assign(1, &reply);
  while (!todo.empty()) {
    const Reply* const node = todo.back();
    todo.pop_back();
    ++sizes.nodes;
    if (HasBytes(node->Kind())) sizes.bytes += node->Bytes().size() + 1;
    if (node->Kind() == ReplyKind::Array) {
      const auto elements = node->Elements();
      sizes.pointers += elements.size();
      for (const Reply& element : elements) todo.push_back(&element);
    }
  }
}

// Lays the trees out in one block: the nodes breadth first, then the pointer arrays, then the
// bytes. `batch`: the root is an array of `replies`, made here; otherwise the one reply is it.
NativeReply* Lay(std::span<const Reply> replies, bool batch) {
  Sizes sizes;
  std::vector<const Reply*> todo;
  for (const Reply& reply : replies) Count(reply, sizes, todo);
  if (batch) {
    ++sizes.nodes;
    sizes.pointers += replies.size();
  }
  const std::size_t nodeBytes = sizes.nodes * sizeof(NativeReply);
  const std::size_t pointerBytes = sizes.pointers * sizeof(NativeReply*);
  void* const block = std::malloc(std::max<std::size_t>(nodeBytes + pointerBytes + sizes.bytes, 1));
  if (block == nullptr) throw std::bad_alloc();
  auto* const nodes = static_cast<NativeReply*>(block);
  auto** pointers = reinterpret_cast<NativeReply**>(static_cast<char*>(block) + nodeBytes);
  char* bytes = static_cast<char*>(block) + nodeBytes + pointerBytes;

  // The source of each node, in the order the nodes are laid (null: the batch's root).
  std::vector<const Reply*> sources;
  sources.reserve(sizes.nodes);
  if (batch)
    sources.push_back(nullptr);
  else
    sources.push_back(replies.data());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    NativeReply& node = nodes[i];
    node = NativeReply{TARVISH_REPLY_NIL, 0, nullptr, 0, 0, nullptr};
    const Reply* const source = sources[i];
    std::span<const Reply> elements = replies;
    if (source == nullptr) {
      node.kind = TARVISH_REPLY_ARRAY;
    } else {
      node.kind = KindCode(source->Kind());
      if (source->Kind() == ReplyKind::Integer) node.integer = source->Integer();
      if (HasBytes(source->Kind())) {
        const std::string_view value = source->Bytes();
        std::copy(value.begin(), value.end(), bytes);
        bytes[value.size()] = '\0';
        node.bytes = bytes;
        node.length = value.size();
        bytes += value.size() + 1;
      }
      elements = source->Kind() == ReplyKind::Array ? source->Elements() : std::span<const Reply>();
    }
    if (node.kind != TARVISH_REPLY_ARRAY || elements.empty()) continue;
    node.count = elements.size();
    node.elements = pointers;
    for (const Reply& element : elements) {
      *pointers++ = &nodes[sources.size()];
      sources.push_back(&element);
    }
  }
  return nodes;
}

}  // namespace

NativeReply* MarshalReply(const Reply& reply) {
  return Lay(std::span<const Reply>(&reply, 1), false);
}

NativeReply* MarshalReplies(std::span<const Reply> replies) {
  return Lay(replies, true);
}

}  // namespace tarvish::native
