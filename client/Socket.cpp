/*
 * Opens stream connections to a server over TCP or a Unix socket and moves bytes over them,
 * directly or through a TLS session. Connecting tries addresses under one deadline and hands the
 * connected descriptor to a Socket. StartTls comes after that, and from then on the reads and
 * writes go through tls_ instead of recv and send on fd_. Failures surface as exceptions, with
 * separate types for a time-out and for an interruption. The interruption comes from an atomic
 * flag, passed in while connecting and held in abandon_ afterwards, that the loops look at around
 * their waits.
 */
#include "Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "Deadline.h"

namespace tarvish {
namespace {

// Gives getaddrinfo's EAI_ codes a category of their own: they are not errno values, so the system
// category would describe them wrongly.
class ResolverErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "resolver"; }
  std::string message(int code) const override { return gai_strerror(code); }
};

// The list is one allocation chain that freeaddrinfo releases whole; unique_ptr does not call this
// for a null list.
struct AddrInfoDeleter {
  void operator()(addrinfo* list) const noexcept { freeaddrinfo(list); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

// Closes a descriptor on every path unless released.
class FdGuard {
 public:
  explicit FdGuard(int fd) noexcept : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int Get() const noexcept { return fd_; }
  // Leaves -1 behind, so the destructor closes nothing and the caller owns the descriptor.
  int Release() noexcept { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::string HostAndPort(const std::string& host, const std::string& port) {
  // An IPv6 literal gets brackets so the port stays readable.
  if (host.find(':') != std::string::npos) return "[" + host + "]:" + port;
  return host + ":" + port;
}

// The errno comes in as an argument because building the message may change it. It counts only for
// EAI_SYSTEM, which means that errno holds the real reason.
[[noreturn]] void ThrowResolverError(int code, int savedErrno, const std::string& host) {
  std::string what = "Failed to resolve host ";
  for (const char c : host) {
    if (c == '\0') {
      what += "\\0";  // shown, since the message itself is NUL-terminated
    } else {
      what += c;
    }
  }
  if (code == EAI_SYSTEM) throw std::system_error(savedErrno, std::system_category(), what);
  throw std::system_error(code, ResolverCategory(), what);
}

// Numeric hosts first, so an address literal never goes to a name service.
AddrInfoList Resolve(const std::string& host, const std::string& port) {
  // c_str() would end at the NUL, so a host of "a", NUL, "b" would be looked up as "a". It is
  // turned down as an unknown name instead.
  if (host.find('\0') != std::string::npos) ThrowResolverError(EAI_NONAME, 0, host);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
  addrinfo* list = nullptr;
  int code = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
  // The numeric pass answers EAI_NONAME for text that is no address literal, and only then is the
  // name looked up. Any other failure of the first pass is reported as it stands.
  if (code == EAI_NONAME) {
    hints.ai_flags = AI_NUMERICSERV;
    code = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
  }
  if (code != 0) ThrowResolverError(code, errno, host);
  return AddrInfoList(list);
}

// A null flag means that the wait cannot be abandoned. Relaxed order is enough, since nothing else
// is read on the strength of the flag.
bool IsSet(const std::atomic<bool>* flag) noexcept {
  return flag != nullptr && flag->load(std::memory_order_relaxed);
}

// Waits for a connect under way (interrupted by a signal, or non-blocking) to finish, until
// the deadline; returns 0, its errno, ETIMEDOUT when the deadline passed first, or EINTR once
// *abandon is set (looked at before each wait, so after every signal that cut one short).
int FinishConnect(int fd, const Deadline& deadline, const std::atomic<bool>* abandon) {
  pollfd waiting{fd, POLLOUT, 0};
  for (;;) {
    if (IsSet(abandon)) return EINTR;
    const int ready = ::poll(&waiting, 1, deadline.RemainingMs());
    if (ready > 0) break;
    if (ready == 0) return ETIMEDOUT;
    if (errno != EINTR) return errno;
  }
  // poll reports a socket writable when its connect failed as well as when it succeeded, so the
  // outcome has to be fetched from SO_ERROR, where 0 means connected.
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0) return errno;
  return error;
}

// Connects fd to the address; returns 0 or the errno of the failure (ETIMEDOUT when the
// deadline passed). With a deadline the connect is non-blocking, so that its wait is bounded;
// the socket is blocking again afterwards.
int ConnectTo(int fd, const sockaddr* address, socklen_t length, const Deadline& deadline,
              const std::atomic<bool>* abandon) {
  if (!deadline.IsSet()) {
    if (::connect(fd, address, length) == 0) return 0;
    // A signal does not cancel a connect: it goes on in the background, and a second connect call
    // would fail with EALREADY. So the one under way is waited for.
    return errno == EINTR ? FinishConnect(fd, deadline, abandon) : errno;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return errno;
  int error = 0;
  if (::connect(fd, address, length) != 0) {
    error = (errno == EINPROGRESS || errno == EINTR) ? FinishConnect(fd, deadline, abandon) : errno;
  }
  // The flags are put back after a failure too, since a Unix socket may be tried again with the
  // same descriptor. The connect's own error takes precedence over one from restoring the flags.
  if (::fcntl(fd, F_SETFL, flags) < 0 && error == 0) error = errno;
  return error;
}

// A fresh TCP socket of the family, or -1 with errno set.
int NewSocket(int family) {
  return ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
}

// True when an IPv6 socket of this system can reach IPv4-mapped addresses (IPV6_V6ONLY off,
// the usual default). The option is only read, never changed.
bool IsDualMode(int fd) {
  int v6Only = 0;
  socklen_t length = sizeof v6Only;
  return ::getsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, &length) == 0 && v6Only == 0;
}

// One connection attempt to one resolved address with a fresh socket. Returns the connected
// descriptor, or -1 with the attempt's errno in `error`.
int TryAddress(const addrinfo& candidate, int& error, const Deadline& deadline,
               const std::atomic<bool>* abandon) {
  // An IPv6 socket is made first whatever the candidate's family, because it may serve an IPv4
  // address as well. EAFNOSUPPORT only says that the system lacks IPv6, so IPv4 can go on; any
  // other failure, such as running out of descriptors, ends the attempt.
  FdGuard fd(NewSocket(AF_INET6));
  const bool haveIpv6 = fd.Get() >= 0;
  if (!haveIpv6 && errno != EAFNOSUPPORT) {
    error = errno;
    return -1;
  }
  if (candidate.ai_family == AF_INET6) {
    if (!haveIpv6) {
      error = EAFNOSUPPORT;  // an IPv4-only system cannot reach this address
      return -1;
    }
    error = ConnectTo(fd.Get(), candidate.ai_addr, candidate.ai_addrlen, deadline, abandon);
    return error == 0 ? fd.Release() : -1;
  }
  if (candidate.ai_family != AF_INET) {
    error = EAFNOSUPPORT;
    return -1;
  }
  const auto& v4 = *reinterpret_cast<const sockaddr_in*>(candidate.ai_addr);
  // Writes the IPv4 address in its IPv4-mapped form: bytes 0 to 9 stay zero, bytes 10 and 11 are
  // 0xFF, and bytes 12 to 15 hold the four IPv4 bytes. Port and address are in network order
  // already and are copied without conversion.
  if (haveIpv6 && IsDualMode(fd.Get())) {
    sockaddr_in6 mapped{};
    mapped.sin6_family = AF_INET6;
    mapped.sin6_port = v4.sin_port;
    mapped.sin6_addr.s6_addr[10] = 0xFF;
    mapped.sin6_addr.s6_addr[11] = 0xFF;
    std::memcpy(&mapped.sin6_addr.s6_addr[12], &v4.sin_addr, 4);
    error = ConnectTo(fd.Get(), reinterpret_cast<const sockaddr*>(&mapped), sizeof mapped, deadline,
                      abandon);
    return error == 0 ? fd.Release() : -1;
  }
  // Reached when the system has no IPv6 or its IPv6 sockets refuse mapped addresses; a plain IPv4
  // socket then does the work.
  FdGuard fd4(NewSocket(AF_INET));
  if (fd4.Get() < 0) {
    error = errno;
    return -1;
  }
  error = ConnectTo(fd4.Get(), candidate.ai_addr, candidate.ai_addrlen, deadline, abandon);
  return error == 0 ? fd4.Release() : -1;
}

// A Unix socket whose listener's backlog is full refuses a non-blocking connect (EAGAIN)
// rather than letting it wait, so a connect with a deadline tries again this often until then.
constexpr std::chrono::milliseconds kUnixBacklogRetry{10};

// The structure starts zeroed and the check leaves at least one byte of sun_path free, so the
// copied path always ends in a NUL.
sockaddr_un UnixAddress(std::string_view path) {
  CheckUnixSocketPath(path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

// Connects fd to the Unix socket address until the deadline; returns 0 or the errno.
int ConnectUnixTo(int fd, const sockaddr_un& address, const Deadline& deadline,
                  const std::atomic<bool>* abandon) {
  const auto* const generic = reinterpret_cast<const sockaddr*>(&address);
  for (;;) {
    if (IsSet(abandon)) return EINTR;
    const int error = ConnectTo(fd, generic, sizeof address, deadline, abandon);
    // Only a full backlog is tried again, and only under a deadline; without one the connect
    // blocks by itself. The deadline is looked at after an attempt, so at least one attempt is
    // made, and a time-out may be noticed about one pause late.
    if (error != EAGAIN || !deadline.IsSet()) return error;
    if (deadline.HasPassed()) return ETIMEDOUT;
    std::this_thread::sleep_for(kUnixBacklogRetry);
  }
}

void SetIntOption(int fd, int level, int name, int value, const char* what) {
  if (::setsockopt(fd, level, name, &value, sizeof value) != 0) {
    throw std::system_error(errno, std::system_category(), std::string("Failed to set ") + what);
  }
}

}  // namespace

void CheckUnixSocketPath(std::string_view path) {
  if (path.empty()) throw std::invalid_argument("The Unix socket path is empty");
  // This also rules out Linux's abstract socket names, which begin with a NUL.
  if (path.find('\0') != std::string_view::npos) {
    throw std::invalid_argument("The Unix socket path must not hold NUL");
  }
  // A path that fills sun_path exactly is refused too, as it leaves no room for the NUL. With
  // Linux's 108-byte sun_path, 107 bytes pass and 108 do not.
  if (path.size() >= sizeof(sockaddr_un::sun_path)) {
    throw std::invalid_argument("The Unix socket path is longer than " +
                                std::to_string(sizeof(sockaddr_un::sun_path) - 1) + " bytes");
  }
}

const std::error_category& ResolverCategory() noexcept {
  // Error categories are compared by address, so all callers must get this one object.
  static const ResolverErrorCategory category;
  return category;
}

Socket& Socket::operator=(Socket&& other) noexcept {
  // Without this test a self-assignment would close the very connection it is meant to keep.
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    tls_ = std::move(other.tls_);
  }
  return *this;
}

Socket Socket::Connect(std::string_view hostText, std::uint16_t port,
                       std::chrono::milliseconds timeout, const std::atomic<bool>* abandon) {
  // The clock starts before the host is resolved and runs across all addresses. With a time-out of
  // 5 s, a lookup of 1 s and a first address that takes 3 s leave 1 s for the rest. The lookup
  // itself is not cut short; the deadline is next looked at in the loop.
  const Deadline deadline = Deadline::After(timeout);
  const std::string host(hostText);
  char digits[8];
  // A port has at most five digits, so the buffer suffices. to_chars writes no NUL, hence the
  // string is made from the range it filled.
  const std::string portText(digits, std::to_chars(digits, digits + sizeof digits, port).ptr);
  const AddrInfoList addresses = Resolve(host, portText);
  const auto timedOut = [&] {
    return TimeoutError("Timed out connecting to " + HostAndPort(host, portText));
  };
  const auto abandoned = [&] {
    return InterruptedError("Interrupted while connecting to " + HostAndPort(host, portText));
  };
  // Stands only if no address is tried; otherwise the failure reported at the end is that of the
  // last address.
  int error = EADDRNOTAVAIL;
  for (const addrinfo* candidate = addresses.get(); candidate != nullptr;
       candidate = candidate->ai_next) {
    if (IsSet(abandon)) throw abandoned();
    if (deadline.HasPassed()) throw timedOut();
    const int fd = TryAddress(*candidate, error, deadline, abandon);
    if (fd >= 0) return Socket(fd);
    if (error == EINTR && IsSet(abandon)) throw abandoned();
    // ETIMEDOUT can also be the system giving up on one address while time remains. The next
    // address is then tried, and only a passed deadline ends the loop.
    if (error == ETIMEDOUT && deadline.HasPassed()) throw timedOut();
  }
  throw std::system_error(error, std::system_category(),
                          "Failed to connect to " + HostAndPort(host, portText));
}

Socket Socket::ConnectUnix(std::string_view path, std::chrono::milliseconds timeout,
                           const std::atomic<bool>* abandon) {
  const Deadline deadline = Deadline::After(timeout);
  const sockaddr_un address = UnixAddress(path);
  const std::string where = "Unix socket " + std::string(path);
  // The guard closes the descriptor on each throw below, until Release hands it to the Socket.
  FdGuard fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.Get() < 0) {
    throw std::system_error(errno, std::system_category(), "Failed to connect to " + where);
  }
  const int error = ConnectUnixTo(fd.Get(), address, deadline, abandon);
  if (error == EINTR && IsSet(abandon))
    throw InterruptedError("Interrupted while connecting to " + where);
  if (error == ETIMEDOUT && deadline.IsSet())
    throw TimeoutError("Timed out connecting to " + where);
  if (error != 0) {
    throw std::system_error(error, std::system_category(), "Failed to connect to " + where);
  }
  return Socket(fd.Release());
}

// Meant for a TCP connection: a Unix socket rejects the TCP options, and this throws. The options
// are set one by one, so a failure leaves the earlier ones in force.
void Socket::SetKeepalive(int idleSeconds, int intervalSeconds, int count) {
  SetIntOption(fd_, SOL_SOCKET, SO_KEEPALIVE, 1, "SO_KEEPALIVE");
  SetIntOption(fd_, IPPROTO_TCP, TCP_KEEPIDLE, idleSeconds, "TCP_KEEPIDLE");
  SetIntOption(fd_, IPPROTO_TCP, TCP_KEEPINTVL, intervalSeconds, "TCP_KEEPINTVL");
  SetIntOption(fd_, IPPROTO_TCP, TCP_KEEPCNT, count, "TCP_KEEPCNT");
  // The bound keepalive sets for a silent peer, for unacknowledged data too (milliseconds).
  const long long bound =
      (static_cast<long long>(idleSeconds) + static_cast<long long>(intervalSeconds) * count) *
      1000;
  // Idle 60, interval 10 and count 3 give (60 + 10 * 3) * 1000 = 90000 ms. The sum is taken in
  // long long and capped at INT_MAX: an idle time of 3000000 s alone would make 3000000000 ms,
  // more than an int holds.
  SetIntOption(fd_, IPPROTO_TCP, TCP_USER_TIMEOUT,
               static_cast<int>(std::min<long long>(bound, INT_MAX)), "TCP_USER_TIMEOUT");
}

void Socket::StartTls(const TlsSettings& settings, std::string_view host, const std::string& where,
                      std::chrono::milliseconds timeout) {
  const Deadline deadline = Deadline::After(timeout);
  // The descriptor becomes non-blocking and stays so, which lets a TLS step return with what it
  // waits for instead of blocking. The waiting is then done by poll, where the deadline and the
  // abandon flag count.
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) < 0) {
    throw std::system_error(errno, std::system_category(), "Failed to connect to " + where);
  }
  tls_ = TlsStream::Client(fd_, settings, host, where);
  for (;;) {
    const TlsStream::Io step = tls_->Handshake();
    if (step == TlsStream::Io::kDone) return;
    // Each round gets only what is left, so a server that answers in small steps cannot stretch
    // the handshake past the deadline.
    if (!WaitForTls(step, deadline.IsSet() ? deadline.RemainingMs() : -1)) {
      throw TimeoutError("Timed out in the TLS handshake with " + where);
    }
  }
}

