#include "ResponseDisplay.h"

#include <string_view>

#include <tarvish/TextRules.h>

namespace tarvish::cli {
namespace {

// An array reply starts with '*' and holds at least one CR LF pair to cut it at. (The client's
// rules take any text that starts with '*' as an array, which without a CR LF has no elements;
// the display shows such a text as it is instead, so that no reply shows as nothing.)
bool IsArrayReply(std::string_view trimmed) noexcept {
  return !trimmed.empty() && trimmed.front() == '*' &&
         trimmed.find("\r\n") != std::string_view::npos;
}

// Piece `number` of an array reply. Empty pieces and nested array headers write nothing but
// still use up their number; pieces that do not begin with '+' or '$' show whole (the client's
// rules drop them from the elements).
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
  // The pieces after the header (whose count is not read), cut as the client cuts them.
  ForEachArrayReplyPiece(trimmed, [&out, controls](std::size_t number, std::string_view piece) {
    WriteArrayPiece(out, number, piece, controls);
  });
}

}  // namespace tarvish::cli
