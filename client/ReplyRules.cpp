#include "ReplyRules.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include <tarvish/Errors.h>
#include <tarvish/TextRules.h>

#include "CrLf.h"
#include "FieldMapFill.h"
#include "HugePages.h"
#include "IntegerText.h"
#include "ReplyFramer.h"
#include "ReplyTextWalk.h"
#include "ShortText.h"
#include "Utf8.h"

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

// Pairs elements from the start (element 2i names a field whose value is element 2i+1; one
// without a partner is dropped) into a map, a few hundred at a time, which lets the map append
// them together and then index them together. The views must live until Finish.
class FieldPairing {
 public:
  explicit FieldPairing(FieldMap& fields) noexcept : fields_(fields) {}

  void Add(std::string_view element) {
    if (!haveName_) {
      name_ = element;
      haveName_ = true;
      return;
    }
    haveName_ = false;
    pending_[count_++] = {name_, element};
    if (count_ == pending_.size()) {
      fields_.SetAll(pending_);
      count_ = 0;
    }
  }

  void Finish() { fields_.SetAll(std::span<const FieldMap::View>(pending_.data(), count_)); }

 private:
  FieldMap& fields_;
  std::array<FieldMap::View, FieldMap::kSetAllChunk> pending_;
  std::size_t count_ = 0;
  std::string_view name_;
  bool haveName_ = false;
};

// How the body of the bulk string whose header is at `at` lies in a decoded text.
enum class BulkFit {
  kExact,     // its count of bytes, then CR LF
  kCutShort,  // the text ends before its bytes and their CR LF could: it was cut inside it
  kLost,      // neither: the text no longer holds the bytes its header counts
};

// Decoding replaces each ill-formed byte sequence by U+FFFD, three bytes, which makes a body
// longer than its header says. Then the bytes after its count are most often not CR LF; but
// they may be, when the body holds CR LF where the count now ends, and the rest of the body
// would be taken for further replies. A body that holds U+FFFD cannot be told from such a
// one, so it is lost too (a value the server holds with U+FFFD in it included).
BulkFit FitOfBulk(std::string_view text, std::size_t at, std::size_t& body,
                  std::size_t& length) noexcept {
  const std::size_t headerEnd = FindCrLf(text, at);
  if (headerEnd == kNone) return BulkFit::kCutShort;  // the text ends in the header
  body = headerEnd + 2;
  length = reply_text::ReadBulkCount(text.substr(at + 1, headerEnd - at - 1)).length;
  if (length > text.size() - body || text.size() - body - length < 2) return BulkFit::kCutShort;
  if (text[body + length] != '\r' || text[body + length + 1] != '\n') return BulkFit::kLost;
  if (text.substr(body, length).find(kReplacementCharacter) != std::string_view::npos) {
    return BulkFit::kLost;
  }
  return BulkFit::kExact;
}

[[noreturn]] void ThrowLostBulk(std::size_t at, std::size_t body, std::size_t length) {
  throw std::invalid_argument(
      "Cannot split the replies: the text no longer holds the bytes of the bulk string at "
      "byte " +
      std::to_string(at) + " (" + std::to_string(length) + " bytes counted from byte " +
      std::to_string(body) +
      ", which ill-formed bytes replaced by U+FFFD when the text was decoded can have changed)");
}

}  // namespace

std::string ShownLineStart(std::string_view line) {
  std::string shown;
  for (const char c : line.substr(0, 40)) shown.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  return shown;
}

std::string ValueReply(std::string_view response) {
  if (BeginsWith(response, '+')) return std::string(WithoutLineEnds(response.substr(1)));
  if (!BeginsWith(response, '$')) return {};
  const ReplyPiece piece = reply_text::PieceAt(response, 0, 0);
  return piece.kind == ReplyPiece::Kind::kBulk ? std::string(piece.text) : std::string();
}

