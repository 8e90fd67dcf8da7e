// The TLS session of a build without OpenSSL: settings that ask for TLS are refused before
// anything is dialled (ConnectionSettings::Check), so no session is ever made.
#include <stdexcept>

#include "TlsStream.h"

namespace tarvish {

bool TlsBuilt() noexcept {
  return false;
}

struct TlsStream::State {};

TlsStream::TlsStream(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
TlsStream::~TlsStream() = default;

std::unique_ptr<TlsStream> TlsStream::Client(int /*fd*/, const TlsSettings& /*settings*/,
                                             std::string_view /*host*/, std::string /*where*/) {
  throw std::invalid_argument("TLS support not built");
}
TlsStream::Io TlsStream::Handshake() {
  return Io::kEnd;
}
TlsStream::Io TlsStream::Read(char* /*buffer*/, std::size_t /*capacity*/, std::size_t& got) {
  got = 0;
  return Io::kEnd;
}
TlsStream::Io TlsStream::Write(std::string_view /*bytes*/, std::size_t& sent) {
  sent = 0;
  return Io::kEnd;
}
TlsStream::Io TlsStream::Peek(bool& waiting) {
  waiting = false;
  return Io::kEnd;
}
bool TlsStream::HasBuffered() const noexcept {
  return false;
}
void TlsStream::Close() noexcept {}

}  // namespace tarvish
