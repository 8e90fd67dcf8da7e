/*
 * Reads the whole file into memory at construction, then only writes through the same descriptor,
 * either adding one line or replacing the content. Both go through one loop that finishes partial
 * writes. A failed open, read or write is thrown with errno and the path.
 */
#include "HistoryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace tarvish::cli {
namespace {

[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

HistoryFile::HistoryFile(std::string path) : path_(std::move(path)) {
  const std::string named = "History file " + path_;
  // O_APPEND: every entry goes to the end, also when another console appends to the same file.
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd_ < 0) ThrowErrno(named);
  // The destructor does not run for a constructor that throws, so the handler below closes the
  // descriptor.
  try {
    struct stat status {};
    // Asks the open descriptor, not the path, so the checks hold for the very file read below.
    if (::fstat(fd_, &status) != 0) ThrowErrno(named);
    if (!S_ISREG(status.st_mode)) throw std::runtime_error(named + " is not a regular file");
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
      throw std::runtime_error(named + " may be read or written by other users (mode " +
                               ModeText(status.st_mode) + "); make it 0600 to use it");
    }
    std::string text;
    char buffer[4096];
    while (true) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        ThrowErrno(named);
      }
      text.append(buffer, static_cast<std::size_t>(n));
    }
    // "a\r\n\nb" loads as "a" and "b": the CR is cut, the empty line skipped, and the missing last
    // LF counts as present.
    std::size_t begin = 0;
    while (begin < text.size()) {
      std::size_t end = text.find('\n', begin);
      if (end == std::string::npos) end = text.size();
      // A file saved with CR LF line ends reads the same.
      std::size_t last = end;
      if (last > begin && text[last - 1] == '\r') --last;
      if (last > begin) loaded_.emplace_back(text, begin, last - begin);
      begin = end + 1;
    }
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

HistoryFile::~HistoryFile() {
  ::close(fd_);
}

bool HistoryFile::CanHold(std::string_view line) noexcept {
  return line.find_first_of("\r\n") == std::string_view::npos;
}

void HistoryFile::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("History file " + path_);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void HistoryFile::Append(std::string_view line) {
  // Line and LF are joined first so that one write can carry both, leaving no gap for another
  // console's entry.
  std::string entry(line);
  entry.push_back('\n');
  WriteAll(entry);
}

void HistoryFile::Rewrite(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!CanHold(line)) continue;
    text += line;
    text.push_back('\n');
  }
  // No seek is needed after this: O_APPEND puts the next write at the new end, offset 0, although
  // reading moved the file position.
  if (::ftruncate(fd_, 0) != 0) ThrowErrno("History file " + path_);
  WriteAll(text);
}

}  // namespace tarvish::cli