std::optional<std::string> OptionalValueReply(std::string_view response) {
  const std::string_view line = WithoutLineEnds(response.substr(0, FindCrLf(response, 0)));
  if (line == "$-1" || line == "*-1") return std::nullopt;
  if (BeginsWith(response, '+')) return ValueReply(response);
  if (BeginsWith(response, '$')) {
    const ReplyPiece piece = reply_text::PieceAt(response, 0, 0);
    if (piece.kind == ReplyPiece::Kind::kBulk) return std::string(piece.text);
  }
  RaiseIfErrorReply(response);
  throw UnexpectedReplyError("Reply \"" + ShownLineStart(line) + "\" is neither a value nor nil");
}

void RequireOkReply(std::string_view response) {
  if (StatusReply(response)) return;
  RaiseIfErrorReply(response);
  const std::string_view line = WithoutLineEnds(response.substr(0, FindCrLf(response, 0)));
  throw UnexpectedReplyError("Reply \"" + ShownLineStart(line) + "\" is not +OK");
}

void RaiseIfErrorReply(std::string_view response) {
  if (!BeginsWith(response, '-')) return;
  const std::string_view line = WithoutLineEnds(response.substr(0, FindCrLf(response, 0)));
  throw ServerReplyError(std::string(line.substr(1)));
}

std::int32_t IntegerReply(std::string_view response, std::int32_t neutral) noexcept {
  if (!BeginsWith(response, ':')) return neutral;
  return ParseInt32(WithoutLineEnds(response.substr(1))).value_or(neutral);
}

std::vector<std::string> KeyListReply(std::string_view response) {
  if (BeginsWith(response, '*')) return ArrayReply(response);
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
  reply_text::ForEachArrayElement(
      response, [&elements](std::string_view element) { elements.emplace_back(element); });
  return elements;
}

FieldMap FieldMapReply(std::string_view response) {
  FieldMap fields;
  if (!BeginsWith(response, '*')) return fields;
  fields.reserve(ElementCountHint(response) / 2);
  // Pairs are taken straight from the walk, so no list of elements is built in between (the
  // pairing is still that of the list ArrayReply gives).
  FieldPairing pairing(fields);
  reply_text::ForEachArrayElement(response,
                                  [&pairing](std::string_view element) { pairing.Add(element); });
  pairing.Finish();
  return fields;
}

namespace {

// The first recorded item, when the reply was walked and that item is of `kind`.
const ReplyItem* FirstItemOf(const OwnReply& reply, ReplyItem::Kind kind) noexcept {
  if (reply.index == nullptr || reply.index->items.empty()) return nullptr;
  const ReplyItem& first = reply.index->items.front();
  return first.kind == kind ? &first : nullptr;
}

// Calls visit(item) for each element of a walked array reply: the items after its header (the
// framer recorded only bulk strings, nils and '+' lines there, each as its element's bytes).
template <typename Visit>
void ForEachItemElement(const OwnReply& reply, Visit&& visit) {
  const ReplyItems& items = reply.index->items;
  for (std::size_t i = 1; i < items.size(); ++i) visit(items[i]);
}

// The element an item gives, as a view into the walked bytes. The items lie within the bytes,
// as the framer recorded them.
std::string_view ElementView(const WalkedReply& walked, const ReplyItem& item) noexcept {
  return {walked.bytes.data() + (item.begin - walked.index.base), item.length};
}

// An element to be made into a std::string: its first byte and its size. A short one (at most
// kShortText bytes) is made by a fixed-size copy of the kShortText bytes at `from`, which needs
// no call to memcpy, and then cut to its size; a longer one takes its whole text.
struct ElementBytes {
  const char* from;  // a pointer into bytes, never null (which the compiler then checks not)
  std::size_t size;

