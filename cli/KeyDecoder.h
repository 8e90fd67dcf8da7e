#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tarvish::cli {

// What a key (or a known escape sequence) asks the line editor to do.
enum class KeyAction {
  Insert,  // the key's text: one character, a control character when pasted or quoted
  Enter,
  PastedLineEnd,  // a line end inside a paste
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
  Escape,  // Esc on its own, with no key after it within the wait
};

struct Key {
  KeyAction action;
  std::string text;  // Insert: the UTF-8 bytes of the character
};

// Turns the bytes a terminal sends into keys, one byte at a time. Escape sequences that it does
// not know, control keys without a meaning and ill-formed UTF-8 are swallowed, never inserted.
// A CR LF pair is one Enter, as LF, CR or CR LF each end a line.
//
// Between the bracketed-paste marks ESC [ 200 ~ and ESC [ 201 ~ every character is text, tabs,
// ESC and other control characters included, and each line end is a PastedLineEnd. After ^V
// the next key is text as well: a byte as it is, or the UTF-8 character it starts.
//
// A lone ESC may be the Escape key or the start of a sequence, which only the next byte tells;
// the decoder holds it (HoldsLoneEscape) until a byte comes or the reader, having waited a
// moment for one, takes it as the Escape key (TakeLoneEscape).
class KeyDecoder {
 public:
  // Appends to `keys` the keys that this byte completes: none or one, or the characters of a
  // paste that only looked like its end mark.
  void Feed(char c, std::vector<Key>& keys);

  bool HoldsLoneEscape() const noexcept { return state_ == State::Escape; }
  // The Escape key when HoldsLoneEscape (the decoder is in its ground state after it), nothing
  // otherwise.
  std::optional<Key> TakeLoneEscape();

 private:
  enum class State { Ground, Escape, Csi, Ss3, Utf8, PasteEnd };

  void Ground(unsigned char byte, std::vector<Key>& keys);
  void Pasted(unsigned char byte, std::vector<Key>& keys);
  void Quoted(unsigned char byte, std::vector<Key>& keys);
  void AfterEscape(unsigned char byte, std::vector<Key>& keys);
  void InCsi(unsigned char byte, std::vector<Key>& keys);
  void CsiFinal(char final, std::vector<Key>& keys);
  void PasteEndMark(unsigned char byte, std::vector<Key>& keys);
  void Utf8Byte(unsigned char byte, std::vector<Key>& keys);
  // A byte that counts on its own, in a paste or outside one.
  void Anew(unsigned char byte, std::vector<Key>& keys);
  // Starts the UTF-8 character whose lead byte this is (swallowed when it leads none).
  void StartCharacter(unsigned char byte);
  void Text(unsigned char byte, std::vector<Key>& keys);

  State state_ = State::Ground;
  std::string pending_;  // parameters of a CSI sequence, the bytes of a UTF-8 character, or the
                         // part of the paste's end mark seen so far
  std::size_t needed_ = 0;
  bool afterCr_ = false;
  bool pasting_ = false;
  bool quoting_ = false;        // after ^V
  bool textCharacter_ = false;  // the UTF-8 character being read is text whatever it is
};

}  // namespace tarvish::cli
