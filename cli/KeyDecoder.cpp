#include "KeyDecoder.h"

#include <tarvish/TextRules.h>

namespace tarvish::cli {
namespace {

constexpr unsigned char kEscape = 0x1B;
// A longer parameter string is no key this decoder knows; the rest of it is swallowed.
constexpr std::size_t kMaxParameters = 16;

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

}  // namespace

std::optional<Key> KeyDecoder::Feed(char c) {
  const auto byte = static_cast<unsigned char>(c);
  const bool afterCr = afterCr_;
  afterCr_ = false;
  switch (state_) {
    case State::Ground:
      if (byte == '\n' && afterCr) return std::nullopt;
      return Ground(byte);
    case State::Escape:
      state_ = State::Ground;
      if (byte == '[') {
        state_ = State::Csi;
        pending_.clear();
        return std::nullopt;
      }
      if (byte == 'O') {
        state_ = State::Ss3;
        return std::nullopt;
      }
      if (byte == 'b' || byte == 'B') return Action(KeyAction::WordLeft);   // Alt-B
      if (byte == 'f' || byte == 'F') return Action(KeyAction::WordRight);  // Alt-F
      if (byte == kEscape) {
        state_ = State::Escape;
        return std::nullopt;
      }
      // Alt with another key: no meaning. A control or a UTF-8 byte starts anew, so nothing of
      // it is lost or half taken.
      if (byte < 0x20 || byte >= 0x7F) return Ground(byte);
      return std::nullopt;
    case State::Csi:
      if (byte >= 0x20 && byte <= 0x3F) {  // parameter and intermediate bytes
        if (pending_.size() < kMaxParameters) pending_.push_back(c);
        return std::nullopt;
      }
      state_ = State::Ground;
      if (byte >= 0x40 && byte <= 0x7E) return CsiFinal(c);
      return Ground(byte);  // not a sequence after all: the byte counts on its own
    case State::Ss3:
      state_ = State::Ground;
      if (byte >= 0x40 && byte <= 0x7E) return CursorKey(c);
      return Ground(byte);
    case State::Utf8:
      return Utf8Byte(byte);
  }
  return std::nullopt;
}

std::optional<Key> KeyDecoder::Ground(unsigned char byte) {
  if (byte == kEscape) {
    state_ = State::Escape;
    return std::nullopt;
  }
  if (byte == '\r') afterCr_ = true;
  if (byte < 0x20 || byte == 0x7F) return ControlKey(byte);
  if (byte < 0x80) return Key{KeyAction::Insert, std::string(1, static_cast<char>(byte))};
  needed_ = Utf8SequenceLength(static_cast<char>(byte));
  if (needed_ == 0) return std::nullopt;  // a byte that starts no character
  state_ = State::Utf8;
  pending_.assign(1, static_cast<char>(byte));
  return std::nullopt;
}

std::optional<Key> KeyDecoder::CsiFinal(char final) {
  if (pending_.empty() || pending_ == "1") {
    if (std::optional<Key> key = CursorKey(final)) return key;
  }
  // Ctrl (5) or Alt (3) with Left and Right move by words.
  if (pending_ == "1;5" || pending_ == "5" || pending_ == "1;3") {
    if (final == 'C') return Action(KeyAction::WordRight);
    if (final == 'D') return Action(KeyAction::WordLeft);
  }
  if (final == '~') {
    if (pending_ == "1" || pending_ == "7") return Action(KeyAction::Home);
    if (pending_ == "4" || pending_ == "8") return Action(KeyAction::End);
    if (pending_ == "3") return Action(KeyAction::Delete);
  }
  return std::nullopt;
}

std::optional<Key> KeyDecoder::Utf8Byte(unsigned char byte) {
  if ((byte & 0xC0) != 0x80) {
    // Cut short: the bytes so far are dropped and this one counts on its own.
    state_ = State::Ground;
    return Ground(byte);
  }
  pending_.push_back(static_cast<char>(byte));
  if (pending_.size() < needed_) return std::nullopt;
  state_ = State::Ground;
  const ScannedCodePoint c = ScanCodePoint(pending_, 0);
  // Overlong forms, surrogates and the C1 controls are no text to insert.
  if (!c.valid || c.length != pending_.size() || c.value <= 0x9F) return std::nullopt;
  return Key{KeyAction::Insert, pending_};
}

}  // namespace tarvish::cli
