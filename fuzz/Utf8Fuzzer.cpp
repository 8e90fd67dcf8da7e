// The UTF-8 decoder against a plain reference decoder written from the table of well-formed
// byte sequences: the decoded text must be exactly the reference's, always valid, unchanged when
// it was valid already, and decoding it again must change nothing. The check of UTF-8 piece by
// piece must agree with the reference however the input is cut.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "Utf8.h"

namespace tarvish::fuzz {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

unsigned char ByteAt(std::string_view bytes, std::size_t pos) {
  return static_cast<unsigned char>(bytes[pos]);
}

// The length that a lead byte announces by its high bits (0 for a byte that never leads).
std::size_t AnnouncedLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC0 && lead < 0xE0) return 2;
  if (lead >= 0xE0 && lead < 0xF0) return 3;
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  return 0;
}

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The payload bits of a sequence whose lead announces `length` bytes, with the missing
// continuation bytes taken as `fill`.
char32_t Payload(std::string_view prefix, std::size_t length, unsigned char fill) {
  static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t value = ByteAt(prefix, 0) & kLeadMask[length];
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char byte = i < prefix.size() ? ByteAt(prefix, i) : fill;
    value = (value << 6) | (byte & 0x3F);
  }
  return value;
}

// True when some well-formed sequence begins with `prefix` (the whole sequence included): its
// lead announces at least prefix.size() bytes, the rest are continuation bytes, and the values
// that the missing bytes could still give, an interval, meet a code point that takes exactly
// that many bytes and is no surrogate.
bool BeginsWellFormed(std::string_view prefix) {
  const std::size_t length = AnnouncedLength(ByteAt(prefix, 0));
  if (length == 0 || prefix.size() > length) return false;
  for (std::size_t i = 1; i < prefix.size(); ++i) {
    if (!IsContinuation(ByteAt(prefix, i))) return false;
  }
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  const char32_t low = Payload(prefix, length, 0x80);
  const char32_t high = Payload(prefix, length, 0xBF);
  auto meets = [&](char32_t from, char32_t to) { return low <= to && high >= from; };
  return meets(kSmallest[length], 0xD7FF) ||
         meets(std::max<char32_t>(kSmallest[length], 0xE000), 0x10FFFF);
}

bool IsWellFormedSequence(std::string_view sequence) {
  return AnnouncedLength(ByteAt(sequence, 0)) == sequence.size() && BeginsWellFormed(sequence);
}

// Decodes sequence by sequence: a well-formed sequence is copied, otherwise the longest prefix
// that could still begin one (at least one byte) becomes one U+FFFD.
std::string ReferenceDecode(std::string_view bytes) {
  std::string out;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t length = AnnouncedLength(ByteAt(bytes, pos));
    if (length != 0 && pos + length <= bytes.size() &&
        IsWellFormedSequence(bytes.substr(pos, length))) {
      out.append(bytes.substr(pos, length));
      pos += length;
      continue;
    }
    std::size_t subpart = 1;
    while (pos + subpart < bytes.size() && BeginsWellFormed(bytes.substr(pos, subpart + 1))) {
      ++subpart;
    }
    out.append(kReplacement);
    pos += subpart;
  }
  return out;
}

bool ReferenceIsValid(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t length = AnnouncedLength(ByteAt(bytes, pos));
    if (length == 0 || pos + length > bytes.size() ||
        !IsWellFormedSequence(bytes.substr(pos, length))) {
      return false;
    }
    pos += length;
  }
  return true;
}

// Walks valid text code point by code point and encodes each again: the result must be the text.
void CheckCodePointWalk(std::string_view text) {
  std::string encoded;
  DecodedCodePoint last{0, 0};
  for (std::size_t pos = 0; pos < text.size();) {
    last = CodePointAt(text, pos);
    Require(last.length >= 1 && last.length <= 4 && pos + last.length <= text.size(),
            "CodePointAt gives a length inside the text");
    Require(last.length == AnnouncedLength(ByteAt(text, pos)), "CodePointAt length");
    AppendUtf8(encoded, last.value);
    pos += last.length;
  }
  Require(encoded == text, "CodePointAt and AppendUtf8 give the text back");
  if (!text.empty()) {
    const DecodedCodePoint back = LastCodePoint(text);
    Require(back.value == last.value && back.length == last.length,
            "LastCodePoint is the last code point of the forward walk");
  }
}

