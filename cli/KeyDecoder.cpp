#include "KeyDecoder.h"

#include <utility>

#include <tarvish/TextRules.h>

namespace tarvish::cli {
namespace {

constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kQuote = 0x16;  // ^V
// A longer parameter string is no key this decoder knows; the rest of it is swallowed.
constexpr std::size_t kMaxParameters = 16;
// The parameter of the CSI ~ sequence that starts a paste, and the whole sequence that ends it.
constexpr std::string_view kPasteStart = "200";
constexpr std::string_view kPasteEnd = "\x1b[201~";

Key Action(KeyAction action) {
  return {action, {}};
}

// The control keys, by the byte the terminal sends for them.
std::optional<Key> ControlKey(unsigned char byte) {
  switch (byte) {
    case 0x01:
      return Action(KeyAction::Home);  // ^A
    case 0x02:
      return Action(KeyAction::Left);  // ^B
    case 0x03:
      return Action(KeyAction::Interrupt);  // ^C
    case 0x04:
      return Action(KeyAction::EndOfFile);  // ^D
    case 0x05:
      return Action(KeyAction::End);  // ^E
    case 0x06:
      return Action(KeyAction::Right);  // ^F
    case 0x07:
      return Action(KeyAction::Cancel);  // ^G
    case 0x08:
      return Action(KeyAction::Backspace);  // ^H
    case 0x09:
      return Action(KeyAction::Complete);  // Tab
    case 0x0A:
      return Action(KeyAction::Enter);  // LF
    case 0x0B:
      return Action(KeyAction::DeleteToEnd);  // ^K
    case 0x0C:
      return Action(KeyAction::ClearScreen);  // ^L
    case 0x0D:
      return Action(KeyAction::Enter);  // CR
    case 0x0E:
      return Action(KeyAction::Down);  // ^N
    case 0x10:
      return Action(KeyAction::Up);  // ^P
    case 0x12:
      return Action(KeyAction::Search);  // ^R
    case 0x15:
      return Action(KeyAction::DeleteToStart);  // ^U
    case 0x17:
      return Action(KeyAction::DeleteWordBefore);  // ^W
    case 0x1A:
      return Action(KeyAction::Suspend);  // ^Z
    case 0x7F:
      return Action(KeyAction::Backspace);  // DEL, what most terminals send
    default:
      return std::nullopt;
  }
}

// The final byte of ESC [ ... or ESC O ... with no parameters or with the usual ones.
std::optional<Key> CursorKey(char final) {
  switch (final) {
    case 'A':
      return Action(KeyAction::Up);
    case 'B':
      return Action(KeyAction::Down);
    case 'C':
      return Action(KeyAction::Right);
    case 'D':
      return Action(KeyAction::Left);
    case 'H':
      return Action(KeyAction::Home);
    case 'F':
      return Action(KeyAction::End);
    default:
      return std::nullopt;
  }
}

void Push(std::optional<Key> key, std::vector<Key>& keys) {
  if (key) keys.push_back(std::move(*key));
}

}  // namespace

void KeyDecoder::Feed(char c, std::vector<Key>& keys) {
  const auto byte = static_cast<unsigned char>(c);
  const bool afterCr = afterCr_;
  afterCr_ = false;
  switch (state_) {
    case State::Ground:
      if (byte == '\n' && afterCr) return;
      if (quoting_) {
        Quoted(byte, keys);
      } else {
        Anew(byte, keys);
      }
      return;
    case State::Escape:
      AfterEscape(byte, keys);
      return;
    case State::Csi:
      InCsi(byte, keys);
      return;
    case State::Ss3:
      state_ = State::Ground;
      if (byte >= 0x40 && byte <= 0x7E) {
        Push(CursorKey(static_cast<char>(byte)), keys);
      } else {
        Ground(byte, keys);
      }
      return;
    case State::Utf8:
      Utf8Byte(byte, keys);
      return;
    case State::PasteEnd:
      PasteEndMark(byte, keys);
      return;
  }
}

std::optional<Key> KeyDecoder::TakeLoneEscape() {
  if (state_ != State::Escape) return std::nullopt;
  state_ = State::Ground;
  return Action(KeyAction::Escape);
}

void KeyDecoder::Anew(unsigned char byte, std::vector<Key>& keys) {
  if (pasting_) {
    Pasted(byte, keys);
  } else {
    Ground(byte, keys);
  }
}

void KeyDecoder::Ground(unsigned char byte, std::vector<Key>& keys) {
  if (byte == kEscape) {
    state_ = State::Escape;
    return;
  }
  if (byte == kQuote) {
    quoting_ = true;
    return;
  }
  if (byte == '\r') afterCr_ = true;
  if (byte < 0x20 || byte == 0x7F) {
    Push(ControlKey(byte), keys);
  } else if (byte < 0x80) {
    Text(byte, keys);
  } else {
    StartCharacter(byte);
  }
}

void KeyDecoder::Pasted(unsigned char byte, std::vector<Key>& keys) {
  if (byte == kEscape) {
    // Perhaps the end of the paste: held until the mark is complete or cannot be any more.
    state_ = State::PasteEnd;
    pending_.assign(1, static_cast<char>(byte));
    return;
  }
  if (byte == '\r' || byte == '\n') {
    afterCr_ = byte == '\r';
    keys.push_back(Action(KeyAction::PastedLineEnd));
    return;
  }
  if (byte < 0x80) {
    Text(byte, keys);
    return;
  }
  textCharacter_ = true;
  StartCharacter(byte);
}

void KeyDecoder::Quoted(unsigned char byte, std::vector<Key>& keys) {
  quoting_ = false;
  if (byte < 0x80) {
    Text(byte, keys);
    return;
  }
  textCharacter_ = true;
  StartCharacter(byte);
}

void KeyDecoder::AfterEscape(unsigned char byte, std::vector<Key>& keys) {
  state_ = State::Ground;
  if (byte == '[') {
    state_ = State::Csi;
    pending_.clear();
    return;
  }
  if (byte == 'O') {
    state_ = State::Ss3;
    return;
  }
  if (byte == 'b' || byte == 'B') {
    keys.push_back(Action(KeyAction::WordLeft));  // Alt-B
    return;
  }
  if (byte == 'f' || byte == 'F') {
    keys.push_back(Action(KeyAction::WordRight));  // Alt-F
    return;
  }
  if (byte == kEscape) {
    state_ = State::Escape;
    return;
  }
  // Alt with another key: no meaning. A control or a UTF-8 byte starts anew, so nothing of it is
  // lost or half taken.
  if (byte < 0x20 || byte >= 0x7F) Ground(byte, keys);
}

void KeyDecoder::InCsi(unsigned char byte, std::vector<Key>& keys) {
  if (byte >= 0x20 && byte <= 0x3F) {  // parameter and intermediate bytes
    if (pending_.size() < kMaxParameters) pending_.push_back(static_cast<char>(byte));
    return;
  }
  state_ = State::Ground;
  if (byte >= 0x40 && byte <= 0x7E) {
    CsiFinal(static_cast<char>(byte), keys);
  } else {
    Ground(byte, keys);  // not a sequence after all: the byte counts on its own
  }
}

void KeyDecoder::CsiFinal(char final, std::vector<Key>& keys) {
  if (pending_.empty() || pending_ == "1") {
    if (std::optional<Key> key = CursorKey(final)) {
      keys.push_back(std::move(*key));
      return;
    }
  }
  // Ctrl (5) or Alt (3) with Left and Right move by words.
  if (pending_ == "1;5" || pending_ == "5" || pending_ == "1;3") {
    if (final == 'C') keys.push_back(Action(KeyAction::WordRight));
    if (final == 'D') keys.push_back(Action(KeyAction::WordLeft));
    return;
  }
  if (final != '~') return;
  if (pending_ == "1" || pending_ == "7") keys.push_back(Action(KeyAction::Home));
  if (pending_ == "4" || pending_ == "8") keys.push_back(Action(KeyAction::End));
  if (pending_ == "3") keys.push_back(Action(KeyAction::Delete));
  if (pending_ == kPasteStart) pasting_ = true;
}

void KeyDecoder::PasteEndMark(unsigned char byte, std::vector<Key>& keys) {
  pending_.push_back(static_cast<char>(byte));
  if (kPasteEnd.starts_with(pending_)) {
    if (pending_.size() == kPasteEnd.size()) {
      pasting_ = false;
      state_ = State::Ground;
    }
    return;
  }
  // Not the end after all: what was held is pasted text, and this byte counts on its own.
  state_ = State::Ground;
  for (std::size_t i = 0; i + 1 < pending_.size(); ++i) {
    Text(static_cast<unsigned char>(pending_[i]), keys);
  }
  Pasted(byte, keys);
}

void KeyDecoder::StartCharacter(unsigned char byte) {
  needed_ = Utf8SequenceLength(static_cast<char>(byte));
  if (needed_ == 0) {  // a byte that starts no character
    textCharacter_ = false;
    return;
  }
  state_ = State::Utf8;
  pending_.assign(1, static_cast<char>(byte));
}

void KeyDecoder::Utf8Byte(unsigned char byte, std::vector<Key>& keys) {
  const bool text = textCharacter_;
  if ((byte & 0xC0) != 0x80) {
    // Cut short: the bytes so far are dropped and this one counts on its own.
    state_ = State::Ground;
    textCharacter_ = false;
    Anew(byte, keys);
    return;
  }
  pending_.push_back(static_cast<char>(byte));
  if (pending_.size() < needed_) return;
  state_ = State::Ground;
  textCharacter_ = false;
  const ScannedCodePoint c = ScanCodePoint(pending_, 0);
  // Overlong forms and surrogates are no character. The C1 controls are no key either; pasted
  // or quoted they are text, as the C0 controls are.
  if (!c.valid || c.length != pending_.size() || (c.value <= 0x9F && !text)) return;
  keys.push_back(Key{KeyAction::Insert, pending_});
}

void KeyDecoder::Text(unsigned char byte, std::vector<Key>& keys) {
  keys.push_back(Key{KeyAction::Insert, std::string(1, static_cast<char>(byte))});
}

}  // namespace tarvish::cli
