#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tarvish/Export.h>

namespace tarvish {

// The text rules of the client that programs built on it apply the same way: the console reads
// its port and shows replies by them, the C interface decodes its text arguments by them. Each
// rule has this one implementation. None of these functions keeps state; all are thread-safe.

// ---- Integers ----

// Reads text as a whole as a 32-bit signed decimal integer, whatever the locale: optional white
// space (blank, tab, LF, VT, FF, CR), at most one '+' or '-', one or more ASCII digits,
// optional white space, then any number of NUL characters. Anything else, or a value outside
// the 32-bit range, gives nullopt. Never throws.
TARVISH_CLIENT_API std::optional<std::int32_t> ParseInt32(std::string_view text) noexcept;

// value in decimal ASCII: no leading zeros, no plus sign, '-' before a negative value.
TARVISH_CLIENT_API std::string FormatInt32(std::int32_t value);

// Reads text as a whole as a number of seconds, whatever the locale: one or more ASCII digits,
// then optionally a point and one or more digits ("5", "0.5", "2.25"), nothing else. The
// result is in whole milliseconds, rounded up; a whole part above kMaxSeconds, and anything else,
// gives nullopt. The rule of every time-out given as text (the console's --timeout, the
// parameters of a URI). Never throws.
inline constexpr std::int64_t kMaxSeconds = 2000000;
TARVISH_CLIENT_API std::optional<std::chrono::milliseconds> ParseSeconds(
    std::string_view text) noexcept;

// ---- Letter case ----

// c in upper case when it is an ASCII letter a-z; any other byte unchanged. The ASCII part of
// the command names' upper-casing.
constexpr char AsciiUppercase(char c) noexcept {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

// True when a and b are the same bytes but for the case of ASCII letters (a-z matches A-Z);
// every other byte, non-ASCII ones included, must be the same. The one case-insensitive
// comparison of the client and the console: PING, AUTH and QUIT among command names, the
// console's own words, AUTH lines kept out of the history, completion of command names.
constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUppercase(a[i]) != AsciiUppercase(b[i])) return false;
  }
  return true;
}

// ---- Line ends ----

