#include "TlsStream.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

#include <tarvish/Errors.h>

namespace tarvish {
namespace {

struct CtxDeleter {
  void operator()(SSL_CTX* ctx) const noexcept { SSL_CTX_free(ctx); }
};
struct SslDeleter {
  void operator()(SSL* ssl) const noexcept { SSL_free(ssl); }
};

// The reason of the oldest error OpenSSL queued, as its text; the queue is emptied, so that it
// cannot be taken for the cause of a later failure.
std::string TakeQueuedError() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return {};
  const char* reason = ERR_reason_error_string(code);
  return reason != nullptr ? reason : "error " + std::to_string(ERR_GET_REASON(code));
}

// SSL_set_tlsext_host_name is a macro with a C cast in it.
int SendServerName(SSL* ssl, const std::string& name) {
  return static_cast<int>(SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                                   const_cast<char*>(name.c_str())));
}

bool IsAddress(const std::string& host) {
  unsigned char address[16];
  return ::inet_pton(AF_INET, host.c_str(), address) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// Called when the server asks for a client certificate and none was configured: noted, so that
// the server's refusal that follows can be named for what it is.
int NoteCertificateAsked(SSL* ssl, X509** /*certificate*/, EVP_PKEY** /*key*/) {
  *static_cast<bool*>(SSL_get_app_data(ssl)) = true;
  return 0;  // continue without one
}

// What the check of the server's certificate found, named for the user.
std::string VerifyFailure(long result, const std::string& name) {
  const std::string detail = X509_verify_cert_error_string(result);
  switch (result) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return "unknown CA: the server's certificate is not signed by a trusted CA (" + detail + ")";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return "name mismatch: the server's certificate is not for " + name + " (" + detail + ")";
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return "expired: the server's certificate has expired (" + detail + ")";
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "not yet valid: the server's certificate is not valid yet (" + detail + ")";
    default:
      return "the server's certificate was refused (" + detail + ")";
  }
}

}  // namespace

struct TlsStream::State {
  std::unique_ptr<SSL_CTX, CtxDeleter> ctx;
  std::unique_ptr<SSL, SslDeleter> ssl;
  std::string where;  // "host:port"
  std::string name;   // the name checked
  bool hasCertificate = false;
  bool certificateAsked = false;  // the server asked for one and none was configured
  bool handshakeDone = false;

  [[noreturn]] void Fail(const std::string& what) const {
    throw TlsError((handshakeDone ? "TLS session with " : "TLS handshake with ") + where +
                   " failed: " + what);
  }

  // The failure of a call that returned `result`, thrown with what it means; the conditions
  // that only ask for a wait, or the end of the stream, are returned.
  Io Outcome(int result) {
    const int error = SSL_get_error(ssl.get(), result);
    switch (error) {
      case SSL_ERROR_WANT_READ:
        return Io::kWantRead;
      case SSL_ERROR_WANT_WRITE:
        return Io::kWantWrite;
      case SSL_ERROR_ZERO_RETURN:
        if (handshakeDone) return Io::kEnd;
        ERR_clear_error();
        Fail("handshake refused: the server closed the connection during the handshake");
      case SSL_ERROR_SYSCALL: {
        const int saved = errno;
        ERR_clear_error();
        if (handshakeDone) {
          if (saved == 0) return Io::kEnd;
          throw std::system_error(saved, std::system_category(), "Failed to read from server");
        }
        Fail("handshake refused: the server closed the connection during the handshake" +
             (saved != 0 ? std::string(" (") + std::strerror(saved) + ")" : std::string()));
      }
      default:
        break;
    }
    const unsigned long code = ERR_peek_error();
    const int reason = ERR_GET_REASON(code);
    const long verified = SSL_get_verify_result(ssl.get());
    if (!handshakeDone && verified != X509_V_OK) {
      ERR_clear_error();
      Fail(VerifyFailure(verified, name));
    }
    const std::string text = TakeQueuedError();
    if (reason == SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED ||
        (certificateAsked && !hasCertificate && reason == SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE)) {
      Fail("no client certificate: the server requires one (" + text + ")");
    }
    if (reason == SSL_R_WRONG_VERSION_NUMBER || reason == SSL_R_PACKET_LENGTH_TOO_LONG ||
        reason == SSL_R_UNKNOWN_PROTOCOL) {
      Fail("the server does not speak TLS on this port (" + text + ")");
    }
    if (!handshakeDone) Fail("handshake refused (" + text + ")");
    Fail(text.empty() ? "error " + std::to_string(error) : text);
  }
};

bool TlsBuilt() noexcept {
  return true;
}

TlsStream::TlsStream(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}

TlsStream::~TlsStream() = default;

