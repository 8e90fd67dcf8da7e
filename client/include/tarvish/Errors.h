#pragma once

#include <cerrno>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>

#include <tarvish/Export.h>

namespace tarvish {

// The error category of resolver failures (getaddrinfo's EAI_* codes), carried by the
// std::system_error that a failed name resolution throws.
TARVISH_CLIENT_API const std::error_category& ResolverCategory() noexcept;

// Raised by every operation that needs the connection once it is closed (by Dispose) or broken
// (by a failed send or receive). Its message is always "Not connected to server".
class TARVISH_CLIENT_API NotConnectedError : public std::logic_error {
 public:
  NotConnectedError() : std::logic_error("Not connected to server") {}
};

// Raised when a time-out of the client runs out: the connect time-out while connecting (no
// client exists then), or the command time-out while a command is written or its reply awaited.
// A command that timed out may have run on the server; its connection is closed and counts as
// broken, since any later reply would be out of step, and nothing is retried. A
// std::system_error carrying ETIMEDOUT.
class TARVISH_CLIENT_API TimeoutError : public std::system_error {
 public:
  explicit TimeoutError(const std::string& what)
      : std::system_error(ETIMEDOUT, std::system_category(), what) {}
};

// Raised when RequestAbandon (TarvishClient) abandoned the exchange in progress, typically from
// a SIGINT handler while the caller waited for a reply. The command may have run on the server;
// its connection is closed and counts as broken, since its reply would otherwise be taken for
// the answer to the next command, and nothing is retried. A std::system_error carrying EINTR.
class TARVISH_CLIENT_API InterruptedError : public std::system_error {
 public:
  explicit InterruptedError(const std::string& what)
      : std::system_error(EINTR, std::system_category(), what) {}
};

// Raised when the server ends the connection (a read finds the end of the stream) before every
// reply that an exchange waits for has arrived whole, or before the next command is written:
// what arrived of a cut reply is never a result. The connection is closed and counts as
// broken. A std::system_error carrying ECONNRESET; its message says that the server closed the
// connection and whether a reply was cut or the command was not sent. QUIT alone takes the end
// of the stream as its answer and raises nothing.
class TARVISH_CLIENT_API ConnectionClosedError : public std::system_error {
 public:
  explicit ConnectionClosedError(const std::string& what)
      : std::system_error(ECONNRESET, std::system_category(), what) {}
};

// Raised when the server's bytes cannot be the replies to the lines written: bytes beyond the
// replies awaited (found in the exchange's reads, or waiting before the next command is
// written), a header whose count is not allowed, or a bulk body not followed by CR LF. The
// connection is closed and counts as broken, since every later reply would be out of step. A
// std::system_error carrying EBADMSG.
class TARVISH_CLIENT_API ProtocolError : public std::system_error {
 public:
  explicit ProtocolError(const std::string& what)
      : std::system_error(EBADMSG, std::system_category(), what) {}
};

// Raised when a reply is larger than the client's limit per reply, or the replies of one
// exchange together larger than its limit per exchange (SetMaxReplyBytes, SetMaxExchangeBytes):
// as soon as a header claims more, or the bytes that came pass it. The message names the limit
// and how to raise it. The connection is closed and counts as broken, since the rest of the
// replies would be taken for the answers to later commands. A std::system_error carrying
// EMSGSIZE.
class TARVISH_CLIENT_API ReplyTooLargeError : public std::system_error {
 public:
  explicit ReplyTooLargeError(const std::string& what)
      : std::system_error(EMSGSIZE, std::system_category(), what) {}
};

// Raised when TLS fails: the handshake (the server's certificate not trusted, expired or for
// another name, a server that refused the handshake or wants a client certificate, a peer that
// speaks no TLS), a session that breaks later, or a certificate, key or CA file that cannot be
// used. Its message says which of these happened, and nothing else. The connection is closed.
class TARVISH_CLIENT_API TlsError : public std::runtime_error {
 public:
  explicit TlsError(const std::string& what) : std::runtime_error(what) {}
};

// Raised by the Try operations when the server answered with an error reply, and by every typed
// operation while TarvishClient::SetErrorRepliesRaise is on: its message is the reply's text
// after the '-' mark, without the line end ("ERR no such key"). The connection stays usable.
class TARVISH_CLIENT_API ServerReplyError : public std::runtime_error {
 public:
  explicit ServerReplyError(const std::string& serverText) : std::runtime_error(serverText) {}
};

// Raised by the Try operations when the reply has a form that gives no value and no nil (an
// integer, an array of elements, an empty reply): the message quotes the start of the reply.
// The connection stays usable. Raised too by an accessor of a Reply of another kind ("Reply is
// Integer, not Array").
class TARVISH_CLIENT_API UnexpectedReplyError : public std::runtime_error {
 public:
  explicit UnexpectedReplyError(const std::string& what) : std::runtime_error(what) {}
};

// Raised, with nothing sent or queued, by an operation called in a state where its result could
// not be its own: a Try operation in pipeline mode.
class TARVISH_CLIENT_API MisuseError : public std::logic_error {
 public:
  explicit MisuseError(const std::string& what) : std::logic_error(what) {}
};

// Why an operation failed, as a fixed number: the same table, with the same values, as the C
// interface's TARVISH_OK and TARVISH_ERROR_* codes. A value is never reused for another reason.
enum class ErrorCode : std::int32_t {
  kOk = 0,
  kNotConnected = 1,       // NotConnectedError
  kConnectionClosed = 2,   // ConnectionClosedError; ECONNRESET, EPIPE
  kTimeout = 3,            // TimeoutError, ETIMEDOUT
  kProtocolError = 4,      // ProtocolError; EBADMSG, EPROTO
  kArgumentRefused = 5,    // std::invalid_argument: a bad command name, array, size or port
  kNameResolution = 6,     // ResolverCategory()
  kConnectionRefused = 7,  // ECONNREFUSED, or the network or host unreachable
  kOutOfMemory = 8,        // std::bad_alloc, ENOMEM
  kServerErrorReply = 9,   // ServerReplyError
  kUnexpectedReply = 10,   // UnexpectedReplyError
  kInterrupted = 11,       // InterruptedError (RequestAbandon); EINTR
  kUnknownHandle = 12,     // the C interface: a handle that names no client
  kSystemError = 13,       // any other system error, or any other failure
  kMisuse = 14,            // MisuseError
  kReplyTooLarge = 15,     // ReplyTooLargeError; EMSGSIZE
  // 16 is kept for the loss of a subscription's connection.
  kTls = 17,               // TlsError
};

// The code of any exception the library raises (the error types keep their own std::system_error
// codes; this only sorts them): kSystemError for an exception it does not know.
TARVISH_CLIENT_API ErrorCode ErrorCodeOf(const std::exception& error) noexcept;

}  // namespace tarvish
