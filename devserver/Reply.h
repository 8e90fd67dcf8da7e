#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvish::devserver {

// Appends replies to a connection's output in the forms clients of a Tarvish server read:
// values as '+' simple strings, numbers as ':' integers, a missing value as $-1, lists as a
// '*' header followed by one '+' line per element, errors as '-' lines.
class Reply {
 public:
  explicit Reply(std::string& out) : out_(out) {}

  void Ok() { Simple("OK"); }
  // A value goes out as it is, bytes and all, except that a CR becomes a blank, so that the
  // reply is one line to its CR LF whatever it is given (a lone LF stays: it ends no line).
  // Commands refuse arguments holding CR or LF, so no caller's text holds one.
  void Simple(std::string_view value);
  void Integer(std::int64_t value);
  void Nil() { out_.append("$-1\r\n"); }
  void ArrayHeader(std::size_t count);
  // `message` is the whole text after '-', for instance "ERR syntax error". CR and LF in it
  // become blanks so an error always stays one line.
  void Error(std::string_view message);
  void WrongType() { Error("WRONGTYPE Operation against a key holding the wrong kind of value"); }

 private:
  std::string& out_;
};

}  // namespace tarvish::devserver
