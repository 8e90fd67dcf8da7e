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

// One piece of an array reply: a bulk string shows its body, a nil shows as "(nil)". Of the
// lines, empty ones and nested array headers write nothing but still use up their number; '+'
// and '$' lines show without their mark, other lines whole (the client's rules drop those from
// the elements).
void WriteArrayPiece(std::ostream& out, const ReplyPiece& piece, Controls controls) {
  std::string_view shown = piece.text;
  switch (piece.kind) {
    case ReplyPiece::Kind::kBulk:
      break;
    case ReplyPiece::Kind::kNil:
      shown = "(nil)";
      break;
    case ReplyPiece::Kind::kLine:
      if (shown.empty() || shown.front() == '*') return;
      if (shown.front() == '+' || shown.front() == '$') shown.remove_prefix(1);
      break;
  }
  out << piece.number << ") " << Shown(shown, controls) << '\n';
}

}  // namespace

void FormatAndPrintResponse(std::string_view response, std::ostream& out, Controls controls) {
  const std::string_view trimmed = TrimUnicodeWhiteSpaceEnd(response);
  if (!IsArrayReply(trimmed)) {
    // Line breaks inside the text are written as they are, so each line of the reply shows.
    out << Shown(trimmed, controls) << '\n';
    return;
  }
  // The pieces after the header (whose count is not read), read as the client reads them.
  ForEachArrayReplyPiece(trimmed, [&out, controls](const ReplyPiece& piece) {
    WriteArrayPiece(out, piece, controls);
  });
}

}  // namespace tarvish::cli
