#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvish::devserver {

// Collects the bytes received on one connection and hands out the requests in them, in either
// of the two forms a client may send:
//  - an inline line, which ends at LF; one CR right before the LF is dropped with it. A line,
//    finished or not, may hold at most `maxLineLength` bytes (its line end not counted), so a
//    peer that never sends LF cannot make the buffer grow without bound;
//  - an array, which begins with '*': "*N", then N words, each "$len" and len bytes of any
//    value followed by CR LF (the header lines end as inline lines do). N and len are plain
//    ASCII digits, N at most kMaxWords, len at most kMaxWordBytes.
class LineFramer {
 public:
  static constexpr std::size_t kMaxLineLength = std::size_t{64} * 1024;
  static constexpr std::size_t kMaxWords = std::size_t{1024} * 1024;
  static constexpr std::size_t kMaxWordBytes = std::size_t{512} * 1024 * 1024;

  enum class Status {
    Line,        // an inline line
    Words,       // the words of an array (none for "*0")
    Incomplete,  // the request has not arrived whole yet
    TooLong,     // an inline line over the limit
    Malformed,   // an array whose framing is wrong: the error reply's text is in `line`
  };
  struct Result {
    Status status;
    std::string_view line;               // valid until the next Append or Next
    std::span<const std::string> words;  // valid until the next Next
  };

  explicit LineFramer(std::size_t maxLineLength = kMaxLineLength) : maxLineLength_(maxLineLength) {}

  void Append(std::string_view bytes);

  // The next complete request, or Incomplete when it has not arrived whole yet. After TooLong
  // or Malformed the framer gives that again and hands out nothing more: the connection is to
  // be closed.
  Result Next();

  // The bytes received and not yet handed out.
  std::size_t Buffered() const { return buffer_.size() - consumed_; }

 private:
  // The next line at the front of what is unread, as Next hands out an inline line.
  Result NextLine();
  // Goes on with the array being read; its header "*N" has been read.
  Result NextArrayPart();
  Result Refuse(Status status, std::string_view error);

  std::size_t maxLineLength_;
  std::string buffer_;
  std::size_t consumed_ = 0;  // bytes at the front of buffer_ already handed out
  // Where the search for the next LF goes on: the bytes before it hold none, so a line that
  // arrives in many small reads is scanned once, not once per read.
  std::size_t searchFrom_ = 0;

  // The array being read: how many words it has, those read so far, and of the word being
  // read how many bytes are still to come (its body goes straight into the word as it
  // arrives, so that a large value is held once).
  bool inArray_ = false;
  std::size_t arrayWords_ = 0;
  std::vector<std::string> words_;
  bool inBody_ = false;
  std::size_t bodyLeft_ = 0;
  // TooLong or Malformed once a request was refused, for good.
  Status refused_ = Status::Incomplete;
  std::string error_;
};

}  // namespace tarvish::devserver
