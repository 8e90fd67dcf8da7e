#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tarvish::cli {

// The commands of --pipe from a file descriptor it does not own, one at a time as words. When the
// input starts with '*' it is RESP: every command is an array of bulk strings ("*2\r\n$4\r\nPING
// ..."), whose bytes are taken exactly. Otherwise it is lines, split into words as the lines of
// standard input in command mode are (a line ends at LF, CR LF or a lone CR; SplitCommandLine);
// lines without words are skipped.
class PipeInput {
 public:
  explicit PipeInput(int fd) noexcept : fd_(fd) {}
  PipeInput(const PipeInput&) = delete;
  PipeInput& operator=(const PipeInput&) = delete;

  // The next command's words into `words` (replaced); false at the end of the input. Throws
  // std::system_error when a read fails and std::runtime_error, naming the command's number
  // from 1, for RESP input that is no array of bulk strings or ends inside one.
  bool Next(std::vector<std::string>& words);

 private:
  std::optional<char> Byte();
  // Up to the next CR LF of RESP input, without it.
  std::string HeaderLine();
  bool NextLine(std::vector<std::string>& words);
  bool NextArray(std::vector<std::string>& words);
  [[noreturn]] void Refuse(const std::string& what) const;

  int fd_;
  std::array<char, 65536> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
  bool started_ = false;
  bool resp_ = false;
  // The commands read so far, for messages.
  std::size_t count_ = 0;
  std::string line_;
};

}  // namespace tarvish::cli
