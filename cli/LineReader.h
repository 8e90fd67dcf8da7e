#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace tarvish::cli {

// Reads lines from a file descriptor it does not own. A line ends at LF, CR LF or a lone CR,
// so input saved with any of the three line ends works. A CR ends its line at once: the reader
// never waits to see whether an LF follows, it drops that LF when it arrives next instead.
class LineReader {
 public:
  explicit LineReader(int fd) noexcept : fd_(fd) {}

  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line without its end; nullopt once the input has ended and no text is left.
  // A last line without a line end is returned as it is. Input in non-blocking mode is waited
  // for. Throws std::system_error when the read fails.
  std::optional<std::string> ReadLine();

  // The next byte, nullopt at the end of input. With `oneAtATime` the reader takes at most one
  // byte from the file per read, so nothing past the current key leaves the file while the
  // terminal is switched for a hidden read.
  std::optional<char> ReadByte(bool oneAtATime = false);

  // True for a byte that ends a line (LF or CR). After a CR, an LF that comes next is dropped.
  bool EndsLine(char c) noexcept;

  // True when bytes that arrived are still waiting here, so the next ReadByte does not block.
  bool HasBuffered() const noexcept { return begin_ < end_; }

 private:
  bool Fill(std::size_t limit);

  int fd_;
  std::array<char, 4096> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool dropLf_ = false;
  // The end of input is final: a terminal's second ^D is not waited for.
  bool ended_ = false;
};

}  // namespace tarvish::cli
