/*
 * Runs a scripted TCP peer on one background thread, started at the end of the constructor. Run
 * accepts connections and hands the first to PlayScript, which takes the steps in order and calls
 * ReadSome whenever it needs more input. Test threads only see state guarded by mutex_, and
 * changed_ is notified when anything they or a Hold step wait for changes. A pipe sits in the
 * thread's poll calls, so the destructor can interrupt it before joining.
 */
#include "FakeServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace tarvish::testing {

// The search resumes after both bytes of a match, so "a\r\n\r\n" counts 2, while a lone CR or LF
// counts nothing.
std::size_t CountCrLf(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = text.find("\r\n"); pos != std::string_view::npos;
       pos = text.find("\r\n", pos + 2)) {
    ++count;
  }
  return count;
}

namespace {

[[noreturn]] void ThrowErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Resets the caller's descriptor to -1, so a second call does nothing.
void CloseFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

}  // namespace

// Two pieces give six steps: Lines, Send, Pause, Send, Lines, Send. The first Lines consumes the
// request, so the second can only be met by a further line.
std::vector<Step> PiecesThenPong(const std::vector<std::string>& pieces) {
  std::vector<Step> script = {Step::Lines(1)};
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) script.push_back(Step::Pause(std::chrono::milliseconds(2)));
    script.push_back(Step::Send(pieces[i]));
  }
  script.push_back(Step::Lines(1));
  script.push_back(Step::Send("+PONG\r\n"));
  return script;
}

std::vector<Step> Exchange(std::size_t lines, std::string reply) {
  return {Step::Lines(lines), Step::Send(std::move(reply))};
}

FakeServer::FakeServer(std::vector<Step> script, std::string bindAddress)
    : script_(std::move(script)) {
  const bool v6 = bindAddress.find(':') != std::string::npos;
  listenFd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) ThrowErrno("socket");
  // Zeroed, so the port stays 0 and the system picks a free one, which getsockname then reads back
  // into the same storage.
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (v6) {
    auto* addr = reinterpret_cast<sockaddr_in6*>(&storage);
    addr->sin6_family = AF_INET6;
    ::inet_pton(AF_INET6, bindAddress.c_str(), &addr->sin6_addr);
    length = sizeof(sockaddr_in6);
  } else {
    auto* addr = reinterpret_cast<sockaddr_in*>(&storage);
    addr->sin_family = AF_INET;
    ::inet_pton(AF_INET, bindAddress.c_str(), &addr->sin_addr);
    length = sizeof(sockaddr_in);
  }
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
      ::listen(listenFd_, 16) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    // Saved first, because close may overwrite errno.
    const int saved = errno;
    CloseFd(listenFd_);
    throw std::system_error(saved, std::generic_category(), "bind " + bindAddress);
  }
  port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                   : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  if (::pipe2(wakeFd_, O_CLOEXEC) != 0) {
    CloseFd(listenFd_);
    ThrowErrno("pipe2");
  }
  // Started last, since Run uses the descriptors set up above. The socket already listens, so a
  // client may connect before the thread reaches accept.
  thread_ = std::thread([this] { Run(); });
}

FakeServer::~FakeServer() {
  {
    // A Hold step waits on changed_ and the other waits poll the pipe, so stopping needs both the
    // flag and the byte. The descriptors are closed only after the join, because until then the
    // thread may still use them or add to extraFds_.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  const char stop = 'x';
  [[maybe_unused]] const ssize_t written = ::write(wakeFd_[1], &stop, 1);
  thread_.join();
  for (int& fd : extraFds_) CloseFd(fd);
  CloseFd(listenFd_);
  CloseFd(wakeFd_[0]);
  CloseFd(wakeFd_[1]);
}

std::string FakeServer::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::string FakeServer::WaitForReceived(std::size_t size, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Also ends when the connection has closed, since no more bytes can come then. On a timeout the
  // caller simply gets what has arrived, which may be shorter than size.
  changed_.wait_for(lock, limit, [this, size] { return received_.size() >= size || closed_; });
  return received_;
}

std::string FakeServer::WaitForClose(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [this] { return closed_; });
  return received_;
}

bool FakeServer::WaitForPeerClose(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Gives the predicate's value at the deadline, so a close noted just in time still counts as
  // true.
  return changed_.wait_for(lock, limit, [this] { return peerClosed_; });
}

bool FakeServer::WaitForScriptEnd(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return scriptDone_; });
}

void FakeServer::Release() {
  std::lock_guard lock(mutex_);
  // Counted rather than flagged: a call made before the script reaches its Hold is kept, and two
  // calls let two Hold steps pass.
  ++releases_;
  changed_.notify_all();
}

int FakeServer::Connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

// Waits for data on fd or a stop request; records what arrived. False when the peer closed,
// the connection failed or the server is stopping.
bool FakeServer::ReadSome(int fd) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
  while (true) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Checked before the data, so a stop wins over waiting input. The stop byte is never read, so
    // the pipe stays readable and every later poll sees it too.
    if (fds[1].revents != 0) return false;
    if (fds[0].revents == 0) continue;
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // Locked only after recv, so tests can look at the state while this thread waits for input.
    std::lock_guard lock(mutex_);
    if (n <= 0) {
      peerClosed_ = true;
      changed_.notify_all();
      return false;
    }
    received_.append(buffer, static_cast<std::size_t>(n));
    changed_.notify_all();
    return true;
  }
}

