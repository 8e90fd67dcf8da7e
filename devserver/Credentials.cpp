/*
 * Turns a required password and an optional users file into the set of logins the server checks
 * against. Load has ReadPrivateFile vet and read the whole file, then parses it line by line into
 * users_; the first problem throws, so a partly filled set never reaches the caller. The Accepts
 * overloads afterwards only compare against users_ and requirePass_, changing nothing.
 */
#include "Credentials.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "UniqueFd.h"

namespace tarvish::devserver {
namespace {

constexpr std::size_t kMaxUsersFileBytes = std::size_t{1} << 20;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The file's bytes, after checking that nobody but the server's own user can read or change it.
std::string ReadPrivateFile(const std::string& path) {
  const std::string where = "users file " + path;
  // O_NOFOLLOW: a link planted in the file's place is refused rather than followed.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.Valid()) throw std::runtime_error("cannot open " + where + ": " + std::strerror(errno));
  struct stat status {};
  // Asking the open descriptor, not the path, makes the checks below describe the very file that
  // is read.
  if (::fstat(fd.Get(), &status) != 0) {
    throw std::runtime_error("cannot read " + where + ": " + std::strerror(errno));
  }
  if (!S_ISREG(status.st_mode)) throw std::runtime_error(where + " is not a regular file");
  if (status.st_uid != ::geteuid()) {
    throw std::runtime_error(where + " belongs to another user; it must be the server's own");
  }
  // Any group or other bit refuses the file: 0640 & 077 is 040, while 0600 and 0400 give 0.
  if ((status.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    throw std::runtime_error(where + " has mode " + mode +
                             ": others may read it; it must be 0600 (chmod 600)");
  }
  if (status.st_size > static_cast<off_t>(kMaxUsersFileBytes)) {
    throw std::runtime_error(where + " is larger than 1 MiB");
  }
  std::string text(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t done = 0;
  // A read may return fewer bytes than asked for. Zero before the size fstat gave means the file
  // shrank, which is an error too.
  while (done < text.size()) {
    const ssize_t got = ::read(fd.Get(), text.data() + done, text.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw std::runtime_error("cannot read " + where);
    done += static_cast<std::size_t>(got);
  }
  return text;
}

}  // namespace

Credentials Credentials::Load(std::string requirePass, const std::string& usersFile) {
  Credentials credentials(std::move(requirePass));
  if (usersFile.empty()) return credentials;
  const std::string text = ReadPrivateFile(usersFile);
  std::size_t lineNumber = 0;
  // For a last line without a line end, start becomes size + 1, which ends the loop.
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    // Counted before blank and comment lines are skipped, so errors give the line's place in the
    // file.
    ++lineNumber;
    if (line.ends_with('\r')) line.remove_suffix(1);
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    std::size_t gap = 0;
    while (gap < line.size() && !IsBlank(line[gap])) ++gap;
    const std::string_view name = line.substr(0, gap);
    std::string_view password = line.substr(gap);
    while (!password.empty() && IsBlank(password.front())) password.remove_prefix(1);
    // A blank left inside the password means a third word: 'ann pw x' leaves 'pw x' and is
    // refused, as is 'ann' alone.
    const auto blank = std::find_if(password.begin(), password.end(), IsBlank);
    const std::string at = "users file " + usersFile + ", line " + std::to_string(lineNumber);
    if (password.empty() || blank != password.end()) {
      throw std::runtime_error(at + ": expected 'name password' (two words)");
    }
    if (!credentials.users_.emplace(std::string(name), std::string(password)).second) {
      throw std::runtime_error(at + ": the user is named twice");
    }
  }
  return credentials;
}

bool Credentials::Accepts(std::string_view password) const {
  if (!requirePass_.empty()) return password == requirePass_;
  // With no required password, only a users file entry named "default" can match; without one the
  // answer is false.
  return Accepts("default", password);
}

bool Credentials::Accepts(std::string_view user, std::string_view password) const {
  if (const auto found = users_.find(user); found != users_.end()) return found->second == password;
  return user == "default" && !requirePass_.empty() && password == requirePass_;
}

}  // namespace tarvish::devserver
