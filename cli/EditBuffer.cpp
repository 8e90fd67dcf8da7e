/*
 * Edits one line of UTF-8 text around a cursor that counts bytes, not characters. Insertions and
 * deletions, except the one to the end of the line, pass a byte range to Replace, which also sets
 * the cursor. The boundary functions keep a single step from splitting a character or parting it
 * from its marks, which relies on the text being valid UTF-8.
 */
#include "EditBuffer.h"

#include <tarvish/TextRules.h>
#include "DisplayWidth.h"

namespace tarvish::cli {
namespace {

// The start of the code point that ends at pos (pos > 0).
std::size_t CodePointStartBefore(std::string_view text, std::size_t pos) noexcept {
  return pos - LastCodePoint(text.substr(0, pos)).length;
}

bool IsMark(std::string_view text, std::size_t pos) noexcept {
  return CharacterWidth(CodePointAt(text, pos).value) == 0;
}

}  // namespace

void EditBuffer::Set(std::string text) {
  text_ = std::move(text);
  cursor_ = text_.size();
}

// The cursor is stored as given: it must be a character boundary no greater than the text's size.
void EditBuffer::Set(std::string text, std::size_t cursor) {
  text_ = std::move(text);
  cursor_ = cursor;
}

// Replacing bytes 1 to 3 of "abcd" with "X" gives "aXd" and cursor 2.
void EditBuffer::Replace(std::size_t from, std::size_t to, std::string_view text) {
  text_.replace(from, to - from, text);
  cursor_ = from + text.size();
}

void EditBuffer::Insert(std::string_view text) {
  Replace(cursor_, cursor_, text);
}

// With "e" and the two-byte mark U+0301, position 3 steps back to the mark at 1, then to 0.
std::size_t EditBuffer::PreviousBoundary(std::size_t pos) const noexcept {
  if (pos == 0) return 0;
  pos = CodePointStartBefore(text_, pos);
  // Back over the marks to the character that carries them.
  while (pos > 0 && IsMark(text_, pos)) pos = CodePointStartBefore(text_, pos);
  return pos;
}

std::size_t EditBuffer::NextBoundary(std::size_t pos) const noexcept {
  if (pos == text_.size()) return pos;
  pos += CodePointAt(text_, pos).length;
  while (pos < text_.size() && IsMark(text_, pos)) pos += CodePointAt(text_, pos).length;
  return pos;
}

// The blank is ASCII, so it can be looked for byte by byte in UTF-8.
std::size_t EditBuffer::WordStartBefore(std::size_t pos) const noexcept {
  while (pos > 0 && text_[pos - 1] == ' ') --pos;
  while (pos > 0 && text_[pos - 1] != ' ') --pos;
  return pos;
}

void EditBuffer::MoveWordRight() noexcept {
  while (cursor_ < text_.size() && text_[cursor_] == ' ') ++cursor_;
  while (cursor_ < text_.size() && text_[cursor_] != ' ') ++cursor_;
}

void EditBuffer::DeleteBefore() {
  const std::size_t from = PreviousBoundary(cursor_);
  Replace(from, cursor_, {});
}

void EditBuffer::DeleteUnder() {
  const std::size_t cursor = cursor_;
  Replace(cursor, NextBoundary(cursor), {});
}

void EditBuffer::DeleteToStart() {
  Replace(0, cursor_, {});
}

// The cursor needs no change: it already stands at the new end.
void EditBuffer::DeleteToEnd() {
  text_.resize(cursor_);
}

void EditBuffer::DeleteWordBefore() {
  // Blanks before the cursor go too: in "GET key " the start moves from 8 to 7, then to 4, leaving
  // "GET ".
  Replace(WordStartBefore(cursor_), cursor_, {});
}

}  // namespace tarvish::cli
