// The reply rules and ParseArrayResponse on arbitrary response texts (bulk bodies read by their
// length, or to the next CR LF where the length no longer fits). The bytes are decoded
// first, as every response text is, and each rule is checked against a plain reference written
// from its definition, together with the invariants the callers rely on; the field map of a
// reply that the framer walked against that of its text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tarvish/FieldMap.h>
#include <tarvish/TarvishClient.h>
#include <tarvish/TextRules.h>

#include "FuzzCheck.h"
#include "ReferenceText.h"
#include "ReplyFramer.h"
#include "ReplyIndex.h"
#include "ReplyRules.h"
#include "Utf8.h"

namespace tarvish::fuzz {
namespace {

using Elements = std::vector<std::string>;

bool BeginsWith(std::string_view text, char mark) {
  return !text.empty() && text.front() == mark;
}

std::string ReferenceValueReply(std::string_view response) {
  if (BeginsWith(response, '$')) {
    const auto pieces = ReferencePieces(response);
    return pieces.front().kind == ReferencePiece::kBulk ? std::string(pieces.front().text) : "";
  }
  if (!BeginsWith(response, '+')) return {};
  std::string_view rest = response.substr(1);
  while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.remove_suffix(1);
  return std::string(rest);
}

Elements ReferenceArray(std::string_view response);

Elements ReferenceKeyList(std::string_view response) {
  if (BeginsWith(response, '*')) return ReferenceArray(response);
  if (!BeginsWith(response, '+')) return {};
  const std::string_view rest = ReferenceTrim(response.substr(1));
  if (rest.empty()) return {};
  const auto pieces = Split(rest, "\n");
  return Elements(pieces.begin(), pieces.end());
}

Elements ReferenceArray(std::string_view response) {
  Elements elements;
  if (!BeginsWith(response, '*')) return elements;
  const std::size_t header = response.find("\r\n");
  if (header == std::string_view::npos) return elements;
  for (const ReferencePiece& piece : ReferencePieces(response.substr(header + 2))) {
    if (piece.kind != ReferencePiece::kLine) {
      elements.emplace_back(piece.text);
    } else if (BeginsWith(piece.text, '+') || BeginsWith(piece.text, '$')) {
      elements.emplace_back(piece.text.substr(1));
    }
  }
  return elements;
}

// Pairs of elements in order; a repeated name takes the new value in the old place.
std::vector<std::pair<std::string, std::string>> ReferenceFieldMap(const Elements& elements) {
  std::vector<std::pair<std::string, std::string>> fields;
  for (std::size_t i = 0; i + 1 < elements.size(); i += 2) {
    bool replaced = false;
    for (auto& field : fields) {
      if (field.first == elements[i]) {
        field.second = elements[i + 1];
        replaced = true;
        break;
      }
    }
    if (!replaced) fields.emplace_back(elements[i], elements[i + 1]);
  }
  return fields;
}

void CheckValueReply(std::string_view response) {
  const std::string value = ValueReply(response);
  Require(value == ReferenceValueReply(response),
          "ValueReply: '+' and the rest less line ends, or the bulk body");
  Require(
      BeginsWith(response, '$') || value.empty() || (value.back() != '\r' && value.back() != '\n'),
      "a '+' value never ends in CR or LF");
  Require(IsValidUtf8(value), "ValueReply keeps the text valid UTF-8");
}

void CheckFlags(std::string_view response) {
  Require(StatusReply(response) == response.starts_with("+OK"), "StatusReply is a +OK prefix");
  Require(FlagReply(response) == response.starts_with(":1"), "FlagReply is a :1 prefix");
  // The reading of the number itself is the integer target's; here only the rule's frame.
  if (!BeginsWith(response, ':')) {
    Require(IntegerReply(response, 5) == 5, "IntegerReply without ':' gives the neutral result");
  }
}

void CheckWhiteSpace(std::string_view text) {
  for (const auto& [pos, value] : CodePoints(text)) {
    Require(IsUnicodeWhiteSpace(value) == ReferenceIsWhiteSpace(value),
            "IsUnicodeWhiteSpace is the White_Space property");
  }
  Require(TrimUnicodeWhiteSpace(text) == ReferenceTrim(text), "TrimUnicodeWhiteSpace");
  Require(TrimUnicodeWhiteSpaceEnd(text) == ReferenceTrimEnd(text), "TrimUnicodeWhiteSpaceEnd");
}

void CheckKeyList(std::string_view response) {
  const Elements keys = KeyListReply(response);
  Require(keys == ReferenceKeyList(response), "KeyListReply: trimmed '+' rest cut at every LF");
  for (const std::string& key : keys) {
    Require(BeginsWith(response, '*') || key.find('\n') == std::string::npos,
            "a key of a '+' listing never holds an LF");
    Require(IsValidUtf8(key), "a key is valid UTF-8");
  }
}

void CheckArray(std::string_view response) {
  const Elements elements = ArrayReply(response);
  Require(elements == ReferenceArray(response),
          "ArrayReply: bulk bodies, nils and '+' pieces after the header");
  Require(TarvishClient::ParseArrayResponse(response) == elements,
          "ParseArrayResponse is the array reply");
  for (const std::string& element : elements) {
    Require(IsValidUtf8(element), "an element is valid UTF-8");
  }

  const FieldMap fields = FieldMapReply(response);
  const auto expected = ReferenceFieldMap(elements);
  Require(fields.size() == expected.size(), "FieldMapReply: one entry per distinct name");
  std::size_t i = 0;
  for (const auto& [name, value] : fields) {
    Require(name == expected[i].first && value == expected[i].second,
            "FieldMapReply: names in first order, last value");
    const std::string* found = fields.Find(name);
    Require(found != nullptr && *found == value, "FieldMap finds every name it holds");
    ++i;
  }

  // The rule over the reply as the client reads its own, walked by the framer first (its items
  // at offsets of the bytes), gives the map of that reply's text.
  ReplyIndex index;
  ReplyFramer framer(1, &index.items);
  if (framer.Advance(response) == ReplyFramer::State::kComplete) {
    const std::string_view reply = response.substr(0, framer.End());
    Require(FieldMapReply(OwnReply{reply, &index, response}) == FieldMapReply(reply),
            "FieldMapReply of the walked reply is that of its text");
  }
}

}  // namespace
}  // namespace tarvish::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvish;
  using namespace tarvish::fuzz;
  // The client applies the rules only to decoded text, so that is what they are given here.
  const std::string response = DecodeUtf8(AsText(data, size));
  CheckValueReply(response);
  CheckFlags(response);
  CheckWhiteSpace(response);
  CheckKeyList(response);
  CheckArray(response);
  return 0;
}
