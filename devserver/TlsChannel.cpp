/*
 * Wraps OpenSSL so that a TLS connection can be used like a non-blocking socket. TlsContext loads
 * the certificate, key and optional CA once, and each TlsChannel makes its own session from it.
 * Receive and Send first drive the handshake, then move bytes; Step turns OpenSSL's failures into
 * a return value and errno as recv would give them. OpenSSL's error queue is shared by all
 * sessions of a thread, so it is cleared before each operation, lest an old entry be taken for a
 * new failure.
 */
#include "TlsChannel.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tarvish::devserver {
namespace {

// Takes the oldest queued error, then empties the queue so that the rest cannot colour a later
// call.
std::string QueuedError() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "no reason given";
  const char* reason = ERR_reason_error_string(code);
  return reason != nullptr ? reason : "error " + std::to_string(ERR_GET_REASON(code));
}

// The first byte of every TLS connection: a handshake record.
constexpr unsigned char kHandshakeRecord = 0x16;

}  // namespace

bool TlsBuilt() {
  return true;
}

struct TlsContext::Handle {
  SSL_CTX* ctx = nullptr;
};

TlsContext::TlsContext(const std::string& certFile, const std::string& keyFile,
                       const std::string& caFile)
    : handle_(new Handle) {
  ERR_clear_error();
  handle_->ctx = SSL_CTX_new(TLS_server_method());
  // A constructor that throws never gets its destructor run, so the handle is freed here. The
  // reason is fetched before anything is freed.
  const auto fail = [&](const std::string& what) {
    const std::string reason = QueuedError();
    SSL_CTX_free(handle_->ctx);
    delete handle_;
    handle_ = nullptr;
    throw std::runtime_error(what + " (" + reason + ")");
  };
  if (handle_->ctx == nullptr) fail("cannot make a TLS context");
  SSL_CTX* const ctx = handle_->ctx;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1) {
    fail("cannot use the certificate file " + certFile);
  }
  if (SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    fail("cannot use the key file " + keyFile);
  }
  // Needs both the certificate and the key loaded, hence its place after them.
  if (SSL_CTX_check_private_key(ctx) != 1) fail("the key does not match the certificate");
  if (!caFile.empty()) {
    if (SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr) != 1) {
      fail("cannot use the CA file " + caFile);
    }
    // The call above loads the CA for verifying; these names are what the server sends to tell
    // clients which issuers it accepts. The context takes ownership of the list, so it is not
    // freed here.
    STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(caFile.c_str());
    if (names == nullptr) fail("cannot read the CA names of " + caFile);
    SSL_CTX_set_client_CA_list(ctx, names);
    // SSL_VERIFY_PEER alone would let in a client that shows no certificate; the second flag makes
    // that a failed handshake.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  }
  // Clients come and go in tests; nothing is resumed, so no tickets are sent either.
  SSL_CTX_set_num_tickets(ctx, 0);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
}

TlsContext::~TlsContext() {
  if (handle_ != nullptr) SSL_CTX_free(handle_->ctx);
  delete handle_;
}

struct TlsChannel::Session {
  SSL* ssl = nullptr;
  ~Session() { SSL_free(ssl); }
};

