#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <tarvish/ConnectionSettings.h>

namespace tarvish {

// True when the library was built with TLS (OpenSSL); without it, settings that ask for TLS
// are refused with "TLS support not built".
bool TlsBuilt() noexcept;

// One TLS session over a connected, non-blocking socket that the caller owns: the handshake,
// then records read and written. Nothing here waits: each call says what it needs the socket
// to become (readable, writable) before it can go on, and the caller waits for that with its
// own deadline and abandon flag.
class TlsStream {
 public:
  enum class Io { kDone, kWantRead, kWantWrite, kEnd };

  // A session for fd as a client of `host`: SNI and the name verified are settings.serverName
  // when set, else host (an IP address is checked as one, and sent as no SNI). The chain is
  // verified against settings.caFile / caFolder, or the system's store when both are empty,
  // unless settings.insecureSkipVerify. `where` ("host:port") goes into messages. Throws
  // TlsError when a file cannot be used.
  static std::unique_ptr<TlsStream> Client(int fd, const TlsSettings& settings,
                                           std::string_view host, std::string where);
  ~TlsStream();
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  // One step of the handshake: kDone once it is complete. Throws TlsError saying what failed
  // (the certificate's check, a refusal by the server, a server that speaks no TLS).
  Io Handshake();

  // Reads what the session can give now into buffer: kDone with `got` above zero, kEnd when
  // the peer closed the stream. Throws TlsError or std::system_error on failure.
  Io Read(char* buffer, std::size_t capacity, std::size_t& got);

  // Writes bytes (records of whole pieces of them): kDone with `sent` bytes taken. After
  // kWantRead/kWantWrite the same bytes must be offered again.
  Io Write(std::string_view bytes, std::size_t& sent);

  // Whether application data waits, without taking it: kDone with `waiting` set, kEnd, or
  // kWantRead when nothing waits (records that carry no data, such as session tickets, are
  // taken in on the way).
  Io Peek(bool& waiting);

  // Decrypted bytes held in the session, which the socket no longer shows.
  bool HasBuffered() const noexcept;

  // Sends the closing alert if the socket takes it now; never waits.
  void Close() noexcept;

 private:
  struct State;
  explicit TlsStream(std::unique_ptr<State> state) noexcept;
  std::unique_ptr<State> state_;
};

}  // namespace tarvish
