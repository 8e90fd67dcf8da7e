#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include <tarvish/ConnectionSettings.h>
#include <tarvish/Errors.h>

#include "TlsStream.h"

namespace tarvish {

// Throws std::invalid_argument when path cannot be a Unix socket's address: empty, holding
// NUL, or longer than the system's socket address holds (107 bytes).
void CheckUnixSocketPath(std::string_view path);

// Owns one connected, blocking TCP or Unix domain socket and closes it on destruction. No socket
// option is changed unless keepalive is asked for; time-outs are kept by the callers' waits, never
// set on the socket. Broken-pipe signals are avoided per write (MSG_NOSIGNAL), so the process's
// signal handling is left alone.
class Socket {
 public:
  Socket() noexcept = default;  // not open
  ~Socket() { Close(); }
  Socket(Socket&& other) noexcept
      : fd_(other.fd_), abandon_(other.abandon_), tls_(std::move(other.tls_)) {
    other.fd_ = -1;
  }
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Connects to host:port. A numeric IPv4 or IPv6 host is used as it is, any other host is
  // resolved and each address is tried in the resolver's order, each with a fresh socket: an
  // IPv6 socket in dual mode where the system has IPv6 (IPv4 addresses are reached as
  // IPv4-mapped addresses), an IPv4 socket otherwise. Throws std::system_error: with a
  // ResolverCategory code (or errno) and a message naming the host when resolution fails, with
  // the errno of the last attempt and a message naming host and port when no attempt connects.
  // A timeout above zero bounds the whole connect: each attempt is a non-blocking connect that
  // waits only for what is left of it, and TimeoutError (naming host and port) is thrown once
  // it has run out. The socket is blocking once connected. With `abandon`, a set *abandon
  // found before an attempt or after a signal cut a connect's wait short throws
  // InterruptedError instead of going on.
  static Socket Connect(std::string_view host, std::uint16_t port,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(0),
                        const std::atomic<bool>* abandon = nullptr);

  // Connects to the Unix domain socket at path (checked by CheckUnixSocketPath). Throws
  // std::system_error with the errno and a message naming the path when it cannot, and
  // TimeoutError once a timeout above zero has run out (a listener whose backlog is full makes
  // the connect wait). The socket is blocking once connected. `abandon` as for Connect.
  static Socket ConnectUnix(std::string_view path,
                            std::chrono::milliseconds timeout = std::chrono::milliseconds(0),
                            const std::atomic<bool>* abandon = nullptr);

  // Turns TCP keepalive on: the first probe after `idle` seconds without traffic, then one
  // every `interval` seconds, the connection given up after `count` unanswered ones; and the
  // user time-out (TCP_USER_TIMEOUT) set to the same bound, idle + interval * count, so that
  // unacknowledged data gives up within it too. Throws std::system_error carrying errno when
  // the system refuses an option.
  void SetKeepalive(int idleSeconds, int intervalSeconds, int count);

  // Runs a TLS handshake over the connected TCP socket (TlsStream::Client says what is
  // verified), within what is left of the timeout above zero: TimeoutError naming `where`
  // once it ran out, TlsError saying what failed. From then on every read, write, peek and
  // wait goes through the session, and the socket is non-blocking underneath it.
  void StartTls(const TlsSettings& settings, std::string_view host, const std::string& where,
                std::chrono::milliseconds timeout);

  bool IsOpen() const noexcept { return fd_ >= 0; }

  // From now on the reads, writes and waits look at *flag (which must outlive the socket)
  // before they block and whenever a signal interrupts them: once it is set they close the
  // socket and throw InterruptedError instead of going on.
  void WatchAbandon(const std::atomic<bool>* flag) noexcept { abandon_ = flag; }

  // Writes as many of the bytes as the system takes at once, without waiting: 0 when it takes
  // none now. Throws std::system_error carrying errno on failure.
  std::size_t SendAvailable(std::string_view bytes);

  // One read of up to capacity bytes; blocks until at least one byte arrived or the peer
  // closed the connection (then 0). Throws std::system_error carrying errno on failure.
  std::size_t ReceiveSome(char* buffer, std::size_t capacity);

  // One read of up to capacity bytes of what has already arrived, without waiting: nullopt
  // when nothing has, 0 when the peer closed the connection. Throws as ReceiveSome.
  std::optional<std::size_t> ReceiveAvailable(char* buffer, std::size_t capacity);

  // What waits to be read, found without waiting and without taking any of it.
  enum class Waiting { kNothing, kBytes, kEnd };

  // Looks at what has arrived without waiting: nothing, bytes, or the end of the stream (the
  // peer closed the connection). Throws as ReceiveSome. One system call; inline, since every
  // exchange asks it before its write and almost always finds nothing. Over TLS the records
  // already read count too, and records that carry no data are taken in on the way.
  Waiting Peek() {
    if (tls_) [[unlikely]]
      return PeekTls();
    char byte = 0;
    const ssize_t received = fd_ < 0 ? -1 : ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (received < 0 && fd_ >= 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) [[likely]] {
      return Waiting::kNothing;
    }
    return received > 0 ? Waiting::kBytes : received == 0 ? Waiting::kEnd : PeekAgain();
  }

  // What Wait found: the socket can be read (bytes, the peer's close or a failure wait there)
  // or written without blocking.
  struct Readiness {
    bool readable = false;
    bool writable = false;
  };

  // Waits until the socket can be read (when `read`) or written (when `write`), at most
  // timeoutMs milliseconds (-1: no limit); both false when the time ran out. Throws
  // std::system_error carrying errno when the wait itself fails.
  Readiness Wait(bool read, bool write, int timeoutMs);

  // Shuts the connection down in both directions, then closes the socket.
  void ShutdownAndClose() noexcept;

  // Closes the socket; nothing more is sent. Does nothing when not open.
  void Close() noexcept;

 private:
  explicit Socket(int fd) noexcept : fd_(fd) {}

  // Peek after a failed look: again after EINTR, otherwise throws the failure.
  Waiting PeekAgain();
  Waiting PeekTls();

  // Waits for what a TLS call asked (kWantRead or kWantWrite) until the deadline: false when
  // it passed.
  bool WaitForTls(TlsStream::Io want, int timeoutMs);

  // Closes the socket and throws InterruptedError when abandoning was asked for.
  void ThrowIfAbandoned();

  int fd_ = -1;
  const std::atomic<bool>* abandon_ = nullptr;
  std::unique_ptr<TlsStream> tls_;  // null for plain TCP and Unix sockets
};

}  // namespace tarvish
