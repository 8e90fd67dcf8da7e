#include "LineReader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tarvish::cli {

bool LineReader::Fill(std::size_t limit) {
  if (ended_) return false;
  while (true) {
    const ssize_t n = ::read(fd_, buffer_.data(), limit);
    if (n > 0) {
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
      return true;
    }
    if (n == 0) {
      ended_ = true;
      return false;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Non-blocking mode belongs to the open file, which the console may share with others
      // (a pipe, a terminal): it is left as it is, and the input waited for here.
      pollfd waiting{fd_, POLLIN, 0};
      if (::poll(&waiting, 1, -1) >= 0 || errno == EINTR) continue;
    }
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "Reading input");
  }
}

std::optional<char> LineReader::ReadByte(bool oneAtATime) {
  while (true) {
    if (begin_ == end_ && !Fill(oneAtATime ? 1 : buffer_.size())) return std::nullopt;
    const char c = buffer_[begin_++];
    // With "a\r\nb" the LF is skipped here, so no empty line appears between "a" and "b".
    if (dropLf_) {
      dropLf_ = false;
      if (c == '\n') continue;
    }
    return c;
  }
}

bool LineReader::EndsLine(char c) noexcept {
  if (c == '\r') dropLf_ = true;
  return c == '\n' || c == '\r';
}

std::optional<std::string> LineReader::ReadLine() {
  std::string line;
  std::optional<char> c = ReadByte();
  if (!c) return std::nullopt;
  for (; c; c = ReadByte()) {
    if (EndsLine(*c)) break;
    line.push_back(*c);
  }
  return line;
}

}  // namespace tarvish::cli
