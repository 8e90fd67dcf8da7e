#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <tarvish/TextRules.h>
#include "DisplayWidth.h"

namespace tarvish::testing {

// The screen of a terminal, as far as the console draws on it: characters with the usual
// automatic wrap (a character written in the last column leaves the cursor there until the
// next one, which goes to the next row), CR, LF (which scrolls at the bottom), the cursor moves
// ESC [ n A/B/C/D, ESC [ J (clear below), ESC [ H and ESC [ 2J. Other sequences are skipped. A
// change of the width cuts the rows and keeps them where they are, as xterm does.
class ScreenModel {
 public:
  ScreenModel(std::size_t columns, std::size_t rows) : columns_(columns), rows_(rows) {
    cells_.assign(rows_, std::vector<std::string>(columns_, " "));
  }

  void Feed(std::string_view bytes) {
    pending_ += bytes;
    std::size_t pos = 0;
    while (pos < pending_.size()) {
      const std::size_t used = Step(std::string_view(pending_).substr(pos));
      if (used == 0) break;  // a sequence or character not complete yet
      pos += used;
    }
    pending_.erase(0, pos);
  }

  void Resize(std::size_t columns) {
    for (std::vector<std::string>& row : cells_) row.resize(columns, " ");
    columns_ = columns;
    column_ = std::min(column_, columns_ - 1);
    wrapPending_ = false;
  }

  // Each row without the blanks at its end.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (const std::vector<std::string>& row : cells_) {
      std::string text;
      for (const std::string& cell : row) text += cell;
      text.erase(text.find_last_not_of(' ') + 1);
      rows.push_back(text);
    }
    return rows;
  }

  std::size_t CursorRow() const { return row_; }
  std::size_t CursorColumn() const { return column_; }

 private:
  // Takes one character or sequence from the front; 0 when it is not all there.
  std::size_t Step(std::string_view bytes) {
    const char c = bytes.front();
    if (c == '\r') {
      column_ = 0;
      wrapPending_ = false;
      return 1;
    }
    if (c == '\n') {
      LineFeed();
      return 1;
    }
    if (c == '\x1b') return Sequence(bytes);
    if (static_cast<unsigned char>(c) < 0x20) return 1;
    const std::size_t length = Utf8SequenceLength(c);
    if (length == 0) return 1;
    if (bytes.size() < length) return 0;
    Print(std::string(bytes.substr(0, length)));
    return length;
  }

  std::size_t Sequence(std::string_view bytes) {
    if (bytes.size() < 2) return 0;
    if (bytes[1] != '[') return 2;
    std::size_t end = 2;
    while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) ++end;
    if (end == bytes.size()) return 0;
    const std::string parameters(bytes.substr(2, end - 2));
    const std::size_t n = parameters.empty() || parameters[0] == '?' ? 1 : std::stoul(parameters);
    wrapPending_ = false;
    switch (bytes[end]) {
      case 'A':
        row_ -= std::min(row_, n);
        break;
      case 'B':
        row_ = std::min(rows_ - 1, row_ + n);
        break;
      case 'C':
        column_ = std::min(columns_ - 1, column_ + n);
        break;
      case 'D':
        column_ -= std::min(column_, n);
        break;
      case 'H':
        row_ = 0;
        column_ = 0;
        break;
      case 'J':
        if (parameters.empty()) {
          Clear(row_, column_);
        } else if (parameters == "2") {
          Clear(0, 0);
        }
        break;
      default:
        break;
    }
    return end + 1;
  }

  void Clear(std::size_t fromRow, std::size_t fromColumn) {
    for (std::size_t r = fromRow; r < rows_; ++r) {
      for (std::size_t col = r == fromRow ? fromColumn : 0; col < columns_; ++col) {
        cells_[r][col] = " ";
      }
    }
  }

  void LineFeed() {
    wrapPending_ = false;
    if (row_ + 1 < rows_) {
      ++row_;
      return;
    }
    cells_.erase(cells_.begin());
    cells_.emplace_back(columns_, " ");
  }

  void Print(const std::string& character) {
    const auto width =
        static_cast<std::size_t>(cli::CharacterWidth(CodePointAt(character, 0).value));
    if (width == 0) {
      if (column_ > 0) cells_[row_][column_ - 1] += character;
      return;
    }
    if (wrapPending_ || column_ + width > columns_) {
      column_ = 0;
      LineFeed();
    }
    cells_[row_][column_] = character;
    if (width == 2) cells_[row_][column_ + 1] = "";
    if (column_ + width >= columns_) {
      column_ = columns_ - 1;
      wrapPending_ = true;
    } else {
      column_ += width;
    }
  }

  std::size_t columns_;
  std::size_t rows_;
  std::vector<std::vector<std::string>> cells_;
  std::size_t row_ = 0;
  std::size_t column_ = 0;
  bool wrapPending_ = false;
  std::string pending_;
};

}  // namespace tarvish::testing
