#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvish::cli {

// The line being edited: valid UTF-8 text and a cursor between two characters. A character
// here is a code point together with the combining marks that follow it, so the cursor never
// stops between a letter and its accent. Words are runs of characters other than the blank,
// the one separator of the command line's words.
class EditBuffer {
 public:
  const std::string& Text() const noexcept { return text_; }
  // The cursor as a byte offset into Text(), always at the start of a character.
  std::size_t Cursor() const noexcept { return cursor_; }
  bool Empty() const noexcept { return text_.empty(); }
  bool AtEnd() const noexcept { return cursor_ == text_.size(); }

  // Replaces the text and puts the cursor at its end, or before byte `cursor` (the start of a
  // character).
  void Set(std::string text);
  void Set(std::string text, std::size_t cursor);
  // Replaces the bytes [from, to) with text (valid UTF-8) and puts the cursor after it.
  void Replace(std::size_t from, std::size_t to, std::string_view text);
  // Inserts text (valid UTF-8, no control characters) at the cursor, which moves after it.
  void Insert(std::string_view text);

  void MoveLeft() noexcept { cursor_ = PreviousBoundary(cursor_); }
  void MoveRight() noexcept { cursor_ = NextBoundary(cursor_); }
  void MoveHome() noexcept { cursor_ = 0; }
  void MoveEnd() noexcept { cursor_ = text_.size(); }
  // To the start of this or the previous word; to the end of this or the next word.
  void MoveWordLeft() noexcept { cursor_ = WordStartBefore(cursor_); }
  void MoveWordRight() noexcept;

  // Backspace and Delete: the character before or under the cursor.
  void DeleteBefore();
  void DeleteUnder();
  // ^U, ^K, ^W: everything before the cursor, everything from it, the word before it.
  void DeleteToStart();
  void DeleteToEnd();
  void DeleteWordBefore();

 private:
  std::size_t PreviousBoundary(std::size_t pos) const noexcept;
  std::size_t NextBoundary(std::size_t pos) const noexcept;
  std::size_t WordStartBefore(std::size_t pos) const noexcept;

  std::string text_;
  std::size_t cursor_ = 0;
};

}  // namespace tarvish::cli