// The direction comes from the session, not from the caller's operation: a TLS read may need the
// socket writable, and a TLS write may need it readable.
bool Socket::WaitForTls(TlsStream::Io want, int timeoutMs) {
  const Readiness ready =
      Wait(want == TlsStream::Io::kWantRead, want == TlsStream::Io::kWantWrite, timeoutMs);
  return ready.readable || ready.writable;
}

// Asks the session rather than the socket, since bytes on the socket may be TLS records that carry
// no reply data. A session that still needs to read or write counts as nothing waiting.
Socket::Waiting Socket::PeekTls() {
  bool waiting = false;
  switch (tls_->Peek(waiting)) {
    case TlsStream::Io::kDone:
      return waiting ? Waiting::kBytes : Waiting::kNothing;
    case TlsStream::Io::kEnd:
      return Waiting::kEnd;
    default:
      return Waiting::kNothing;
  }
}

// Blocks until at least one byte arrives and returns how many came; 0 means that the server ended
// the stream. The capacity must be above zero, or a result of 0 would not tell the end apart.
std::size_t Socket::ReceiveSome(char* buffer, std::size_t capacity) {
  if (fd_ < 0) {
    throw std::system_error(EBADF, std::system_category(), "Failed to read from server");
  }
  if (tls_) {
    for (;;) {
      ThrowIfAbandoned();
      std::size_t got = 0;
      const TlsStream::Io io = tls_->Read(buffer, capacity, got);
      if (io == TlsStream::Io::kDone) return got;
      if (io == TlsStream::Io::kEnd) return 0;
      WaitForTls(io, -1);
    }
  }
  for (;;) {
    ThrowIfAbandoned();
    // With no flags this relies on the descriptor being blocking, as ConnectTo leaves it. A signal
    // ends it with EINTR, and the loop looks at the abandon flag before reading again.
    const ssize_t received = ::recv(fd_, buffer, capacity, 0);
    if (received >= 0) return static_cast<std::size_t>(received);
    if (errno != EINTR) {
      throw std::system_error(errno, std::system_category(), "Failed to read from server");
    }
  }
}

