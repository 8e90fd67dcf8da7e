#include "ReplyRules.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include <tarvish/TextRules.h>

#include "CrLf.h"
#include "IntegerText.h"

namespace tarvish {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool BeginsWith(std::string_view response, char mark) noexcept {
  return !response.empty() && response.front() == mark;
}

// How many elements an array reply is likely to hold, for reserving space: the header's count,
// but never more than the text can hold (each marked piece takes at least three bytes with its
// CR LF), so a lying header cannot make us reserve more than the reply's own size warrants.
std::size_t ElementCountHint(std::string_view response) noexcept {
  const std::size_t headerEnd = FindCrLf(response, 0);
  if (headerEnd == kNone) return 0;
  const std::optional<std::int32_t> count = ParseInt32(response.substr(1, headerEnd - 1));
  if (!count || *count <= 0) return 0;
  return std::min(static_cast<std::size_t>(*count), (response.size() - headerEnd) / 3);
}

// Calls visit(number, piece) for each piece after the first (the header, whose count is not
// trusted): the text cut at every CR LF pair, pieces numbered from 1. The one walk over an array
// reply, which ArrayReply and FieldMapReply take here and the console takes through
// ForEachArrayReplyPiece. Pieces are views into response.
template <typename Visit>
void ForEachPiece(std::string_view response, Visit&& visit) {
  std::size_t number = 0;
  for (std::size_t pos = FindCrLf(response, 0); pos != kNone;) {
    const std::size_t start = pos + 2;
    pos = FindCrLf(response, start);
    visit(++number, response.substr(start, pos == kNone ? std::string_view::npos : pos - start));
  }
}

// Calls visit(element) for each element of an array reply, in order: each piece that begins
// with '+' or '$', less that mark.
template <typename Visit>
void ForEachArrayElement(std::string_view response, Visit&& visit) {
  if (!BeginsWith(response, '*')) return;
  ForEachPiece(response, [&visit](std::size_t, std::string_view piece) {
    if (!piece.empty() && (piece.front() == '+' || piece.front() == '$')) {
      visit(piece.substr(1));
    }
  });
}

}  // namespace

std::string ValueReply(std::string_view response) {
  if (!BeginsWith(response, '+')) return {};
  return std::string(WithoutLineEnds(response.substr(1)));
}

std::int32_t IntegerReply(std::string_view response, std::int32_t neutral) noexcept {
  if (!BeginsWith(response, ':')) return neutral;
  return ParseInt32(WithoutLineEnds(response.substr(1))).value_or(neutral);
}

std::vector<std::string> KeyListReply(std::string_view response) {
  std::vector<std::string> keys;
  if (!BeginsWith(response, '+')) return keys;
  std::string_view rest = TrimUnicodeWhiteSpace(response.substr(1));
  if (rest.empty()) return keys;
  // LF is white space, so after the trim no LF stands at either end; two LFs in a row inside
  // still give an empty key.
  for (;;) {
    const std::size_t lf = rest.find('\n');
    keys.emplace_back(rest.substr(0, lf));
    if (lf == kNone) break;
    rest.remove_prefix(lf + 1);
  }
  return keys;
}

std::vector<std::string> ArrayReply(std::string_view response) {
  std::vector<std::string> elements;
  if (!BeginsWith(response, '*')) return elements;
  elements.reserve(ElementCountHint(response));
  ForEachArrayElement(response,
                      [&elements](std::string_view element) { elements.emplace_back(element); });
  return elements;
}

FieldMap FieldMapReply(std::string_view response) {
  FieldMap fields;
  if (!BeginsWith(response, '*')) return fields;
  fields.reserve(ElementCountHint(response) / 2);
  // Pairs are taken straight from the walk, so no list of elements is built in between (the
  // pairing is still that of the list ArrayReply gives), and stored a few hundred at a time,
  // which lets the map append them together and then index them together.
  std::array<FieldMap::View, FieldMap::kSetAllChunk> pending;
  std::size_t count = 0;
  std::string_view name;
  bool haveName = false;
  ForEachArrayElement(response, [&](std::string_view element) {
    if (!haveName) {
      name = element;
      haveName = true;
      return;
    }
    haveName = false;
    pending[count++] = {name, element};
    if (count == pending.size()) {
      fields.SetAll(pending);
      count = 0;
    }
  });
  fields.SetAll(std::span<const FieldMap::View>(pending.data(), count));
  return fields;
}

void ForEachArrayReplyPiece(std::string_view response,
                            const std::function<void(std::size_t, std::string_view)>& visit) {
  ForEachPiece(response, visit);
}

}  // namespace tarvish
