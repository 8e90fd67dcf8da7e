#include "UnixListener.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace tarvish::devserver {
namespace {

[[noreturn]] void Fail(int error, const std::string& path, const std::string& what) {
  throw std::system_error(error, std::generic_category(),
                          "cannot listen on Unix socket " + path + ": " + what);
}

sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path ||
      path.find('\0') != std::string::npos) {
    Fail(ENAMETOOLONG, path, "the path must hold 1 to 107 bytes");
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

// True when a server accepts connections on the socket at address.
bool SomeoneListens(const sockaddr_un& address) {
  const UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return probe.Valid() &&
         ::connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// Makes room at the path: nothing there, or a socket nobody listens on any more (removed).
void ClearStaleSocket(const std::string& path, const sockaddr_un& address) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return;
    Fail(errno, path, "cannot look at the path");
  }
  if (!S_ISSOCK(status.st_mode)) Fail(EEXIST, path, "a file that is no socket is there");
  if (SomeoneListens(address)) Fail(EADDRINUSE, path, "a running server listens there");
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) Fail(errno, path, "cannot remove it");
}

}  // namespace

UnixListener::UnixListener(std::string path) : path_(std::move(path)) {
  const sockaddr_un address = AddressOf(path_);
  ClearStaleSocket(path_, address);
  fd_ = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd_.Valid()) Fail(errno, path_, "socket");
  // The file is made without any permission for others from the start (the server is one
  // thread, so the mask changes for this bind alone), then given exactly 0700.
  const mode_t mask = ::umask(0077);
  const int bound = ::bind(fd_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int bindError = errno;
  ::umask(mask);
  if (bound != 0) Fail(bindError, path_, "bind");
  struct stat status {};
  if (::chmod(path_.c_str(), 0700) != 0 || ::lstat(path_.c_str(), &status) != 0) {
    const int error = errno;
    ::unlink(path_.c_str());
    Fail(error, path_, "chmod");
  }
  device_ = status.st_dev;
  inode_ = status.st_ino;
  if (::listen(fd_.Get(), SOMAXCONN) != 0) {
    const int error = errno;
    ::unlink(path_.c_str());
    Fail(error, path_, "listen");
  }
}

UnixListener::~UnixListener() {
  // Only the file this listener made: one put in its place since is left alone.
  struct stat status {};
  if (::lstat(path_.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) &&
      status.st_dev == device_ && status.st_ino == inode_) {
    ::unlink(path_.c_str());
  }
}

}  // namespace tarvish::devserver
