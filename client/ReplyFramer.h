#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <tarvish/TarvishClient.h>

#include "ReplyIndex.h"

namespace tarvish {

// The count of a "$" or "*" header line, the text after the mark, as the framer reads it: "-1"
// (nil) or ASCII digits, nothing else. SplitReplies reads the counts of array headers by it too.
struct HeaderCount {
  bool valid = false;
  bool nil = false;
  std::uint64_t value = 0;  // saturates above any count that could be right
};
HeaderCount ReadHeaderCount(std::string_view text) noexcept;

// The bytes that one reply, and all the replies of one exchange, may take on the wire.
struct ReplyLimits {
  std::uint64_t reply = TarvishClient::kDefaultMaxReplyBytes;
  std::uint64_t exchange = TarvishClient::kDefaultMaxExchangeBytes;
};

// Tells where the replies of one exchange end in the bytes that have arrived so far. The server
// answers every line with one RESP reply, so an exchange that wrote n lines reads until n whole
// replies are there. A reply is
//   - a line that begins with '+', '-' or ':' (or with any other byte), up to its first CR LF:
//     lone LFs inside belong to the line;
//   - "$n" CR LF, then n bytes, then CR LF; "$-1" has no body;
//   - "*n" CR LF, then n replies of any of these forms; "*-1" and "*0" have none.
// The count of a "$" or "*" header is "-1" or ASCII digits, nothing else. Any other count
// (below -1, signed, blank, empty, not a number), or a bulk body not followed by CR LF cannot be
// right: the framer reports it instead of guessing where the reply ends or waiting for bytes
// that would never come. A count that would take its reply past the limit per reply, or the
// exchange past the limit per exchange, is too large, and so is (in the exact walk, see
// BeExact) a reply whose bytes pass the limit per reply.
//
// The walk is incremental: each call goes on where the previous one stopped, so many small
// reads cost no more than one large one. The framer holds a few counters and allocates nothing
// of its own; asked to, it records the items of the last expected reply as it frames them.
class ReplyFramer {
 public:
  using Limits = ReplyLimits;

  enum class State {
    kIncomplete,  // more bytes are needed
    kComplete,    // every expected reply is whole (bytes after them may follow)
    kImpossible,  // bytes that cannot be right, at FaultAt()
  };

  // What cannot be right, once kImpossible.
  enum class Fault {
    kNone,
    kHeader,    // a "$" or "*" header whose count is not allowed; FaultAt() is its first byte
    kBodyEnd,   // a bulk body not followed by CR LF; FaultAt() is where the CR LF should be
    kTooLarge,  // a reply or a count past a limit; FaultAt() is where its reply begins, and
                // OverExchange() tells which limit
  };

  // What the framer records in its items.
  enum class Recording : bool {
    // Of the last reply, the items that give a typed operation's result: its first item
    // whatever it is, and after it each bulk string, nil and '+' line (nested arrays included;
    // a '+' line as the text after its mark).
    kLastReplyElements,
    // Every item of every reply, as ReplyItem describes them: the trees of Command.
    kWholeTrees,
  };

  // Frames `replies` top-level replies (at least 1). With `items`, appends to it, in order, the
  // items that `recording` names; offsets are those of the bytes given to Advance. Items take 12
  // bytes each, and each stands for at least 2 bytes received (3 but for an empty line).
  explicit ReplyFramer(std::size_t replies, ReplyItems* items = nullptr,
                       Recording recording = Recording::kLastReplyElements,
                       Limits limits = {}) noexcept
      : topLeft_(replies),
        limits_(limits),
        items_(items),
        wholeTrees_(recording == Recording::kWholeTrees) {}

  // From now on every item is walked one by one and each reply's bytes are held to the limit
  // per reply. Until then the walks over runs of lines and items do not count the bytes of each
  // reply: the caller makes the walk exact before the bytes of the exchange pass that limit,
  // while no reply can have passed it.
  void BeExact() noexcept { exact_ = true; }

  // Where the reply that the walk is in (or begins next) begins.
  std::size_t CurrentReplyStart() const noexcept {
    return inner_ != 0 || bodyEnd_ != std::string_view::npos ? replyStart_ : pos_;
  }

  // Walks on over `bytes`: every byte of this exchange so far, the bytes of the earlier calls
  // at its start. Once kComplete or kImpossible, further calls give the same state. Throws
  // std::bad_alloc only, when the items cannot be recorded.
  State Advance(std::string_view bytes);

  // Offset of the first byte after the last expected reply (valid once kComplete).
  std::size_t End() const noexcept { return pos_; }

  // Offset at which the last expected reply begins, or npos while it has not begun.
  std::size_t LastReplyStart() const noexcept { return lastStart_; }

  Fault GetFault() const noexcept { return fault_; }
  std::size_t FaultAt() const noexcept { return faultAt_; }
  // With kTooLarge: true when the limit per exchange was passed, false for the one per reply.
  bool OverExchange() const noexcept { return overExchange_; }

 private:
  // Walks over a run of simple top-level replies (lines that begin with neither '$' nor '*'),
  // sixty-four bytes at a time: a batch of commands gets back mostly "+OK" and ":1". Stops
  // where an aggregate may begin and before the last expected reply, which the line-by-line
  // walk takes (it notes where the last reply begins).
  void SkipSimpleLines(std::string_view bytes) noexcept;

  // Takes the items inside an array one after the other in a tight loop while they are the
  // common ones, whole, and not near the end of the bytes: '+' and other simple lines, and bulk
  // strings with a plain count; runs of '+' lines and of bulk strings with a one-digit count in
  // loops of their own. Anything else (a nil, a nested header, a count that is long,
  // wrong or too large, a body not followed by CR LF, an item not all here) is left to the
  // general walk of Advance, which then reads it exactly as it reads every item, so the fast
  // walk never decides a fault or a count. Records the items as Advance does in `kTake`'s way.
  enum class Take { kNothing, kElements, kWholeTrees };
  template <Take kTake>
  void TakeArrayItems(std::string_view bytes);

  // Appends the item of `kind` over [begin, end) to items_.
  void Record(ReplyItem::Kind kind, std::size_t begin, std::size_t end);

  // Notes the fault and where it is; kImpossible from then on.
  State Impossible(Fault fault, std::size_t at) noexcept;
  // kTooLarge for the current reply.
  State TooLarge(bool overExchange) noexcept;

  std::size_t pos_ = 0;      // where the next item begins (may lie beyond the bytes, in a body)
  std::size_t scan_ = 0;     // where the search for the CR LF of the item at pos_ goes on
  std::uint64_t topLeft_;    // top-level replies not yet begun
  std::uint64_t inner_ = 0;  // items still to come inside the current top-level reply
  Limits limits_;
  std::size_t replyStart_ = 0;  // where the current top-level reply begins
  bool exact_ = false;
  bool overExchange_ = false;
  std::size_t lastStart_ = std::string_view::npos;
  // Where the CR LF after the bulk body that ends at pos_ must be, or npos.
  std::size_t bodyEnd_ = std::string_view::npos;
  Fault fault_ = Fault::kNone;
  std::size_t faultAt_ = 0;
  ReplyItems* items_;
  bool wholeTrees_;
};

}  // namespace tarvish
