#pragma once

#include <cerrno>
#include <functional>
#include <ostream>
#include <string>
#include <system_error>

#include <tarvish/Errors.h>
#include <tarvish/TarvishClient.h>

namespace tarvish::testing {

// What one call gave its caller: a response text, a connection error, or "Not connected".
struct Outcome {
  enum class Kind { Text, SystemError, NotConnected, OtherError };
  Kind kind = Kind::Text;
  std::string text;  // the response text, or the error's message
  std::error_code code;

  bool IsText(std::string_view expected) const { return kind == Kind::Text && text == expected; }
  // A failed write or read on a connection the peer has closed or reset.
  bool IsBrokenConnection() const {
    return kind == Kind::SystemError && code.category() == std::system_category() &&
           (code.value() == EPIPE || code.value() == ECONNRESET);
  }
};

inline std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  switch (outcome.kind) {
    case Outcome::Kind::Text:
      return out << "text \"" << outcome.text << "\"";
    case Outcome::Kind::SystemError:
      return out << "system_error " << outcome.code << " \"" << outcome.text << "\"";
    case Outcome::Kind::NotConnected:
      return out << "NotConnectedError \"" << outcome.text << "\"";
    case Outcome::Kind::OtherError:
      return out << "other error \"" << outcome.text << "\"";
  }
  return out;
}

// Runs `call` and records what the caller would see.
inline Outcome Observe(const std::function<std::string()>& call) {
  Outcome outcome;
  try {
    outcome.text = call();
  } catch (const NotConnectedError& error) {
    outcome.kind = Outcome::Kind::NotConnected;
    outcome.text = error.what();
  } catch (const std::system_error& error) {
    outcome.kind = Outcome::Kind::SystemError;
    outcome.text = error.what();
    outcome.code = error.code();
  } catch (const std::exception& error) {
    outcome.kind = Outcome::Kind::OtherError;
    outcome.text = error.what();
  }
  return outcome;
}

// The message of a failed write or read as the client reports it, for the errno of the failure.
inline std::string ConnectionFailureMessage(const char* what, int error) {
  return std::string(what) + ": " + std::system_category().message(error);
}

}  // namespace tarvish::testing