// Sends what fits now and returns the count, which may be less than the whole; 0 means no room at
// present, and the caller offers the rest later.
std::size_t Socket::SendAvailable(std::string_view bytes) {
  if (fd_ < 0) throw std::system_error(EBADF, std::system_category(), "Failed to write to server");
  if (tls_) {
    std::size_t sent = 0;
    const TlsStream::Io io = tls_->Write(bytes, sent);
    if (io == TlsStream::Io::kEnd) {
      throw std::system_error(EPIPE, std::system_category(), "Failed to write to server");
    }
    return io == TlsStream::Io::kDone ? sent : 0;
  }
  for (;;) {
    // MSG_DONTWAIT makes just this call non-blocking. MSG_NOSIGNAL turns a write to a closed
    // connection into EPIPE, where SIGPIPE would by default end the process.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return static_cast<std::size_t>(sent);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    if (errno != EINTR) {
      throw std::system_error(errno, std::system_category(), "Failed to write to server");
    }
    ThrowIfAbandoned();
  }
}

// Never waits. nullopt says that nothing is there yet, while 0 says that the stream has ended, so
// the two must not be treated alike.
std::optional<std::size_t> Socket::ReceiveAvailable(char* buffer, std::size_t capacity) {
  if (fd_ < 0) {
    throw std::system_error(EBADF, std::system_category(), "Failed to read from server");
  }
  if (tls_) {
    std::size_t got = 0;
    const TlsStream::Io io = tls_->Read(buffer, capacity, got);
    if (io == TlsStream::Io::kDone) return got;
    if (io == TlsStream::Io::kEnd) return 0;
    return std::nullopt;
  }
  for (;;) {
    const ssize_t received = ::recv(fd_, buffer, capacity, MSG_DONTWAIT);
    if (received >= 0) return static_cast<std::size_t>(received);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
    if (errno != EINTR) {
      throw std::system_error(errno, std::system_category(), "Failed to read from server");
    }
    ThrowIfAbandoned();
  }
}

