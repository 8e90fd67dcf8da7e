#include "ResponseDisplay.h"

#include <string_view>

#include <tarvish/TextRules.h>

namespace tarvish::cli {
namespace {

// An array reply starts with '*' and holds at least one CR LF pair to cut it at.
bool IsArrayReply(std::string_view trimmed) noexcept {
  return !trimmed.empty() && trimmed.front() == '*' &&
         trimmed.find("\r\n") != std::string_view::npos;
}

// Piece `number` of an array reply. Empty pieces and nested array headers write nothing but
// still use up their number.
void WriteArrayPiece(std::ostream& out, std::size_t number, std::string_view piece,
                     Controls controls) {
  if (piece.empty() || piece.front() == '*') return;
  if (piece.front() == '+' || piece.front() == '$') piece.remove_prefix(1);
  out << number << ") " << Shown(piece, controls) << '\n';
}

}  // namespace

void FormatAndPrintResponse(std::string_view response, std::ostream& out, Controls controls) {
  const std::string_view trimmed = TrimUnicodeWhiteSpaceEnd(response);
  if (!IsArrayReply(trimmed)) {
    // Line breaks inside the text are written as they are, so each line of the reply shows.
    out << Shown(trimmed, controls) << '\n';
    return;
  }
  // Piece 0 is the array header and is never written; its count is not read.
  std::size_t number = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = trimmed.find("\r\n", start);
    if (number > 0) {
      WriteArrayPiece(out, number,
                      trimmed.substr(start, end == std::string_view::npos ? end : end - start),
                      controls);
    }
    if (end == std::string_view::npos) break;
    start = end + 2;
    ++number;
  }
}

}  // namespace tarvish::cli
