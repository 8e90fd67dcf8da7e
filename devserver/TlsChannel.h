#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

namespace tarvish::devserver {

// True when the server was built with TLS (OpenSSL).
bool TlsBuilt();

// The server's side of TLS: its certificate and key, and, when a CA file is given, the CA its
// clients' certificates must chain to (a client without one is then refused).
class TlsContext {
 public:
  // Throws std::runtime_error naming the file that cannot be used.
  TlsContext(const std::string& certFile, const std::string& keyFile, const std::string& caFile);
  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  struct Handle;
  Handle* Get() const { return handle_; }

 private:
  Handle* handle_ = nullptr;
};

// One connection's TLS session over its non-blocking socket. Receive and Send behave as recv
// and send do (bytes, 0 at the end of the stream, -1 with errno: EAGAIN to wait, another errno
// when the session failed), so that the connection treats both alike. The handshake runs
// within them; until it is done they take and give no data.
class TlsChannel {
 public:
  TlsChannel(const TlsContext& context, int fd);
  ~TlsChannel();
  TlsChannel(const TlsChannel&) = delete;
  TlsChannel& operator=(const TlsChannel&) = delete;

  ssize_t Receive(char* buffer, std::size_t capacity);
  ssize_t Send(const char* bytes, std::size_t size);
  // The handshake waits for the socket to take bytes.
  bool WantsWrite() const { return wantsWrite_; }
  // The first byte of the peer was no TLS record: a client speaking plain text.
  bool PeerSpeaksPlain() const { return plain_; }
  // Decrypted bytes held in the session, which epoll cannot see.
  bool Pending() const;
  // Why the session failed, after a -1 that was not EAGAIN.
  const std::string& Failure() const { return failure_; }
  // Sends the closing alert when the socket takes it now.
  void Shutdown();

 private:
  ssize_t Step(int result);
  bool Handshake();

  struct Session;
  std::unique_ptr<Session> session_;
  int fd_;
  bool handshakeDone_ = false;
  bool wantsWrite_ = false;
  bool plain_ = false;
  std::string failure_;
};

}  // namespace tarvish::devserver
