#include "HistoryFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace tarvish::cli {
namespace {

// Owns one open descriptor and closes it.
class Descriptor {
 public:
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&&) = delete;
  int Get() const noexcept { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "something else";
}

// Refuses what no one but the effective user may have made or may read: anything but a regular
// file of that user's own, with one link and no access for group or others.
void CheckOpened(int fd, const std::string& named) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) ThrowErrno(named);
  if (!S_ISREG(status.st_mode)) {
    throw std::runtime_error(named + " is " + KindOf(status.st_mode) + ", not a regular file");
  }
  if (status.st_uid != ::geteuid()) {
    throw std::runtime_error(named + " belongs to another user (uid " +
                             std::to_string(status.st_uid) + "); only a file of your own is used");
  }
  if (status.st_nlink != 1) {
    throw std::runtime_error(named + " has " + std::to_string(status.st_nlink) +
                             " links (a hard link); only a file with one link is used");
  }
  if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    throw std::runtime_error(named + " may be read or written by other users (mode " +
                             ModeText(status.st_mode) + "); make it 0600 to use it");
  }
}

// Opens the path for `access` without following a link in its last component and without
// waiting (on a FIFO), creating it with mode 0600 when it does not exist, and checks it.
Descriptor OpenChecked(const std::string& path, const std::string& named, int access) {
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  for (int attempt = 0;; ++attempt) {
    int fd = ::open(path.c_str(), access | kFlags);
    if (fd < 0 && errno == ENOENT) {
      fd = ::open(path.c_str(), access | kFlags | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
      // Another console made it in between: what it made is opened and checked.
      if (fd < 0 && errno == EEXIST && attempt < 3) continue;
    }
    if (fd < 0) {
      if (errno == ELOOP) {
        throw std::runtime_error(named + " is a symbolic link; give the path of the file itself");
      }
      ThrowErrno(named);
    }
    Descriptor file(fd);
    CheckOpened(file.Get(), named);
    return file;
  }
}

// Holds an exclusive flock on "<path>.lock" while it lives, so that one console at a time
// reads, appends or rewrites the file.
class FileLock {
 public:
  explicit FileLock(const std::string& path)
      : lock_(OpenChecked(path + ".lock", "History lock file " + path + ".lock", O_RDWR)) {
    while (::flock(lock_.Get(), LOCK_EX) != 0) {
      if (errno != EINTR) ThrowErrno("History lock file " + path + ".lock");
    }
  }

 private:
  Descriptor lock_;
};

std::string ReadAll(int fd, const std::string& named) {
  std::string text;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return text;
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(named);
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

void WriteAll(int fd, std::string_view bytes, const std::string& named) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(named);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The lines of the file's text; a CR before the LF is no part of a line (a file saved with CR LF
// line ends reads the same), and empty lines are left out.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    std::size_t last = end;
    if (last > begin && text[last - 1] == '\r') --last;
    if (last > begin) lines.emplace_back(text.substr(begin, last - begin));
    begin = end + 1;
  }
  return lines;
}

// Makes the file hold exactly the lines (those it can hold), in a new file of the same folder
// renamed over it, so that a reader sees the old file or the new one, whole. The caller holds
// the lock.
void Replace(const std::string& path, const std::string& named,
             const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!HistoryFile::CanHold(line)) continue;
    text += line;
    text.push_back('\n');
  }
  // mkostemp makes the file with O_EXCL and mode 0600 under a name no one can foresee.
  std::string fresh = path + ".XXXXXX";
  const int fd = ::mkostemp(fresh.data(), O_CLOEXEC);
  if (fd < 0) ThrowErrno(named + ": new file in its folder");
  try {
    const Descriptor file(fd);
    WriteAll(file.Get(), text, named);
    if (::fsync(file.Get()) != 0) ThrowErrno(named);
    if (::rename(fresh.c_str(), path.c_str()) != 0) ThrowErrno(named);
  } catch (...) {
    ::unlink(fresh.c_str());
    throw;
  }
}

std::string Named(const std::string& path) {
  return "History file " + path;
}

}  // namespace

HistoryFile::HistoryFile(std::string path) : path_(std::move(path)) {
  const FileLock lock(path_);
  const Descriptor file = OpenChecked(path_, Named(path_), O_RDONLY);
  loaded_ = SplitLines(ReadAll(file.Get(), Named(path_)));
}

bool HistoryFile::CanHold(std::string_view line) noexcept {
  return line.find_first_of("\r\n") == std::string_view::npos;
}

void HistoryFile::Append(std::string_view line, std::size_t maxLines) {
  const std::string named = Named(path_);
  const FileLock lock(path_);
  // O_APPEND: the entry goes to the end, whatever was written there since the read.
  const Descriptor file = OpenChecked(path_, named, O_RDWR | O_APPEND);
  const std::string text = ReadAll(file.Get(), named);
  std::vector<std::string> lines = SplitLines(text);
  if (lines.size() + 1 > maxLines) {
    lines.emplace_back(line);
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(maxLines));
    Replace(path_, named, lines);
    return;
  }
  std::string entry;
  // A hand-edited file may lack its last line end.
  if (!text.empty() && text.back() != '\n') entry.push_back('\n');
  entry += line;
  entry.push_back('\n');
  WriteAll(file.Get(), entry, named);
}

void HistoryFile::Rewrite(
    const std::function<std::vector<std::string>(std::vector<std::string>)>& tidy) {
  const std::string named = Named(path_);
  const FileLock lock(path_);
  const Descriptor file = OpenChecked(path_, named, O_RDONLY);
  Replace(path_, named, tidy(SplitLines(ReadAll(file.Get(), named))));
}

}  // namespace tarvish::cli
