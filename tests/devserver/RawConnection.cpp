/*
 * Opens a blocking TCP socket to a server, sends raw bytes and cuts what comes back into whole
 * replies. Reads go through ReceiveSome, which appends one recv to received_; ReadReplies measures
 * complete replies at the front of that buffer with CompleteReplyLength and removes just those, so
 * surplus bytes wait for the next call. Failures to connect or in Send throw, whereas a failed
 * read is reported as a gtest failure and the bytes so far are still returned.
 */
#include "RawConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <gtest/gtest.h>

namespace tarvish::testing {
namespace {

// Long enough never to trip on a slow machine; it only turns a hang into a failure.
constexpr timeval kReadGuard{30, 0};

// Finds the reply that starts at `pos`; returns the position after it, or npos.
std::size_t ReplyEnd(std::string_view bytes, std::size_t pos) {
  const std::size_t lineEnd = bytes.find("\r\n", pos);
  if (lineEnd == std::string_view::npos || lineEnd == pos) return std::string_view::npos;
  const std::size_t next = lineEnd + 2;
  const char type = bytes[pos];
  if (type != '*' && type != '$') return next;
  long long count = 0;
  const char* first = bytes.data() + pos + 1;
  if (std::from_chars(first, bytes.data() + lineEnd, count).ec != std::errc() || count < 0) {
    return next;  // $-1, *-1 or a header that does not read: one line
  }
  if (type == '$') {
    // The payload is skipped by its length, so it may itself hold CR LF. For "$3\r\nfoo\r\n" the
    // header ends at 4 and the reply at 4 + 3 + 2 = 9.
    const std::size_t end = next + static_cast<std::size_t>(count) + 2;
    return end <= bytes.size() ? end : std::string_view::npos;
  }
  // Elements are measured by recursion, so arrays may nest. In "*2\r\n$1\r\n0\r\n*0\r\n" the end
  // moves from 4 to 11 to 15; one incomplete element makes the whole array incomplete.
  std::size_t end = next;
  for (long long i = 0; i < count; ++i) {
    end = ReplyEnd(bytes, end);
    if (end == std::string_view::npos) return end;
  }
  return end;
}

}  // namespace

std::size_t CompleteReplyLength(std::string_view bytes) {
  const std::size_t end = ReplyEnd(bytes, 0);
  // 0 cannot be mistaken for a length, as a whole reply takes at least three bytes.
  return end == std::string_view::npos ? 0 : end;
}

RawConnection::RawConnection(std::uint16_t port, const char* address) {
  // Large enough for either address family; the one that parses decides the family, the port field
  // and the length given to connect.
  sockaddr_storage storage{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (::inet_pton(AF_INET, address, &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    length = sizeof *v4;
  } else if (::inet_pton(AF_INET6, address, &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    length = sizeof *v6;
  } else {
    throw std::invalid_argument(std::string("not a loopback address: ") + address);
  }
  fd_ = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &kReadGuard, sizeof kReadGuard);
  const int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&storage), length) != 0) {
    // The destructor does not run when a constructor throws, so the socket is closed here, and
    // errno is saved first because close may overwrite it.
    const int error = errno;
    ::close(fd_);
    throw std::system_error(error, std::generic_category(), "connect");
  }
}

RawConnection::~RawConnection() {
  ::close(fd_);
}

void RawConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL, sending to a closed connection would raise SIGPIPE and end the test
    // process instead of returning an error.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) throw std::system_error(errno, std::generic_category(), "send");
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

void RawConnection::ShutdownWrite() {
  ::shutdown(fd_, SHUT_WR);
}

