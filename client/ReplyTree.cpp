#include "ReplyTree.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include <tarvish/Errors.h>

#include "IntegerText.h"
#include "ReplyRules.h"

namespace tarvish {
namespace {

// The stream ended inside a reply (which only QUIT takes as an answer).
[[noreturn]] void CutShort(std::size_t size) {
  throw ConnectionClosedError("Server closed the connection; the reply was cut after " +
                              std::to_string(size) + " bytes");
}

// The array whose elements are being filled: the next one, and how many are left.
struct OpenArray {
  Reply* next;
  std::size_t left;
};

}  // namespace

void ReplyTreeBuilder::MakeLineNode(void* at, std::string_view line) {
  const char mark = line.empty() ? '\0' : line.front();
  if (mark == '+' || mark == '-') {
    MakeNode(at, mark == '+' ? ReplyKind::Status : ReplyKind::Error, 0, line.data() + 1, nullptr,
             line.size() - 1);
    return;
  }
  if (mark == ':') {
    const std::optional<std::int64_t> value = ParseRespInteger(line.substr(1));
    if (!value) {
      throw ProtocolError("Integer reply \"" + ShownLineStart(line) +
                          "\" from server is not a 64-bit integer; connection closed");
    }
    MakeNode(at, ReplyKind::Integer, *value, nullptr, nullptr, 0);
    return;
  }
  throw ProtocolError("Reply \"" + ShownLineStart(line) +
                      "\" from server has no known form; connection closed");
}

void ReplyTreeBuilder::CopyNode(Reply& to, const Reply& from) noexcept {
  to.kind_ = from.kind_;
  to.integer_ = from.integer_;
  to.bytes_ = from.bytes_;
  to.elements_ = from.elements_;
  to.size_ = from.size_;
}

Reply* ReplyTreeBuilder::MakeNode(void* at, ReplyKind kind, std::int64_t integer, const char* bytes,
                                  const Reply* elements, std::size_t size) noexcept {
  return new (at) Reply(kind, integer, bytes, elements, size);
}

std::vector<Reply> ReplyTreeBuilder::Build(const ReplyItems& items, std::string bytes,
                                           std::size_t replies) {
  if (replies == 0) return {};
  auto storage = std::make_shared<Reply::Storage>();
  storage->bytes = std::move(bytes);
  // One node per item: the roots first, then the elements of each array side by side, in
  // the order in which their headers come.
  const std::size_t count = std::max(items.size(), replies);
  storage->nodes = Reply::Storage::NodeRoom(count);
  Reply* const nodes = storage->nodes.get();
  const char* const data = storage->bytes.data();
  const std::size_t size = storage->bytes.size();
  // The items lie in the order of their bytes: when the last lies within them, all do (a cut
  // reply may have recorded a bulk header whose body never came).
  if (!items.empty() && items.end()[-1].kind != ReplyItem::Kind::kArray &&
      std::size_t{items.end()[-1].begin} + items.end()[-1].length > size) {
    CutShort(size);
  }
  std::size_t taken = replies;  // nodes given out so far
  // The arrays being filled, the innermost last; the one being filled is kept apart.
  std::vector<OpenArray> outer;
  OpenArray open{nodes, replies};
  const ReplyItem* item = items.begin();
  const ReplyItem* const stop = items.end();
  for (; item != stop; ++item) {
    Reply* const at = open.next++;
    const ReplyItem::Kind kind = item->kind;
    if (kind == ReplyItem::Kind::kPlus || kind == ReplyItem::Kind::kBulk) [[likely]] {
      // The elements of most arrays: no check but the count of the array.
      MakeNode(at, kind == ReplyItem::Kind::kPlus ? ReplyKind::Status : ReplyKind::Bulk, 0,
               data + item->begin, nullptr, item->length);
    } else if (kind == ReplyItem::Kind::kArray) {
      if (item->length > count - taken) CutShort(size);
      MakeNode(at, ReplyKind::Array, 0, nullptr, item->length != 0 ? nodes + taken : nullptr,
               item->length);
      if (item->length != 0) {
        if (--open.left != 0) outer.push_back(open);
        open = {nodes + taken, item->length};
        taken += item->length;
        continue;
      }
    } else if (kind == ReplyItem::Kind::kLine) {
      MakeLineNode(at, std::string_view(data + item->begin, item->length));
    } else {
      MakeNode(at, kind == ReplyItem::Kind::kNil ? ReplyKind::Nil : ReplyKind::NilArray, 0, nullptr,
               nullptr, 0);
    }
    if (--open.left == 0) [[unlikely]] {
      if (outer.empty()) break;
      open = outer.back();
      outer.pop_back();
    }
  }
  // The stream ended inside a reply (which only QUIT takes as an answer): items are missing.
  if (item == stop || open.left != 0 || !outer.empty()) CutShort(size);
  std::vector<Reply> roots;
  roots.reserve(replies);
  for (std::size_t i = 0; i < replies; ++i) {
    roots.emplace_back();
    CopyNode(roots.back(), nodes[i]);
    roots.back().storage_ = storage;
  }
  return roots;
}

Reply ReplyTreeBuilder::Status(std::string_view text) {
  auto storage = std::make_shared<Reply::Storage>();
  storage->bytes.assign(text);
  Reply reply;
  reply.kind_ = ReplyKind::Status;
  reply.bytes_ = storage->bytes.data();
  reply.size_ = storage->bytes.size();
  reply.storage_ = std::move(storage);
  return reply;
}

Reply ReplyTreeBuilder::DeepCopy(const Reply& from) {
  // The nodes and bytes of the subtree, counted without recursion (trees may nest deep).
  std::size_t nodeCount = 0;
  std::size_t byteCount = 0;
  std::vector<const Reply*> todo{&from};
  while (!todo.empty()) {
    const Reply* const node = todo.back();
    todo.pop_back();
    ++nodeCount;
    if (node->bytes_ != nullptr) byteCount += node->size_;
    if (node->elements_ != nullptr) {
      for (std::size_t i = 0; i < node->size_; ++i) todo.push_back(node->elements_ + i);
    }
  }
  auto storage = std::make_shared<Reply::Storage>();
  storage->bytes.resize(byteCount);
  storage->nodes = Reply::Storage::NodeRoom(nodeCount);
  Reply* const nodes = storage->nodes.get();
  // Breadth first: each node copied points at its originals until its turn, when its bytes
  // and its elements move into the new storage.
  MakeNode(nodes, from.kind_, from.integer_, from.bytes_, from.elements_, from.size_);
  std::size_t filled = 1;
  std::size_t byteAt = 0;
  for (std::size_t i = 0; i < filled; ++i) {
    Reply& node = nodes[i];
    if (node.bytes_ != nullptr) {
      std::copy_n(node.bytes_, node.size_, storage->bytes.data() + byteAt);
      node.bytes_ = storage->bytes.data() + byteAt;
      byteAt += node.size_;
    }
    if (node.elements_ != nullptr) {
      const Reply* const originals = node.elements_;
      node.elements_ = nodes + filled;
      for (std::size_t k = 0; k < node.size_; ++k) {
        const Reply& original = originals[k];
        MakeNode(nodes + filled + k, original.kind_, original.integer_, original.bytes_,
                 original.elements_, original.size_);
      }
      filled += node.size_;
    }
  }
  Reply copy;
  CopyNode(copy, nodes[0]);
  copy.storage_ = std::move(storage);
  return copy;
}

}  // namespace tarvish
