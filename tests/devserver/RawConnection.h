#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvish::testing {

// A plain blocking TCP connection for checking the development server's bytes on the wire,
// with no client library in between. Reads give up after a generous guard time so a server
// that fails to answer fails the test instead of hanging it.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port, const char* address = "127.0.0.1");
  ~RawConnection();

  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // Sends every byte; small writes go out at once (TCP_NODELAY), so separate Send calls
  // usually reach the server as separate segments.
  void Send(std::string_view bytes);

  // Ends the sending side (the server reads end of input) while replies can still be read.
  void ShutdownWrite();

  // Sends `line` over and over without reading, as long as the socket takes it: stops once the
  // socket has stayed full for `patience`, a send fails (the server closed), or `maxBytes`
  // went out. Returns the bytes sent.
  std::size_t SendWithoutReading(std::string_view line, std::size_t maxBytes,
                                 std::chrono::milliseconds patience);

  // The local port of the connection, as the server sees it as the peer's port.
  std::uint16_t LocalPort() const;

  // Waits until bytes from the server have arrived (or the connection has closed), reading
  // none of them. Fails the test if the connection stays silent for the guard time.
  void WaitUntilReadable();

  // Reads until `count` whole replies have arrived and returns their bytes. Fails the test
  // (returning what arrived) if the connection closes or stays silent first.
  std::string ReadReplies(std::size_t count);

  // Sends the line with CR LF and returns the one reply.
  std::string Exchange(std::string_view line);

  // Reads until the server closes the connection in an orderly way and returns every byte that
  // came; a reset or a silent connection fails the test.
  std::string ReadUntilClosed();

  // Like ReadUntilClosed, but a reset ends the reading as well as an orderly close.
  std::string ReadUntilClosedOrReset();

 private:
  enum class Received { Data, Closed, Reset, Failed };
  // One recv(), appended to received_. Failed covers errors and the guard time running out.
  Received ReceiveSome();

  int fd_ = -1;
  std::string received_;  // bytes read but not yet returned
  std::string failure_ = "closed by the server";
};

// The length of the first whole reply in `bytes` (a '+', '-' or ':' line, $-1, or a '*'
// header with its elements), or 0 when it has not arrived completely.
std::size_t CompleteReplyLength(std::string_view bytes);

}  // namespace tarvish::testing
