#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvish::devserver {

// Collects the bytes received on one connection and hands out the complete lines in them.
// A line ends at LF; one CR right before the LF is dropped with it. A line, finished or not,
// may hold at most `maxLineLength` bytes (its line end not counted), so a peer that never
// sends LF cannot make the buffer grow without bound.
class LineFramer {
 public:
  static constexpr std::size_t kMaxLineLength = std::size_t{64} * 1024;

  enum class Status { Line, Incomplete, TooLong };
  struct Result {
    Status status;
    std::string_view line;  // valid until the next Append
  };

  explicit LineFramer(std::size_t maxLineLength = kMaxLineLength) : maxLineLength_(maxLineLength) {}

  void Append(std::string_view bytes);

  // The next complete line, or Incomplete when no LF has arrived yet for it, or TooLong when
  // it is over the limit (the framer then stays TooLong).
  Result Next();

  // The bytes received and not yet handed out.
  std::size_t Buffered() const { return buffer_.size() - consumed_; }

 private:
  std::size_t maxLineLength_;
  std::string buffer_;
  std::size_t consumed_ = 0;  // bytes at the front of buffer_ already handed out
  // Where the search for the next LF goes on: the bytes before it hold none, so a line that
  // arrives in many small reads is scanned once, not once per read.
  std::size_t searchFrom_ = 0;
};

}  // namespace tarvish::devserver
