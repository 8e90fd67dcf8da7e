/*
 * Turns a byte stream from a file descriptor into commands, each a list of words. The first byte
 * of the input decides once for the whole stream: '*' means RESP arrays of bulk strings, anything
 * else means text lines split into words. Both parsers draw on one shared buffer through Byte, and
 * also move its read position directly to put a byte back or copy a run. Malformed RESP throws and
 * names the command's number, while a clean end returns false.
 */
#include "PipeInput.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <system_error>

#include "SplitCommandLine.h"

namespace tarvish::cli {
namespace {

// The longest header line of RESP input ("*" or "$" and a count) taken: far more than any count.
constexpr std::size_t kMaxHeader = 32;
// A bulk string of the input may hold up to this many bytes, as a server takes.
constexpr std::int64_t kMaxBulk = std::int64_t{512} * 1024 * 1024;
// Words of one command, at most.
constexpr std::int64_t kMaxWords = std::int64_t{1024} * 1024;

// A count after a header's mark: digits only, at most `limit`; -1 otherwise.
std::int64_t CountOf(const std::string& header, std::int64_t limit) noexcept {
  if (header.size() < 2) return -1;
  std::int64_t count = 0;
  for (std::size_t i = 1; i < header.size(); ++i) {
    const char c = header[i];
    if (c < '0' || c > '9') return -1;
    count = count * 10 + (c - '0');
    // Checked after each digit, so count never exceeds the limit before the next multiplication
    // and cannot overflow, however many digits follow.
    if (count > limit) return -1;
  }
  return count;
}

}  // namespace

std::optional<char> PipeInput::Byte() {
  if (begin_ == end_) {
    if (ended_) return std::nullopt;
    ssize_t got = 0;
    do {
      got = ::read(fd_, buffer_.data(), buffer_.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) throw std::system_error(errno, std::generic_category(), "Reading input");
    if (got == 0) {
      ended_ = true;
      return std::nullopt;
    }
    begin_ = 0;
    end_ = static_cast<std::size_t>(got);
  }
  return buffer_[begin_++];
}

void PipeInput::Refuse(const std::string& what) const {
  throw std::runtime_error("Input command " + std::to_string(count_ + 1) + " is no RESP array " +
                           "of bulk strings: " + what);
}

std::string PipeInput::HeaderLine() {
  std::string header;
  while (true) {
    const std::optional<char> c = Byte();
    if (!c) Refuse("the input ends inside it");
    if (*c == '\r') {
      // At the end of input Byte gives nullopt, which also differs from LF, so a header cut off
      // after its CR is refused here.
      if (Byte() != '\n') Refuse("a header line ends without CR LF");
      return header;
    }
    if (header.size() == kMaxHeader) Refuse("a header line is too long");
    header.push_back(*c);
  }
}

bool PipeInput::NextArray(std::vector<std::string>& words) {
  const std::optional<char> mark = Byte();
  // Only here, before an array's first byte, may RESP input end; an end anywhere later is refused.
  if (!mark) return false;
  std::string header = HeaderLine();
  header.insert(header.begin(), *mark);
  const std::int64_t count = header[0] == '*' ? CountOf(header, kMaxWords) : -1;
  if (count < 1) Refuse("\"" + header + "\" is no header of an array of 1 or more elements");
  words.resize(static_cast<std::size_t>(count));
  for (std::string& word : words) {
    const std::string bulk = HeaderLine();
    const std::int64_t length = bulk.starts_with('$') ? CountOf(bulk, kMaxBulk) : -1;
    if (length < 0) Refuse("\"" + bulk + "\" is no header of a bulk string");
    word.clear();
    word.reserve(static_cast<std::size_t>(length));
    // The body is copied a buffer at a time.
    for (auto left = static_cast<std::size_t>(length); left > 0;) {
      const std::optional<char> c = Byte();
      if (!c) Refuse("the input ends inside it");
      word.push_back(*c);
      // Byte has taken one byte and refilled the buffer if needed; the run takes what else is
      // there, but never past the body. With left 10 and 4 bytes still buffered, run is 4 and left
      // becomes 5.
      const std::size_t run = std::min(left - 1, end_ - begin_);
      word.append(buffer_.data() + begin_, run);
      begin_ += run;
      left -= run + 1;
    }
    // The length alone delimits the body, so it may itself contain CR LF.
    for (const char end : {'\r', '\n'}) {
      const std::optional<char> c = Byte();
      if (!c) Refuse("the input ends inside it");
      if (*c != end) Refuse("a bulk string is not followed by CR LF");
    }
  }
  return true;
}

bool PipeInput::NextLine(std::vector<std::string>& words) {
  while (true) {
    line_.clear();
    std::optional<char> c;
    while ((c = Byte()) && *c != '\n' && *c != '\r') line_.push_back(*c);
    // A CR LF is one line end.
    if (c == '\r' && begin_ == end_ && !ended_) {
      // The CR was the buffer's last byte, so the next one must be read to see whether it is LF.
      // Any other byte starts the next line and is put back, which works because Byte has just
      // advanced begin_ past it.
      if (const std::optional<char> next = Byte(); next && *next != '\n') --begin_;
    } else if (c == '\r' && begin_ < end_ && buffer_[begin_] == '\n') {
      ++begin_;
    }
    // A last line without a line end still counts; lines that yield no words are skipped.
    if (!c && line_.empty()) return false;
    words = SplitCommandLine(line_);
    if (!words.empty()) return true;
  }
}

bool PipeInput::Next(std::vector<std::string>& words) {
  if (!started_) {
    const std::optional<char> first = Byte();
    if (!first) return false;
    // The byte is only peeked at: the chosen parser must see it again.
    --begin_;
    started_ = true;
    resp_ = *first == '*';
  }
  const bool more = resp_ ? NextArray(words) : NextLine(words);
  // Counts delivered commands only, so Refuse adds 1: after two good commands it names command 3.
  if (more) ++count_;
  return more;
}

}  // namespace tarvish::cli