  // A conversion, so that a vector built from ElementsOf constructs each string in its place.
  operator std::string() const {  // NOLINT(google-explicit-constructor)
    if (from == nullptr) __builtin_unreachable();
    std::string element(from, kShortText);
    if (size <= kShortText) [[likely]] {
      element.erase(size);
    } else {
      AssignLong(element, from, size);
    }
    return element;
  }

  // Apart, so that the loop that makes the short ones keeps what it needs in registers.
  [[gnu::noinline, gnu::cold]] static void AssignLong(std::string& element, const char* from,
                                                      std::size_t size) {
    element.assign(from, size);
  }
};

// Walks the items of a walked array reply's elements as ElementBytes, over bytes whose first is
// at offset 0 of the exchange. The kShortText bytes read at an element must lie within the
// bytes, so an element that begins after `last` is read at `last` instead (and must be made
// again from its own bytes). As an iterator it lets a vector be built from it in one pass, the
// count known up front.
struct ElementsOf {
  // Random access, so that the vector takes the count by one subtraction (std::distance)
  // instead of a walk.
  using iterator_category = std::random_access_iterator_tag;
  using value_type = std::string;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = ElementBytes;

  // Held by value, so that the loop keeps them in registers while it writes the strings.
  const ReplyItem* item;
  const char* bytes;
  std::size_t last;  // the last offset at which kShortText bytes can be read

  ElementBytes operator*() const noexcept {
    return {bytes + std::min<std::size_t>(item->begin, last), item->length};
  }
  ElementsOf& operator++() noexcept {
    ++item;
    return *this;
  }
  ElementsOf operator++(int) noexcept {
    const ElementsOf before = *this;
    ++item;
    return before;
  }
  bool operator==(const ElementsOf& other) const noexcept { return item == other.item; }
  ElementsOf& operator--() noexcept {
    --item;
    return *this;
  }
  ElementsOf& operator+=(difference_type n) noexcept {
    item += n;
    return *this;
  }
  difference_type operator-(const ElementsOf& other) const noexcept { return item - other.item; }
};

}  // namespace

std::string ValueReply(const OwnReply& reply) {
  if (reply.body != nullptr) return std::move(*reply.body);
  if (const ReplyItem* body = FirstItemOf(reply, ReplyItem::Kind::kBulk)) {
    return WalkedReply{*reply.index, reply.bytes}.Text(*body);
  }
  return ValueReply(reply.text);
}

std::optional<std::string> OptionalValueReply(const OwnReply& reply) {
  if (reply.body != nullptr) return std::move(*reply.body);
  if (const ReplyItem* body = FirstItemOf(reply, ReplyItem::Kind::kBulk)) {
    return WalkedReply{*reply.index, reply.bytes}.Text(*body);
  }
  return OptionalValueReply(reply.text);
}

std::vector<std::string> ArrayReply(const OwnReply& reply) {
  if (FirstItemOf(reply, ReplyItem::Kind::kArray) == nullptr) return ArrayReply(reply.text);
  const WalkedReply walked{*reply.index, reply.bytes};
  const ReplyItem* const first = reply.index->items.begin() + 1;
  const ReplyItem* const stop = reply.index->items.end();
  if (reply.index->decodeEach || reply.index->base != 0 || reply.bytes.size() < kShortText) {
    // Values decoded one by one (the bytes then begin with the reply itself), or a reply too
    // short to read kShortText bytes anywhere.
    std::vector<std::string> elements;
    elements.reserve(reply.index->items.size() - 1);
    ForEachItemElement(reply,
                       [&](const ReplyItem& item) { elements.push_back(walked.Text(item)); });
    return elements;
  }
  // The usual case: each element built straight from the bytes of the exchange (the items lie
  // within them, as the framer recorded them, in the order of the bytes), each string made in
  // its place in the vector's room in one tight loop (the vector knows the count, so it checks
  // no capacity per element).
  const std::size_t last = reply.bytes.size() - kShortText;
  const auto at = [&](const ReplyItem* item) { return ElementsOf{item, reply.bytes.data(), last}; };
  std::vector<std::string> elements;
  elements.reserve(static_cast<std::size_t>(stop - first));
  AskForHugePages(elements.data(), elements.capacity() * sizeof(std::string));
  elements.assign(at(first), at(stop));
  // The few that begin after `last` (all short, since their CR LF follows them) were read at
  // `last`: made again from their own bytes.
  for (const ReplyItem* item = stop; item != first && item[-1].begin > last; --item) {
    elements[static_cast<std::size_t>(item - first) - 1].assign(ElementView(walked, item[-1]));
  }
  return elements;
}