// Goes on from a peek that has just failed: the errno on entry is read before any call made here,
// so nothing may change it in between. EINTR leads to another peek; any other errno on entry
// throws, EAGAIN included.
Socket::Waiting Socket::PeekAgain() {
  if (fd_ < 0) {
    throw std::system_error(EBADF, std::system_category(), "Failed to read from server");
  }
  char byte = 0;
  for (;;) {
    if (errno != EINTR) {
      throw std::system_error(errno, std::system_category(), "Failed to read from server");
    }
    // MSG_PEEK leaves the byte in the queue for the next read.
    const ssize_t received = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (received > 0) return Waiting::kBytes;
    if (received == 0) return Waiting::kEnd;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Waiting::kNothing;
  }
}

// A negative time-out waits without limit, 0 looks once, and a positive one bounds the wait in
// milliseconds. Both results false mean that the time ran out.
Socket::Readiness Socket::Wait(bool read, bool write, int timeoutMs) {
  // Bytes the TLS session took from the socket already are readable now, though poll cannot
  // see them.
  if (read && tls_ && tls_->HasBuffered()) return {true, false};
  pollfd waiting{fd_, static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0)), 0};
  // A signal cuts poll short; the wait goes on for what is left of the time, so that signals
  // arriving more often than the time-out cannot hold it off.
  const Deadline until =
      timeoutMs > 0 ? Deadline::After(std::chrono::milliseconds(timeoutMs)) : Deadline();
  for (;;) {
    ThrowIfAbandoned();
    const int ready = ::poll(&waiting, 1, timeoutMs);
    if (ready > 0) break;
    if (ready == 0) return {};
    if (errno != EINTR) {
      throw std::system_error(errno, std::system_category(), "Failed to wait for server");
    }
    if (until.IsSet()) timeoutMs = until.RemainingMs();
  }
  // A close or a failure of the connection is found out by the read or the write it wakes.
  const bool failed = (waiting.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
  // A direction that was not asked for stays false even on failure: a hang-up while waiting only
  // to read gives readable alone.
  return {read && (failed || (waiting.revents & POLLIN) != 0),
          write && (failed || (waiting.revents & POLLOUT) != 0)};
}

void Socket::ThrowIfAbandoned() {
  if (abandon_ == nullptr || !abandon_->load(std::memory_order_relaxed)) return;
  // The connection is closed before the throw because a reply may be partly read or still to come,
  // and the next command would take it for its own. Later reads and writes then fail with EBADF.
  Close();
  throw InterruptedError("Interrupted; the command may have run on the server; connection closed");
}

void Socket::ShutdownAndClose() noexcept {
  if (tls_ && fd_ >= 0) tls_->Close();
  // shutdown ends the connection in both directions even if another process holds a copy of the
  // descriptor; close alone would only drop this one.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  Close();
}

void Socket::Close() noexcept {
  // The session goes first, while the descriptor it was made on is still open.
  tls_.reset();
  if (fd_ >= 0) {
    ::close(fd_);
    // Makes a second Close do nothing. The system may soon give the same number to another file,
    // which must not be closed by mistake.
    fd_ = -1;
  }
}

}  // namespace tarvish
