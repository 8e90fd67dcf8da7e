/*
 * Copies, moves and reads the nodes of a reply tree. A root holds the tree's memory through
 * storage_, while elements merely point into it, so each copy or move must keep the pointers and
 * their storage together. CopyNode carries over a node's plain fields, and storage_ is handled
 * beside it.
 */
#include <tarvish/Reply.h>

#include <string>

#include <tarvish/Errors.h>

#include "ReplyTree.h"

namespace tarvish {
namespace {

[[noreturn]] void WrongKind(ReplyKind kind, const char* wanted) {
  throw UnexpectedReplyError("Reply is " + std::string(ReplyKindName(kind)) + ", not " + wanted);
}

}  // namespace

std::string_view ReplyKindName(ReplyKind kind) noexcept {
  switch (kind) {
    case ReplyKind::Status:
      return "Status";
    case ReplyKind::Error:
      return "Error";
    case ReplyKind::Integer:
      return "Integer";
    case ReplyKind::Bulk:
      return "Bulk";
    case ReplyKind::Nil:
      return "Nil";
    case ReplyKind::Array:
      return "Array";
    case ReplyKind::NilArray:
      return "NilArray";
  }
  // Reached only by a value that is none of the enumerators.
  return "?";
}

Reply::Reply(const Reply& other) {
  if (other.storage_ != nullptr) {
    // A root: its storage is immutable, so the copy shares it.
    ReplyTreeBuilder::CopyNode(*this, other);
    storage_ = other.storage_;
  } else if (other.bytes_ != nullptr || other.elements_ != nullptr) {
    // An element of a tree (or a reply copied from one): a tree of its own.
    *this = ReplyTreeBuilder::DeepCopy(other);
  } else {
    // Without storage or pointers the fields are the whole reply.
    ReplyTreeBuilder::CopyNode(*this, other);
  }
}

Reply& Reply::operator=(const Reply& other) {
  // The copy is complete before anything here changes, so a throw leaves this reply intact, and
  // `other` may be an element of this very tree.
  if (this != &other) *this = Reply(other);
  return *this;
}

Reply::Reply(Reply&& other) noexcept : storage_(std::move(other.storage_)) {
  ReplyTreeBuilder::CopyNode(*this, other);
  // Resets `other`, whose pointers would otherwise outlast its hold on the storage.
  ReplyTreeBuilder::CopyNode(other, Reply());
}

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    ReplyTreeBuilder::CopyNode(*this, other);
    storage_ = std::move(other.storage_);
    ReplyTreeBuilder::CopyNode(other, Reply());
  }
  return *this;
}

std::string_view Reply::Bytes() const {
  // An Error is readable here like a Status, but a Nil throws.
  if (kind_ != ReplyKind::Status && kind_ != ReplyKind::Error && kind_ != ReplyKind::Bulk) {
    WrongKind(kind_, "Status, Error or Bulk");
  }
  return {bytes_, size_};
}

std::int64_t Reply::Integer() const {
  if (kind_ != ReplyKind::Integer) WrongKind(kind_, "Integer");
  return integer_;
}

std::span<const Reply> Reply::Elements() const {
  if (kind_ != ReplyKind::Array) WrongKind(kind_, "Array");
  // An empty array gives an empty span; a NilArray has thrown above.
  return {elements_, size_};
}

}  // namespace tarvish