std::unique_ptr<TlsStream> TlsStream::Client(int fd, const TlsSettings& settings,
                                             std::string_view host, std::string where) {
  auto state = std::make_unique<State>();
  state->where = std::move(where);
  state->name = settings.serverName.empty() ? std::string(host) : settings.serverName;
  ERR_clear_error();
  const auto fail = [&](const std::string& what) {
    throw TlsError("TLS set-up for " + state->where + " failed: " + what + " (" +
                   TakeQueuedError() + ")");
  };
  state->ctx.reset(SSL_CTX_new(TLS_client_method()));
  if (!state->ctx) fail("no TLS context");
  SSL_CTX* const ctx = state->ctx.get();
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  if (!settings.insecureSkipVerify) {
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    if (!settings.caFile.empty() || !settings.caFolder.empty()) {
      if (SSL_CTX_load_verify_locations(
              ctx, settings.caFile.empty() ? nullptr : settings.caFile.c_str(),
              settings.caFolder.empty() ? nullptr : settings.caFolder.c_str()) != 1) {
        fail("cannot read the CA certificates " +
             (settings.caFile.empty() ? settings.caFolder : settings.caFile));
      }
    } else if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
      fail("cannot read the system's CA certificates");
    }
  } else {
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  }
  if (!settings.certFile.empty()) {
    if (SSL_CTX_use_certificate_chain_file(ctx, settings.certFile.c_str()) != 1) {
      fail("cannot read the client certificate " + settings.certFile);
    }
    if (SSL_CTX_use_PrivateKey_file(ctx, settings.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
      fail("cannot read the client key " + settings.keyFile);
    }
    if (SSL_CTX_check_private_key(ctx) != 1) {
      fail("the client key " + settings.keyFile + " does not match the certificate");
    }
    state->hasCertificate = true;
  }
  SSL_CTX_set_client_cert_cb(ctx, NoteCertificateAsked);
  state->ssl.reset(SSL_new(ctx));
  if (!state->ssl) fail("no TLS session");
  SSL* const ssl = state->ssl.get();
  SSL_set_app_data(ssl, &state->certificateAsked);
  // Partial writes let a write that the socket takes only in part report what went out; the
  // retry then offers the rest, from wherever the caller keeps it.
  SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // A peer that closes without the closing alert ends the stream as a close does: a cut reply
  // is found by the framing all the same.
  SSL_set_options(ssl, SSL_OP_IGNORE_UNEXPECTED_EOF);
  if (SSL_set_fd(ssl, fd) != 1) fail("cannot attach the socket");
  const bool address = IsAddress(state->name);
  if (!address && SendServerName(ssl, state->name) != 1) {
    fail("cannot send the name " + state->name);
  }
  if (!settings.insecureSkipVerify) {
    X509_VERIFY_PARAM* const param = SSL_get0_param(ssl);
    const int set = address ? X509_VERIFY_PARAM_set1_ip_asc(param, state->name.c_str())
                            : X509_VERIFY_PARAM_set1_host(param, state->name.c_str(), 0);
    if (set != 1) fail("cannot check the name " + state->name);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  }
  SSL_set_connect_state(ssl);
  return std::unique_ptr<TlsStream>(new TlsStream(std::move(state)));
}

TlsStream::Io TlsStream::Handshake() {
  ERR_clear_error();
  const int result = SSL_do_handshake(state_->ssl.get());
  if (result == 1) {
    state_->handshakeDone = true;
    return Io::kDone;
  }
  return state_->Outcome(result);
}

TlsStream::Io TlsStream::Read(char* buffer, std::size_t capacity, std::size_t& got) {
  ERR_clear_error();
  const int result = SSL_read_ex(state_->ssl.get(), buffer, capacity, &got);
  return result == 1 ? Io::kDone : state_->Outcome(result);
}

TlsStream::Io TlsStream::Write(std::string_view bytes, std::size_t& sent) {
  ERR_clear_error();
  const int result = SSL_write_ex(state_->ssl.get(), bytes.data(), bytes.size(), &sent);
  return result == 1 ? Io::kDone : state_->Outcome(result);
}

TlsStream::Io TlsStream::Peek(bool& waiting) {
  char byte = 0;
  std::size_t got = 0;
  ERR_clear_error();
  const int result = SSL_peek_ex(state_->ssl.get(), &byte, 1, &got);
  waiting = result == 1;
  return result == 1 ? Io::kDone : state_->Outcome(result);
}

bool TlsStream::HasBuffered() const noexcept {
  return SSL_pending(state_->ssl.get()) > 0;
}

void TlsStream::Close() noexcept {
  if (state_->handshakeDone) SSL_shutdown(state_->ssl.get());
  ERR_clear_error();
}

}  // namespace tarvish