void ArrayReplyInto(const OwnReply& reply, ElementSink& sink) {
  if (FirstItemOf(reply, ReplyItem::Kind::kArray) == nullptr || reply.index->decodeEach) {
    // A reply not walked, or values that must be decoded one by one: made as strings first.
    const std::vector<std::string> elements = ArrayReply(reply);
    sink.Count(elements.size());
    for (const std::string& element : elements) sink.Element(element);
    return;
  }
  const WalkedReply walked{*reply.index, reply.bytes};
  sink.Count(reply.index->items.size() - 1);
  ForEachItemElement(reply,
                     [&](const ReplyItem& item) { sink.Element(ElementView(walked, item)); });
}

std::vector<std::string> KeyListReply(const OwnReply& reply) {
  if (FirstItemOf(reply, ReplyItem::Kind::kArray) != nullptr) return ArrayReply(reply);
  return KeyListReply(reply.text);
}

FieldMap FieldMapReply(const OwnReply& reply) {
  if (FirstItemOf(reply, ReplyItem::Kind::kArray) == nullptr) return FieldMapReply(reply.text);
  FieldMap fields;
  if (reply.index->decodeEach || reply.index->base != 0) {
    // Rare: values decoded one by one first (the bytes then begin with the reply itself), then
    // paired by the same rule.
    const std::vector<std::string> elements = ArrayReply(reply);
    FieldPairing pairing(fields);
    for (const std::string& element : elements) pairing.Add(element);
    pairing.Finish();
    return fields;
  }
  // The usual case: the entries made straight from the items, with no views in between.
  FieldMapFill::SetItemPairs(
      fields, reply.bytes,
      std::span<const ReplyItem>(reply.index->items.begin() + 1, reply.index->items.end()));
  return fields;
}

void ForEachReplyPiece(std::string_view text, const std::function<void(const ReplyPiece&)>& visit) {
  reply_text::ForEachPieceFrom(text, 0, 0, visit);
}

std::vector<std::string> SplitReplies(std::string_view text) {
  std::vector<std::string> replies;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = at;
    // Items still to come in this reply: itself, then the elements its array headers announce.
    std::uint64_t left = 1;
    while (left > 0 && at < text.size()) {
      const ReplyPiece piece = reply_text::PieceAt(text, at, 0);
      --left;
      if (piece.kind == ReplyPiece::Kind::kLine && BeginsWith(piece.text, '*')) {
        const HeaderCount count = ReadHeaderCount(piece.text.substr(1));
        if (count.valid && !count.nil) left += count.value;
      } else if (piece.kind == ReplyPiece::Kind::kBulk) {
        std::size_t body = 0;
        std::size_t length = 0;
        const BulkFit fit = FitOfBulk(text, at, body, length);
        if (fit == BulkFit::kLost) ThrowLostBulk(at, body, length);
        if (fit == BulkFit::kCutShort) {
          at = text.size();  // a body cut short: the rest is this reply's
          break;
        }
      }
      at = piece.end;
    }
    replies.emplace_back(text.substr(start, at - start));
  }
  return replies;
}

void ForEachArrayReplyPiece(std::string_view response,
                            const std::function<void(const ReplyPiece&)>& visit) {
  reply_text::ForEachArrayPiece(response, visit);
}

}  // namespace tarvish