// The bytes of `line` go out as given, so it has to carry its own CR LF. It must not be empty,
// since copies are appended until they fill 64 KiB.
std::size_t RawConnection::SendWithoutReading(std::string_view line, std::size_t maxBytes,
                                              std::chrono::milliseconds patience) {
  // Many lines per send, so that the lines and not the calls are what fills the socket.
  std::string lines;
  while (lines.size() < 64 * 1024) lines.append(line);
  std::size_t total = 0;
  std::size_t offset = 0;  // into lines: where the last partial send stopped
  while (total < maxBytes) {
    const std::size_t size = std::min(lines.size() - offset, maxBytes - total);
    const ssize_t sent = ::send(fd_, lines.data() + offset, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      total += static_cast<std::size_t>(sent);
      // The next send resumes in the middle of a line if need be, so the stream has no gap. A
      // 30-byte line gives 65,550 bytes; after 40,000 are sent, the remaining 25,550 bring the
      // offset back to 0.
      offset = (offset + static_cast<std::size_t>(sent)) % lines.size();
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    // MSG_DONTWAIT reports a full socket here instead of blocking. The patience starts anew each
    // time the socket is full, and poll also wakes on a broken connection, which the next send
    // then reports.
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd writable{fd_, POLLOUT, 0};
      if (::poll(&writable, 1, static_cast<int>(patience.count())) > 0) continue;
    }
    break;  // stayed full, or the server closed the connection
  }
  return total;
}

// Polls the socket alone: bytes already in received_ do not count as readable. The guard is passed
// to poll explicitly because SO_RCVTIMEO does not apply to it.
void RawConnection::WaitUntilReadable() {
  pollfd readable{fd_, POLLIN, 0};
  const int guardMs = static_cast<int>(kReadGuard.tv_sec * 1000);
  int ready = 0;
  do {
    ready = ::poll(&readable, 1, guardMs);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) ADD_FAILURE() << "no bytes arrived within the guard time";
}

std::uint16_t RawConnection::LocalPort() const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  }
  return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

RawConnection::Received RawConnection::ReceiveSome() {
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    // failure_ is left as it is, so its initial text describes an orderly close.
    if (n == 0) return Received::Closed;
    if (n < 0 && errno == ECONNRESET) {
      failure_ = "reset by the server";
      return Received::Reset;
    }
    if (n < 0) {
      // An expired SO_RCVTIMEO shows up as EAGAIN or EWOULDBLOCK, even though the socket is
      // blocking.
      failure_ = errno == EAGAIN || errno == EWOULDBLOCK ? "no reply within the guard time"
                                                         : std::strerror(errno);
      return Received::Failed;
    }
    received_.append(chunk, static_cast<std::size_t>(n));
    return Received::Data;
  }
}

std::string RawConnection::ReadReplies(std::size_t count) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < count;) {
    // The view is made anew on each pass because ReceiveSome may reallocate received_. An
    // incomplete reply is measured again from its start once more bytes are in.
    const std::size_t length = CompleteReplyLength(std::string_view(received_).substr(end));
    if (length > 0) {
      end += length;
      ++i;
    } else if (ReceiveSome() != Received::Data) {
      ADD_FAILURE() << "connection closed or failed (" << failure_ << ") after " << i << " of "
                    << count << " replies; received: " << received_;
      // Takes the partial reply along too, which leaves the buffer empty.
      end = received_.size();
      break;
    }
  }
  std::string replies = received_.substr(0, end);
  received_.erase(0, end);
  return replies;
}

std::string RawConnection::Exchange(std::string_view line) {
  Send(std::string(line) + "\r\n");
  // This is the oldest unread reply, so replies to earlier sends have to be read before the call.
  return ReadReplies(1);
}

std::string RawConnection::ReadUntilClosed() {
  Received result;
  do {
    result = ReceiveSome();
  } while (result == Received::Data);
  if (result != Received::Closed) ADD_FAILURE() << "connection not closed: " << failure_;
  // Includes bytes left over from earlier reads and leaves the buffer empty.
  return std::exchange(received_, {});
}

std::string RawConnection::ReadUntilClosedOrReset() {
  Received result;
  do {
    result = ReceiveSome();
  } while (result == Received::Data);
  // Reset is accepted here because a server that closes with input still unread may reset the
  // connection.
  if (result == Received::Failed) ADD_FAILURE() << "connection not ended: " << failure_;
  return std::exchange(received_, {});
}

}  // namespace tarvish::testing