TlsChannel::TlsChannel(const TlsContext& context, int fd)
    : session_(std::make_unique<Session>()), fd_(fd) {
  session_->ssl = SSL_new(context.Get()->ctx);
  if (session_->ssl == nullptr) throw std::runtime_error("cannot make a TLS session");
  // The session does not take over the descriptor: freeing it leaves fd open for its owner to
  // close.
  SSL_set_fd(session_->ssl, fd);
  // Send may thus report fewer bytes than given, and a retry may pass the same bytes from another
  // address, as happens when an output buffer is reallocated.
  SSL_set_mode(session_->ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL_set_options(session_->ssl, SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_set_accept_state(session_->ssl);
}

// Defined here because destroying the unique_ptr needs the complete Session type.
TlsChannel::~TlsChannel() = default;

// Must directly follow the failed call, since it reads that call's error queue and errno. Returns
// 0 for the end of the stream, or -1 with errno set, EAGAIN meaning try again later.
ssize_t TlsChannel::Step(int result) {
  const int error = SSL_get_error(session_->ssl, result);
  // TLS may have to write in order to read and the other way round, so the direction to wait for
  // is recorded from the error, not from the operation.
  wantsWrite_ = error == SSL_ERROR_WANT_WRITE;
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
    errno = EAGAIN;
    return -1;
  }
  if (error == SSL_ERROR_ZERO_RETURN) return 0;
  if (error == SSL_ERROR_SYSCALL) {
    // Saved first, as the calls that follow may change errno.
    const int saved = errno;
    ERR_clear_error();
    if (saved == 0) return 0;
    failure_ = std::string("the connection failed: ") + std::strerror(saved);
    errno = saved;
    return -1;
  }
  failure_ = QueuedError();
  errno = EPROTO;
  return -1;
}

bool TlsChannel::Handshake() {
  if (handshakeDone_) return true;
  if (!plain_ && SSL_in_before(session_->ssl)) {
    // A client that speaks plain text on this port is told so, in plain text.
    unsigned char first = 0;
    // MSG_PEEK leaves the byte in the socket for the handshake to read. A plain "PING" starts with
    // 0x50, not 0x16, and is caught here; if nothing has arrived yet, the handshake goes ahead and
    // waits.
    const ssize_t peeked = ::recv(fd_, &first, 1, MSG_PEEK);
    if (peeked == 1 && first != kHandshakeRecord) {
      plain_ = true;
      failure_ = "the client speaks no TLS";
      errno = EPROTO;
      return false;
    }
  }
  ERR_clear_error();
  const int result = SSL_do_handshake(session_->ssl);
  if (result == 1) {
    handshakeDone_ = true;
    wantsWrite_ = false;
    return true;
  }
  const ssize_t outcome = Step(result);
  if (outcome == 0) errno = 0;  // the peer left during the handshake
  // EAGAIN only means the handshake is unfinished and the caller should come back. If the peer
  // left, Step gave 0 and errno was zeroed above, so it becomes ECONNRESET here.
  if (outcome >= 0 || errno != EAGAIN) {
    if (failure_.empty()) failure_ = "the client left during the handshake";
    if (errno == 0 || errno == EAGAIN) errno = ECONNRESET;
  }
  return false;
}

ssize_t TlsChannel::Receive(char* buffer, std::size_t capacity) {
  if (!Handshake()) return -1;
  std::size_t got = 0;
  ERR_clear_error();
  const int result = SSL_read_ex(session_->ssl, buffer, capacity, &got);
  if (result == 1) return static_cast<ssize_t>(got);
  return Step(result);
}

ssize_t TlsChannel::Send(const char* bytes, std::size_t size) {
  if (!Handshake()) return -1;
  std::size_t sent = 0;
  ERR_clear_error();
  const int result = SSL_write_ex(session_->ssl, bytes, size, &sent);
  if (result == 1) return static_cast<ssize_t>(sent);
  const ssize_t outcome = Step(result);
  // A 0 from Send would look like no progress instead of a closed connection, so it becomes EPIPE.
  if (outcome == 0) {
    errno = EPIPE;
    return -1;
  }
  return outcome;
}

// Bytes already decrypted inside the session no longer make the descriptor readable, so a loop
// that only polls would leave them waiting.
bool TlsChannel::Pending() const {
  return SSL_pending(session_->ssl) > 0;
}

void TlsChannel::Shutdown() {
  // Skipped before the handshake is done, when OpenSSL treats it as an error. The single call
  // sends the closing alert without waiting for the peer's.
  if (handshakeDone_) SSL_shutdown(session_->ssl);
  ERR_clear_error();
}

}  // namespace tarvish::devserver