void FakeServer::PlayScript(int fd) {
  bool open = true;
  for (const Step& step : script_) {
    switch (step.kind) {
      case Step::Kind::Lines:
      case Step::Kind::Bytes: {
        // Looks at what is already stored before reading: one recv may have brought the input of
        // several steps, and reading first could then wait forever.
        while (true) {
          {
            std::lock_guard lock(mutex_);
            const std::string_view fresh = std::string_view(received_).substr(consumed_);
            if (step.kind == Step::Kind::Lines && CountCrLf(fresh) >= step.count) {
              // Consume exactly `count` lines; later bytes belong to the next step.
              std::size_t end = 0;
              // With count 2 and "A\r\nB\r\nC", end goes from 0 to 3 to 6, and "C" stays
              // unconsumed.
              for (std::size_t i = 0; i < step.count; ++i) end = fresh.find("\r\n", end) + 2;
              consumed_ += end;
              break;
            }
            if (step.kind == Step::Kind::Bytes && fresh.size() >= step.count) {
              consumed_ += step.count;
              break;
            }
          }
          if (!ReadSome(fd)) {
            open = false;
            break;
          }
        }
        break;
      }
      case Step::Kind::Send:
      case Step::Kind::SendThenClose: {
        // Corked, the data waits in the socket until the shutdown, whose FIN joins its last
        // segment.
        const int cork = 1;
        if (step.kind == Step::Kind::SendThenClose) {
          ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &cork, sizeof cork);
        }
        std::size_t sent = 0;
        // send may take only part of the data. MSG_NOSIGNAL turns a vanished peer into an error
        // instead of a SIGPIPE that would end the test process.
        while (sent < step.data.size()) {
          const ssize_t n =
              ::send(fd, step.data.data() + sent, step.data.size() - sent, MSG_NOSIGNAL);
          if (n <= 0) {
            open = false;
            break;
          }
          sent += static_cast<std::size_t>(n);
        }
        if (step.kind == Step::Kind::SendThenClose) {
          ::shutdown(fd, SHUT_WR);
          open = false;
        }
        break;
      }
      case Step::Kind::Flood: {
        // Sends without blocking, so when the peer stops reading the thread waits in poll, where a
        // stop can still reach it.
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd_[0], POLLIN, 0}};
        while (open) {
          if (::poll(fds, 2, -1) < 0 && errno != EINTR) open = false;
          if (fds[1].revents != 0) open = false;
          if (open && fds[0].revents != 0 &&
              ::send(fd, step.data.data(), step.data.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
              errno != EAGAIN && errno != EINTR) {
            open = false;  // the peer went away
          }
        }
        break;
      }
      case Step::Kind::Close:
        // A full close, so that a later write of the peer fails as it would against a server
        // that went away.
        open = false;
        break;
      case Step::Kind::Reset: {
        // Only sets the option; the close in Run, after the script, then sends the RST.
        linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        open = false;
        break;
      }
      case Step::Kind::Pause: {
        pollfd wake{wakeFd_[0], POLLIN, 0};
        // A timeout returns 0 and the script goes on; a positive result means the server is
        // stopping.
        if (::poll(&wake, 1, static_cast<int>(step.pause.count())) > 0) open = false;
        break;
      }
      case Step::Kind::Hold: {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return releases_ > 0 || stopping_; });
        if (stopping_) {
          open = false;
        } else {
          --releases_;
        }
        break;
      }
      case Step::Kind::Silent: {
        pollfd wake{wakeFd_[0], POLLIN, 0};
        while (::poll(&wake, 1, -1) < 0 && errno == EINTR) {
        }
        open = false;
        break;
      }
    }
    if (!open) break;
  }
  {
    // Set however the loop was left, so a script cut short by a failed step or a stop also wakes
    // WaitForScriptEnd.
    std::lock_guard lock(mutex_);
    scriptDone_ = true;
    changed_.notify_all();
  }
  // After a script that left the connection open, record whatever still arrives until the
  // peer closes or the server stops.
  if (open) {
    while (ReadSome(fd)) {
    }
  }
}

void FakeServer::Run() {
  pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
  bool first = true;
  while (true) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;
    if (fds[0].revents == 0) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard lock(mutex_);
      ++connections_;
    }
    if (!first) {
      // No lock needed: the destructor touches this list only after the join. Since PlayScript
      // runs on this same thread, later connections are accepted and counted only once the first
      // is finished.
      extraFds_.push_back(fd);
      continue;
    }
    first = false;
    PlayScript(fd);
    ::close(fd);
    {
      std::lock_guard lock(mutex_);
      // Set after the close, so whoever WaitForClose wakes finds the socket already closed.
      closed_ = true;
      changed_.notify_all();
    }
  }
  // Reached on a stop even if no client ever connected, so that no waiter sits out its full limit.
  std::lock_guard lock(mutex_);
  closed_ = true;
  scriptDone_ = true;
  changed_.notify_all();
}

}  // namespace tarvish::testing
