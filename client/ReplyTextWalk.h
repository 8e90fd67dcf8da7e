#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <tarvish/TextRules.h>

#include "CrLf.h"

namespace tarvish {

// The walk over a reply that is already text (decoded, so a body may no longer have the length
// its header gives), by which ForEachReplyPiece, ForEachArrayReplyPiece, ParseArrayResponse and
// the reply rules over a text read it. A template, so that the rules of the client pay no call
// through a std::function per piece.
namespace reply_text {

constexpr std::size_t kNone = std::string_view::npos;

// What follows the '$' of a line: a bulk length (plain ASCII digits), the nil mark "-1", or
// anything else, which makes the line an ordinary one.
enum class BulkHeader { kNotBulk, kLength, kNil };

struct BulkCount {
  BulkHeader header = BulkHeader::kNotBulk;
  std::size_t length = 0;  // saturates far beyond any text
};

inline BulkCount ReadBulkCount(std::string_view count) noexcept {
  if (count == "-1") return {BulkHeader::kNil, 0};
  if (count.empty()) return {};
  constexpr std::size_t kCap = std::size_t{1} << 48;
  std::size_t length = 0;
  for (const char c : count) {
    if (c < '0' || c > '9') return {};
    length = length >= kCap ? kCap : length * 10 + static_cast<std::size_t>(c - '0');
  }
  return {BulkHeader::kLength, length};
}

// The piece that begins at offset `at` of text (at <= text.size()), numbered `number`.
inline ReplyPiece PieceAt(std::string_view text, std::size_t at, std::size_t number) noexcept {
  const std::size_t lineEnd = FindCrLf(text, at);
  const std::size_t afterLine = lineEnd == kNone ? text.size() : lineEnd + 2;
  const std::string_view line = text.substr(at, (lineEnd == kNone ? text.size() : lineEnd) - at);
  if (line.empty() || line.front() != '$') {
    return {number, ReplyPiece::Kind::kLine, line, afterLine};
  }
  const BulkCount count = ReadBulkCount(line.substr(1));
  switch (count.header) {
    case BulkHeader::kNotBulk:
      return {number, ReplyPiece::Kind::kLine, line, afterLine};
    case BulkHeader::kNil:
      return {number, ReplyPiece::Kind::kNil, {}, afterLine};
    case BulkHeader::kLength:
      break;
  }
  // The body: the `length` bytes after the header when CR LF follows them; otherwise (the text
  // was decoded and a replaced byte changed the length, or the reply was cut) the text up to the
  // next CR LF, or to the end.
  const std::size_t body = afterLine;
  if (count.length <= text.size() - body && text.size() - body - count.length >= 2 &&
      text[body + count.length] == '\r' && text[body + count.length + 1] == '\n') {
    return {number, ReplyPiece::Kind::kBulk, text.substr(body, count.length),
            body + count.length + 2};
  }
  const std::size_t bodyEnd = FindCrLf(text, body);
  if (bodyEnd == kNone) {
    return {number, ReplyPiece::Kind::kBulk, text.substr(body), text.size()};
  }
  return {number, ReplyPiece::Kind::kBulk, text.substr(body, bodyEnd - body), bodyEnd + 2};
}

// Calls visit(piece) for each piece of text from offset `at` on, numbered from `number`.
template <typename Visit>
void ForEachPieceFrom(std::string_view text, std::size_t at, std::size_t number, Visit&& visit) {
  while (at < text.size()) {
    const ReplyPiece piece = PieceAt(text, at, number++);
    visit(piece);
    at = piece.end;
  }
}

// Calls visit(piece) for each piece of an array reply after its header line (whose count is not
// read), numbered from 1. Nothing when the text holds no CR LF.
template <typename Visit>
void ForEachArrayPiece(std::string_view text, Visit&& visit) {
  const std::size_t headerEnd = FindCrLf(text, 0);
  if (headerEnd == kNone) return;
  ForEachPieceFrom(text, headerEnd + 2, 1, visit);
}

// Calls visit(element) for each element of an array reply: a bulk piece's body, the empty text
// for a nil piece, a '+' line less its mark, a '$' line that is no bulk header less its mark;
// other lines (':' and '-' elements, nested array headers, lines without a mark, empty lines)
// give nothing, so nested arrays are flattened.
template <typename Visit>
void ForEachArrayElement(std::string_view text, Visit&& visit) {
  if (text.empty() || text.front() != '*') return;
  ForEachArrayPiece(text, [&visit](const ReplyPiece& piece) {
    switch (piece.kind) {
      case ReplyPiece::Kind::kBulk:
      case ReplyPiece::Kind::kNil:
        visit(piece.text);
        return;
      case ReplyPiece::Kind::kLine:
        if (!piece.text.empty() && (piece.text.front() == '+' || piece.text.front() == '$')) {
          visit(piece.text.substr(1));
        }
        return;
    }
  });
}

}  // namespace reply_text
}  // namespace tarvish