// Every four input bytes read as one code point: its encoding is valid and reads back as that
// code point, or as U+FFFD for a surrogate or a value above U+10FFFF.
void CheckEncoder(std::string_view bytes) {
  for (std::size_t pos = 0; pos + 4 <= bytes.size(); pos += 4) {
    const char32_t codePoint = (char32_t{ByteAt(bytes, pos)} << 24) |
                               (char32_t{ByteAt(bytes, pos + 1)} << 16) |
                               (char32_t{ByteAt(bytes, pos + 2)} << 8) | ByteAt(bytes, pos + 3);
    // Spread the values over the code point range too, not only over huge ones.
    const char32_t candidates[] = {codePoint, codePoint % char32_t{0x110000},
                                   codePoint % char32_t{0x800}};
    for (const char32_t candidate : candidates) {
      std::string encoded;
      AppendUtf8(encoded, candidate);
      Require(ReferenceIsValid(encoded), "AppendUtf8 writes valid UTF-8");
      const bool encodable = candidate <= 0x10FFFF && (candidate < 0xD800 || candidate > 0xDFFF);
      const DecodedCodePoint decoded = CodePointAt(encoded, 0);
      Require(decoded.length == encoded.size(), "AppendUtf8 writes one code point");
      Require(decoded.value == (encodable ? candidate : U'\uFFFD'),
              "AppendUtf8 encodes the code point, U+FFFD when it has no encoding");
    }
  }
}

// The input checked piece by piece, as reads bring it: cut after each byte whose low bits are
// set, and again into pieces of 1 to 7 bytes; the check must say what the reference says.
void CheckInPieces(std::string_view bytes) {
  Utf8Check byMarks;
  std::size_t from = 0;
  for (std::size_t pos = 0; pos < bytes.size(); ++pos) {
    if ((ByteAt(bytes, pos) & 0x03) == 0x03) {
      byMarks.Add(bytes.substr(from, pos + 1 - from));
      from = pos + 1;
    }
  }
  byMarks.Add(bytes.substr(from));
  Require(byMarks.Valid() == ReferenceIsValid(bytes), "Utf8Check cut at marks");
  const std::size_t step = 1 + bytes.size() % 7;
  Utf8Check bySteps;
  for (std::size_t pos = 0; pos < bytes.size(); pos += step) bySteps.Add(bytes.substr(pos, step));
  Require(bySteps.Valid() == ReferenceIsValid(bytes), "Utf8Check cut in steps");
}

}  // namespace
}  // namespace tarvish::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvish;
  using namespace tarvish::fuzz;
  const std::string_view input = AsText(data, size);

  const std::string decoded = DecodeUtf8(input);
  Require(decoded == ReferenceDecode(input), "DecodeUtf8 replaces each maximal subpart");
  Require(ReferenceIsValid(decoded), "DecodeUtf8 output is valid UTF-8");
  Require(IsValidUtf8(decoded), "IsValidUtf8 accepts the decoded text");
  Require(IsValidUtf8(input) == ReferenceIsValid(input), "IsValidUtf8 agrees with the reference");
  Require(!IsValidUtf8(input) || decoded == input, "valid input is left unchanged");
  Require(DecodeUtf8(decoded) == decoded, "decoding is idempotent");
  Require(decoded.size() <= 3 * input.size(), "at most one U+FFFD per input byte");

  std::string appended = "pre";
  AppendDecodedUtf8(appended, input);
  Require(appended == "pre" + decoded, "AppendDecodedUtf8 appends what DecodeUtf8 gives");

  CheckCodePointWalk(decoded);
  CheckEncoder(input);
  CheckInPieces(input);
  return 0;
}
