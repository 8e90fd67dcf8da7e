#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tarvish::cli {

// What a key (or a known escape sequence) asks the line editor to do.
enum class KeyAction {
  Insert,  // the key's text: one character
  Enter,
  Left,
  Right,
  Home,
  End,
  WordLeft,
  WordRight,
  Backspace,
  Delete,
  DeleteToStart,
  DeleteToEnd,
  DeleteWordBefore,
  Up,
  Down,
  Search,
  Complete,
  ClearScreen,
  Interrupt,
  EndOfFile,  // ^D: the end of input on an empty line, Delete elsewhere
  Suspend,
  Cancel,  // ^G: leave the search
};

struct Key {
  KeyAction action;
  std::string text;  // Insert: the UTF-8 bytes of the character
};

// Turns the bytes a terminal sends into keys, one byte at a time. Escape sequences that it does
// not know, control keys without a meaning and ill-formed UTF-8 are swallowed, never inserted.
// A CR LF pair is one Enter, as LF, CR or CR LF each end a line.
class KeyDecoder {
 public:
  // The key that this byte completes, if any.
  std::optional<Key> Feed(char c);

 private:
  enum class State { Ground, Escape, Csi, Ss3, Utf8 };

  std::optional<Key> Ground(unsigned char byte);
  std::optional<Key> CsiFinal(char final);
  std::optional<Key> Utf8Byte(unsigned char byte);

  State state_ = State::Ground;
  std::string pending_;  // parameters of a CSI sequence, or the bytes of a UTF-8 character
  std::size_t needed_ = 0;
  bool afterCr_ = false;
};

}  // namespace tarvish::cli