// text less the run of CRs and LFs (any length, any order) at its end: how a one-line reply is
// read, and how the console shows the answer to its QUIT.
constexpr std::string_view WithoutLineEnds(std::string_view text) noexcept {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

// ---- Replies as text ----

// The walk over a response text that is already decoded (what ExecuteCommand returns), by which
// ParseArrayResponse reads array replies and the console shows them. The text is read piece by
// piece from its start:
//   - a line that begins with '$' followed by plain ASCII digits n (at least one digit, nothing
//     else) is the header of a bulk string: the header and its body are one piece of kind kBulk,
//     whose text is the body. The body is the n bytes after the header's CR LF when a CR LF
//     follows them; otherwise (decoding replaced ill-formed bytes and so changed the body's
//     length, or the text was cut) it is the text from there up to the next CR LF, or up to the
//     end of the text when none follows. The piece ends after the body's CR LF;
//   - the line "$-1" is the nil bulk string: one piece of kind kNil, whose text is empty;
//   - every other line, up to its CR LF (or to the end of the text when none follows), is one
//     piece of kind kLine, whose text is the whole line, its mark included ("+a", ":7",
//     "-ERR x", a nested array header "*2" or "*-1", "$abc", a line without a mark, or the empty
//     line between two CR LF pairs). Lone CRs and lone LFs belong to their line.
// Counts of '*' headers are not read: an array's pieces run to the end of the text.
struct ReplyPiece {
  enum class Kind { kLine, kBulk, kNil };
  std::size_t number;  // the piece's place in the walk (see the two functions below)
  Kind kind;
  std::string_view text;  // a view into the walked text (empty for kNil)
  std::size_t end;        // offset in the walked text just past the piece and its CR LF
};

// Calls visit(piece) for every piece of text, in order, numbered from 0 (the first piece, which
// for an array reply is its header line). Never throws of its own; visit may.
TARVISH_CLIENT_API void ForEachReplyPiece(std::string_view text,
                                          const std::function<void(const ReplyPiece&)>& visit);

// Calls visit(piece) for every piece of an array reply after its header: the first line, up to
// its first CR LF, is passed over whatever it holds (its count is not read), and the pieces
// after it are numbered from 1. Nothing is visited when the text holds no CR LF. The console
// numbers the lines of an array reply by these numbers; ParseArrayResponse takes as elements
// each kBulk piece's body, an empty element for each kNil piece (so the pairs of a field map
// stay aligned) and each kLine piece that begins with '+' or '$' less that mark, and passes
// over every other piece (':' and '-' elements, nested headers, so nested arrays are
// flattened). Never throws of its own; visit may.
TARVISH_CLIENT_API void ForEachArrayReplyPiece(std::string_view response,
                                               const std::function<void(const ReplyPiece&)>& visit);

// The replies of a response text that is already decoded (what ExecuteCommand,
// ProcessCommandQueue and NativeFlushPipeline return), each a text of its own, whole with its
// CR LF, in order; together they are the text. A reply is framed as the client frames replies
// on the wire: a line that begins with '+', '-', ':' or any other byte; a bulk string, header
// and body, its body read by the rule of ForEachReplyPiece (so a body holding CR LF stays in one
// reply); "$-1", "*-1" and "*0" alone; "*n" (n a decimal count) and the n replies that follow
// it, nested arrays included; a '$' or '*' line whose count is not decimal as one line. A
// trailing reply that the text cuts short is returned as its own last piece. The empty text
// gives no replies. A split is never guessed: std::invalid_argument, saying that the text no
// longer holds the reply's bytes, when the bytes counted by a "$n" header are not followed by
// CR LF although the text goes on past them, or hold U+FFFD. Both come of a value whose
// ill-formed bytes were replaced by U+FFFD when the text was decoded, which changes its length
// (a value that holds U+FFFD itself cannot be told from one); the typed operations read such
// values exactly, since they frame the bytes as they arrive.
// To take every reply of a batch byte for byte, queue commands with TarvishClient::Command
// and flush them with ProcessCommandQueueReplies.
TARVISH_CLIENT_API std::vector<std::string> SplitReplies(std::string_view text);

// ---- White space ----

// The one White_Space rule of the project (the Unicode White_Space property): used to trim the
// key list of a KEYS reply and the console's display of a reply.

TARVISH_CLIENT_API bool IsUnicodeWhiteSpace(char32_t codePoint) noexcept;

// text without the White_Space code points at its end; text must be valid UTF-8.
TARVISH_CLIENT_API std::string_view TrimUnicodeWhiteSpaceEnd(std::string_view text) noexcept;

// text without the White_Space code points at both ends; text must be valid UTF-8.
TARVISH_CLIENT_API std::string_view TrimUnicodeWhiteSpace(std::string_view text) noexcept;

// ---- UTF-8 ----

// The one UTF-8 decoder of the project. Every byte sequence that reaches the client from
// outside (a read from the socket, a C string) passes through it.

// True when bytes is well-formed UTF-8 (no surrogates, no overlong forms, at most U+10FFFF).
TARVISH_CLIENT_API bool IsValidUtf8(std::string_view bytes) noexcept;

// Returns bytes as valid UTF-8: each maximal ill-formed subsequence (the Unicode "maximal
// subpart" practice) is replaced by U+FFFD, including a character cut off at the end.
TARVISH_CLIENT_API std::string DecodeUtf8(std::string_view bytes);

// One code point of valid UTF-8 text and the number of bytes it takes.
struct DecodedCodePoint {
  char32_t value;
  std::size_t length;
};

// The code point that starts at text[pos]; text must be valid UTF-8 and pos < text.size().
TARVISH_CLIENT_API DecodedCodePoint CodePointAt(std::string_view text, std::size_t pos) noexcept;

// The last code point of text; text must be valid UTF-8 and not empty.
TARVISH_CLIENT_API DecodedCodePoint LastCodePoint(std::string_view text) noexcept;

// The number of bytes of the UTF-8 sequence that begins with `lead`: 1 for ASCII, 2 to 4 for a
// byte that can start a well-formed sequence (C2..F4), 0 for any other byte. For a reader that
// takes text byte by byte and must know when a character is complete (a terminal's keys).
TARVISH_CLIENT_API std::size_t Utf8SequenceLength(char lead) noexcept;

// What starts at bytes[pos] (pos < bytes.size()) of text that may be ill-formed: a code point
// of `length` bytes when `valid`, otherwise an ill-formed subsequence of `length` bytes (its
// maximal subpart, which DecodeUtf8 replaces by one U+FFFD) and value U+FFFD.
struct ScannedCodePoint {
  char32_t value;
  std::size_t length;
  bool valid;
};
TARVISH_CLIENT_API ScannedCodePoint ScanCodePoint(std::string_view bytes, std::size_t pos) noexcept;

}  // namespace tarvish
