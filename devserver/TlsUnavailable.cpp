// The TLS of a server built without OpenSSL: the options that ask for it are refused, so none
// of this is ever reached.
#include <cerrno>
#include <stdexcept>

#include "TlsChannel.h"

namespace tarvish::devserver {

bool TlsBuilt() {
  return false;
}

struct TlsContext::Handle {};

TlsContext::TlsContext(const std::string& /*certFile*/, const std::string& /*keyFile*/,
                       const std::string& /*caFile*/) {
  throw std::runtime_error("TLS support not built");
}
TlsContext::~TlsContext() = default;

struct TlsChannel::Session {};

TlsChannel::TlsChannel(const TlsContext& /*context*/, int fd) : fd_(fd) {
  throw std::runtime_error("TLS support not built");
}
TlsChannel::~TlsChannel() = default;
ssize_t TlsChannel::Receive(char* /*buffer*/, std::size_t /*capacity*/) {
  errno = EPROTO;
  return -1;
}
ssize_t TlsChannel::Send(const char* /*bytes*/, std::size_t /*size*/) {
  errno = EPROTO;
  return -1;
}
bool TlsChannel::Pending() const {
  return false;
}
void TlsChannel::Shutdown() {}

}  // namespace tarvish::devserver
