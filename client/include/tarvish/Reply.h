#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include <tarvish/Export.h>

namespace tarvish {

// The form of one RESP reply.
enum class ReplyKind : std::uint8_t {
  Status,    // a '+' line: Bytes() is its text after the mark
  Error,     // a '-' line: Bytes() is its text after the mark
  Integer,   // a ':' line: Integer() is its value
  Bulk,      // "$n": Bytes() is its n bytes
  Nil,       // "$-1"
  Array,     // "*n": Elements() are its n replies, each of any kind
  NilArray,  // "*-1"
};

// One reply of the server as it came, byte for byte: a value type that owns its bytes (no UTF-8
// rule applies; a bulk string may hold CR, LF, NUL and any byte). The elements of an array are
// Replies too, nested as deep as the server nested them. Copying a Reply copies what it holds
// (a reply taken from a client is shared, being immutable, until the last copy goes); moving
// one keeps every view into it valid. Made by TarvishClient::Command and
// TarvishClient::ProcessCommandQueueReplies from the client's one walk over the bytes.
//
//   const Reply reply = client.Command({"HGETALL", "user:1"});
//   for (const Reply& element : reply.Elements()) std::cout << element.Bytes() << '\n';
class TARVISH_CLIENT_API Reply {
 public:
  // A Nil reply.
  Reply() noexcept = default;
  Reply(const Reply& other);
  Reply& operator=(const Reply& other);
  // The reply moved from is Nil afterwards.
  Reply(Reply&& other) noexcept;
  Reply& operator=(Reply&& other) noexcept;
  ~Reply() = default;

  ReplyKind Kind() const noexcept { return kind_; }

  // The bytes of a Status, Error or Bulk reply exactly as they came (a line without its mark
  // and its CR LF; a bulk string's body), valid while this Reply lives. UnexpectedReplyError
  // for any other kind.
  std::string_view Bytes() const;
  // The value of an Integer reply. UnexpectedReplyError for any other kind.
  std::int64_t Integer() const;
  // The elements of an Array reply, in order (empty for "*0"), valid while this Reply lives.
  // UnexpectedReplyError for any other kind, a NilArray included.
  std::span<const Reply> Elements() const;

  // The tree's storage: its bytes and its nodes, shared by the replies of one exchange.
  struct Storage;

 private:
  friend struct ReplyTreeBuilder;
  Reply(ReplyKind kind, std::int64_t integer, const char* bytes, const Reply* elements,
        std::size_t size) noexcept
      : kind_(kind), integer_(integer), bytes_(bytes), elements_(elements), size_(size) {}

  ReplyKind kind_ = ReplyKind::Nil;
  std::int64_t integer_ = 0;
  const char* bytes_ = nullptr;  // Status, Error, Bulk
  const Reply* elements_ = nullptr;
  std::size_t size_ = 0;  // of bytes_, or the count of elements_
  // Set on a reply that was handed out whole (a root); its elements hold none and point into it.
  std::shared_ptr<const Storage> storage_;
};

// Shown for a kind in messages: "Status", "Error", ... "NilArray".
TARVISH_CLIENT_API std::string_view ReplyKindName(ReplyKind kind) noexcept;

}  // namespace tarvish
