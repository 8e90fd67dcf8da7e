#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvish::cli {

// A place on the terminal, counted from the first column of the row where the prompt begins.
struct ScreenPosition {
  std::size_t row = 0;
  std::size_t column = 0;
  friend bool operator==(const ScreenPosition&, const ScreenPosition&) = default;
};

// Where a terminal `columns` wide has put the cursor after showing text (valid UTF-8 without
// control characters) from `from`. A character that does not fit in the rest of the row goes to
// the start of the next one, as terminals do with a wide character in the last column. A
// column equal to `columns` means the row is full and the next character starts a new one.
ScreenPosition Advance(ScreenPosition from, std::string_view text, std::size_t columns) noexcept;

// Shows the prompt and the line being edited on a terminal `columns` wide, wrapped over as many
// rows as it needs, and keeps track of where the terminal's cursor is. Each call appends to
// `out` the bytes that bring the screen from what the previous call showed to what is asked.
// Prompt and text are valid UTF-8 of any characters: the ones of IsShownEscaped are shown as
// their escapes (see ShownInLine), so a pasted tab or ESC takes the columns of its escape.
class LineView {
 public:
  explicit LineView(std::size_t columns) noexcept : columns_(columns == 0 ? 80 : columns) {}

  // The terminal's cursor is at the start of an empty row: nothing of the line is shown.
  void Reset() noexcept { cursor_ = {}; }

  // The terminal is now `columns` wide. The rows shown keep their places (the terminal cuts
  // them, it does not wrap them anew), so the next Redraw starts from the prompt's row again.
  void SetColumns(std::size_t columns) noexcept { columns_ = columns == 0 ? 80 : columns; }

  // Draws prompt and text anew over what was shown, the cursor before byte `cursor` of text.
  void Redraw(std::string& out, std::string_view prompt, std::string_view text, std::size_t cursor);

  // Only the cursor moves, to before byte `cursor` of the text already shown.
  void MoveCursor(std::string& out, std::string_view prompt, std::string_view text,
                  std::size_t cursor);

  // `added` was appended to the text while the cursor stood at its end, and stays after it. The
  // cheap way of showing typed and pasted characters: no redraw.
  void Append(std::string& out, std::string_view added);

  // Puts the cursor after the shown line and starts a new row, where the output after the line
  // begins (after Enter, ^C, the end of input).
  void Leave(std::string& out, std::string_view prompt, std::string_view text);

  // What Leave does from here: the rows it moves down (to the line's last row) and whether it
  // ends that row (it does not when the line filled its last row and the cursor stands on a
  // fresh one).
  struct LeaveMoves {
    std::size_t rowsDown = 0;
    bool lineEnd = true;
  };
  LeaveMoves MovesToLeave(std::string_view prompt, std::string_view text) const;

  ScreenPosition Cursor() const noexcept { return cursor_; }
  std::size_t Columns() const noexcept { return columns_; }

 private:
  // Prompt and text as shown, and the cursor as an offset into the shown text.
  ScreenPosition Place(std::string_view prompt, std::string_view text) const noexcept;
  ScreenPosition CursorPlace(std::string_view prompt, std::string_view text,
                             std::size_t cursor) const noexcept;
  ScreenPosition Normalized(ScreenPosition position) const noexcept;
  void MoveTo(std::string& out, ScreenPosition target);

  std::size_t columns_;
  // Never in the column past the last: a full row is left with CR LF at once, so the terminal
  // holds no pending wrap the view would have to guess about.
  ScreenPosition cursor_;
};

}  // namespace tarvish::cli
