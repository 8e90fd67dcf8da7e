/*
 * Computes where prompt and text land on the terminal and emits the escape sequences that draw
 * them and move the cursor. The public calls first turn their text into its shown form, measure it
 * with Advance, and then move relative to cursor_, the position the previous call left. This works
 * only while the bytes in out reach the terminal in order and nothing else moves its cursor.
 */
#include "LineView.h"

#include <tarvish/TextRules.h>
#include "DisplayWidth.h"
#include "VisibleControls.h"

namespace tarvish::cli {
namespace {

// Callers skip a count of zero, because terminals take 0 in these moves as 1.
void AppendCsi(std::string& out, std::size_t count, char final) {
  out += "\x1b[";
  out += std::to_string(count);
  out += final;
}

}  // namespace

ScreenPosition Advance(ScreenPosition from, std::string_view text, std::size_t columns) noexcept {
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedCodePoint c = CodePointAt(text, pos);
    const auto width = static_cast<std::size_t>(CharacterWidth(c.value));
    // At 80 columns, a wide character at column 79 wraps and ends at column 2 of the next row,
    // while a narrow one ends at column 80, the full row. Zero-width characters never wrap.
    if (width > 0 && from.column + width > columns) {
      ++from.row;
      from.column = 0;
    }
    from.column += width;
    pos += c.length;
  }
  return from;
}

ScreenPosition LineView::Place(std::string_view prompt, std::string_view text) const noexcept {
  return Advance(Advance({}, prompt, columns_), text, columns_);
}

// The cursor stands where the character after it is shown: after what comes before it, or at
// the start of the next row when that character does not fit in the rest of this one (a wide
// character that wraps).
ScreenPosition LineView::CursorPlace(std::string_view prompt, std::string_view text,
                                     std::size_t cursor) const noexcept {
  const ScreenPosition place = Normalized(Place(prompt, text.substr(0, cursor)));
  if (cursor < text.size()) {
    const auto width = static_cast<std::size_t>(CharacterWidth(CodePointAt(text, cursor).value));
    if (width > 0 && place.column + width > columns_) return {place.row + 1, 0};
  }
  return place;
}

ScreenPosition LineView::Normalized(ScreenPosition position) const noexcept {
  if (position.column >= columns_) return {position.row + 1, 0};
  return position;
}

// Moving up or down keeps the column, so the column is set apart, counted from the carriage
// return. Moving down does not scroll, so the target row must already exist on the screen.
void LineView::MoveTo(std::string& out, ScreenPosition target) {
  if (target.row < cursor_.row) AppendCsi(out, cursor_.row - target.row, 'A');
  if (target.row > cursor_.row) AppendCsi(out, target.row - cursor_.row, 'B');
  if (target.column != cursor_.column) {
    out += '\r';
    if (target.column > 0) AppendCsi(out, target.column, 'C');
  }
  cursor_ = target;
}

void LineView::Redraw(std::string& out, std::string_view prompt, std::string_view text,
                      std::size_t cursor) {
  const std::string shownPrompt = ShownInLine(prompt);
  const std::string shown = ShownInLine(text);
  if (cursor_.row > 0) AppendCsi(out, cursor_.row, 'A');
  out += "\r\x1b[J";  // to the prompt's first column, and clear everything below
  out += shownPrompt;
  out += shown;
  const ScreenPosition end = Place(shownPrompt, shown);
  // The line feed creates the next row, so a full row at column 80 becomes column 0 of a row that
  // exists.
  if (end.column >= columns_) out += "\r\n";
  cursor_ = Normalized(end);
  // Escapes lengthen the text, so the byte offset is converted by measuring the shown form of what
  // precedes the cursor.
  MoveTo(out, CursorPlace(shownPrompt, shown, ShownInLine(text.substr(0, cursor)).size()));
}

void LineView::MoveCursor(std::string& out, std::string_view prompt, std::string_view text,
                          std::size_t cursor) {
  const std::string shown = ShownInLine(text);
  MoveTo(out, CursorPlace(ShownInLine(prompt), shown, ShownInLine(text.substr(0, cursor)).size()));
}

void LineView::Append(std::string& out, std::string_view added) {
  const std::string shown = ShownInLine(added);
  out += shown;
  // Measuring starts at the cursor, so the cost depends on the added text alone.
  const ScreenPosition end = Advance(cursor_, shown, columns_);
  if (end.column >= columns_) out += "\r\n";
  cursor_ = Normalized(end);
}

void LineView::Leave(std::string& out, std::string_view prompt, std::string_view text) {
  const ScreenPosition end = Place(ShownInLine(prompt), ShownInLine(text));
  MoveTo(out, Normalized(end));
  // A line that filled its last row already stands on a fresh one.
  if (end.column < columns_) out += "\r\n";
  cursor_ = {};
}

LineView::LeaveMoves LineView::MovesToLeave(std::string_view prompt, std::string_view text) const {
  const ScreenPosition end = Place(ShownInLine(prompt), ShownInLine(text));
  // The cursor may stand below the computed last row, for example after the width changed; the
  // check keeps the unsigned subtraction from wrapping.
  const std::size_t row = Normalized(end).row;
  return {row > cursor_.row ? row - cursor_.row : 0, end.column < columns_};
}

}  // namespace tarvish::cli
