#pragma once

#include <sys/types.h>

#include <string>
#include <utility>

#include "Listener.h"
#include "UniqueFd.h"

namespace tarvish::devserver {

// A Unix domain socket listening at a path, whose file this object owns: made with mode 0700,
// so that only the server's own user can connect, and removed when the object goes, unless
// something else has taken its place meanwhile.
class UnixListener {
 public:
  // Listens at path (non-blocking). A socket file left there by a server that has gone is
  // replaced; a socket that a running server listens on, and a file there that is no socket,
  // are never touched: std::system_error saying so, as for any other failure.
  explicit UnixListener(std::string path);
  ~UnixListener();
  UnixListener(const UnixListener&) = delete;
  UnixListener& operator=(const UnixListener&) = delete;

  const std::string& Path() const { return path_; }

  // The listening socket, for the server's loop to take (once); the file stays this object's.
  ListeningSocket TakeSocket() { return {std::move(fd_), 0}; }

 private:
  std::string path_;
  UniqueFd fd_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace tarvish::devserver
