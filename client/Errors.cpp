#include <tarvish/Errors.h>

#include <cerrno>
#include <new>
#include <typeinfo>

namespace tarvish {
namespace {

ErrorCode CodeOfErrno(int value) noexcept {
  switch (value) {
    case ETIMEDOUT:
      return ErrorCode::kTimeout;
    case EBADMSG:
    case EPROTO:
      return ErrorCode::kProtocolError;
    case ECONNREFUSED:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
    case EADDRNOTAVAIL:
      return ErrorCode::kConnectionRefused;
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
      return ErrorCode::kConnectionClosed;
    case ENOMEM:
      return ErrorCode::kOutOfMemory;
    case EINTR:
      return ErrorCode::kInterrupted;
    case EMSGSIZE:
      return ErrorCode::kReplyTooLarge;
    default:
      return ErrorCode::kSystemError;
  }
}

}  // namespace

ErrorCode ErrorCodeOf(const std::exception& error) noexcept {
  // The library's own types first, then the standard ones they derive from.
  if (dynamic_cast<const NotConnectedError*>(&error) != nullptr) return ErrorCode::kNotConnected;
  if (dynamic_cast<const ConnectionClosedError*>(&error) != nullptr) {
    return ErrorCode::kConnectionClosed;
  }
  if (dynamic_cast<const ProtocolError*>(&error) != nullptr) return ErrorCode::kProtocolError;
  if (dynamic_cast<const TlsError*>(&error) != nullptr) return ErrorCode::kTls;
  if (dynamic_cast<const TimeoutError*>(&error) != nullptr) return ErrorCode::kTimeout;
  if (dynamic_cast<const InterruptedError*>(&error) != nullptr) return ErrorCode::kInterrupted;
  if (dynamic_cast<const ServerReplyError*>(&error) != nullptr) {
    return ErrorCode::kServerErrorReply;
  }
  if (dynamic_cast<const UnexpectedReplyError*>(&error) != nullptr) {
    return ErrorCode::kUnexpectedReply;
  }
  if (dynamic_cast<const MisuseError*>(&error) != nullptr) return ErrorCode::kMisuse;
  if (dynamic_cast<const ReplyTooLargeError*>(&error) != nullptr) {
    return ErrorCode::kReplyTooLarge;
  }
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return ErrorCode::kOutOfMemory;
  if (dynamic_cast<const std::invalid_argument*>(&error) != nullptr) {
    return ErrorCode::kArgumentRefused;
  }
  if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
    const std::error_code& code = system->code();
    if (code.category() == ResolverCategory()) return ErrorCode::kNameResolution;
    if (code.category() == std::system_category() || code.category() == std::generic_category()) {
      return CodeOfErrno(code.value());
    }
  }
  return ErrorCode::kSystemError;
}

}  // namespace tarvish
