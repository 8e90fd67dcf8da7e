#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "OutputBuffer.h"

namespace tarvish::devserver {

// How values go out: as '+' simple strings (the usual form), or as '$' bulk strings.
enum class ValueForm { kSimple, kBulk };

// Appends replies to a connection's output in the forms clients of a Tarvish server read:
// values in the server's value form, numbers as ':' integers, a missing value as $-1, lists as
// a '*' header followed by one value per element, errors as '-' lines.
class Reply {
 public:
  explicit Reply(OutputBuffer& out, ValueForm form = ValueForm::kSimple) : out_(out), form_(form) {}

  ValueForm Form() const { return form_; }

  void Ok() { Simple("OK"); }
  // A stored value (a string, a field's name or value, a list element): '+' and the value, or
  // "$<length>" CR LF and the value, as the form says. A bulk string carries any bytes; in a '+'
  // line a CR becomes a blank (see Simple).
  void Value(std::string_view value);
  // A '$' bulk string whatever the form, for replies that carry any bytes (SCAN's keys).
  void Bulk(std::string_view value);
  // A '+' line whatever the form, for texts that are no stored value (PONG, the help texts). A
  // value goes out as it is, bytes and all, except that a CR becomes a blank, so that the reply
  // is one line to its CR LF whatever it is given (a lone LF stays: it ends no line). While
  // values go out as '+' lines, commands refuse arguments holding CR or LF, so no caller's text
  // holds one.
  void Simple(std::string_view value);
  // The keys of a KEYS reply: one '+' reply of the keys separated by LF, or in the bulk form an
  // array of one bulk string per key.
  void KeyList(std::span<const std::string_view> keys);
  void Integer(std::int64_t value);
  void Nil() { out_.append("$-1\r\n"); }
  void ArrayHeader(std::size_t count);
  // `message` is the whole text after '-', for instance "ERR syntax error". CR and LF in it
  // become blanks so an error always stays one line.
  void Error(std::string_view message);
  void WrongType() { Error("WRONGTYPE Operation against a key holding the wrong kind of value"); }

 private:
  OutputBuffer& out_;
  ValueForm form_;
};

}  // namespace tarvish::devserver
