#include "CommandEncoding.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <tarvish/TextRules.h>

#include "UnicodeCase.h"
#include "Utf8.h"

namespace tarvish {
namespace {

// What a byte means to the encoding; one table lookup per byte classifies a whole value.
enum ByteClass : std::uint8_t {
  kForbidden = 1,     // CR, LF, NUL: would end or cut the line
  kNeedsQuotes = 2,   // blank, tab, apostrophe, double quote: would split or open a stretch
  kNeedsEscape = 4,   // backslash, double quote: must be escaped inside quotes
  kSkippedBlank = 8,  // blank, tab, VT, FF: skipped by the server before a word
  kNonAscii = 16,     // part of a multi-byte character (or not UTF-8 at all)
};

constexpr std::array<std::uint8_t, 256> MakeByteClasses() {
  std::array<std::uint8_t, 256> classes{};
  classes['\0'] = kForbidden;
  classes['\r'] = kForbidden;
  classes['\n'] = kForbidden;
  classes[' '] = kNeedsQuotes | kSkippedBlank;
  classes['\t'] = kNeedsQuotes | kSkippedBlank;
  classes['\v'] = kSkippedBlank;
  classes['\f'] = kSkippedBlank;
  classes['\''] = kNeedsQuotes;
  classes['"'] = kNeedsQuotes | kNeedsEscape;
  classes['\\'] = kNeedsEscape;
  for (std::size_t byte = 0x80; byte < 0x100; ++byte) classes[byte] = kNonAscii;
  return classes;
}

constexpr std::array<std::uint8_t, 256> kByteClasses = MakeByteClasses();

std::uint8_t ClassesOf(std::string_view value) noexcept {
  std::uint8_t classes = 0;
  for (const char c : value) classes |= kByteClasses[static_cast<unsigned char>(c)];
  return classes;
}

[[noreturn]] void ThrowArgumentLineBreak() {
  throw std::invalid_argument("Arguments must not contain CR, LF or NUL characters");
}

// What the server makes of a command name: the byte classes of all its bytes together, and
// whether it is an empty line to the server (empty, or only blanks, tabs, VTs and FFs), which
// the server answers with nothing.
struct NameClasses {
  std::uint8_t any = 0;
  bool blank = true;
};

NameClasses ClassesOfName(std::string_view command) noexcept {
  NameClasses name;
  for (const char c : command) {
    const std::uint8_t classes = kByteClasses[static_cast<unsigned char>(c)];
    name.any |= classes;
    name.blank = name.blank && (classes & kSkippedBlank) != 0;
  }
  return name;
}

// Refuses a name that would end or cut the line, or that is an empty line to the server.
void CheckCommandName(const NameClasses& name) {
  if (name.any & kForbidden) {
    throw std::invalid_argument("Command must not contain CR, LF or NUL characters");
  }
  if (name.blank) throw std::invalid_argument("Command must not be empty");
}

// A value that goes out as it is: nothing in it the server would split at, unquote or skip.
bool IsPlain(std::string_view value, std::uint8_t classes) noexcept {
  return (classes & kNeedsQuotes) == 0 && !value.empty() && value.front() != '\v' &&
         value.front() != '\f';
}

// True when the escape whose character after the backslash begins `rest` stands for a CR or
// an LF on the server: \r, \n, \x0d, \x0a (hex digits in either case).
bool EscapesToLineBreak(std::string_view rest) noexcept {
  if (rest.front() == 'r' || rest.front() == 'n') return true;
  return rest.size() >= 3 && rest[0] == 'x' && rest[1] == '0' &&
         (rest[2] == 'd' || rest[2] == 'D' || rest[2] == 'a' || rest[2] == 'A');
}

template <typename Out>
void AppendWrapped(Out& out, std::string_view value, bool escape) {
  out.push_back('"');
  if (!escape) {
    out.append(value);
  } else {
    for (const char c : value) {
      if (c == '"' || c == '\\') out.push_back('\\');
      out.push_back(c);
    }
  }
  out.push_back('"');
}

// Appends the encoding of value, which is well-formed UTF-8 and whose byte classes are known
// and hold no kForbidden.
template <typename Out>
void AppendEncodedValid(Out& out, std::string_view value, std::uint8_t classes, ArgumentForm form) {
  if (IsPlain(value, classes) || (form == ArgumentForm::kWords && IsQuotedToken(value))) {
    out.append(value);
  } else {
    AppendWrapped(out, value, (classes & kNeedsEscape) != 0);
  }
}

// As AppendEncodedValid, for any bytes: ill-formed UTF-8 is encoded as its decoding.
template <typename Out>
void AppendEncoded(Out& out, std::string_view value, std::uint8_t classes, ArgumentForm form) {
  if ((classes & kNonAscii) != 0 && !IsValidUtf8(value)) {
    const std::string decoded = DecodeUtf8(value);
    AppendEncodedValid(out, decoded, ClassesOf(decoded), form);
  } else {
    AppendEncodedValid(out, value, classes, form);
  }
}

// Where a line goes at the end of out, and how many bytes it may take there (its CR LF
// included), with LineBuffer::kSlack more bytes that may be loaded and stored after them. A line
// buffer offers the room it holds: a line that needs more takes the general path, which grows the
// buffer (geometrically, so that is rare), and the usual line needs no call at all. A line becomes
// part of out with Commit, or leaves no trace with Abandon.
struct LineRoom {
  char* line;
  std::size_t bytes;
};
LineRoom RoomFor(std::string& out, std::string_view command,
                 std::span<const std::string_view> args) {
  std::size_t words = command.size();
  for (const std::string_view arg : args) words += 1 + arg.size();
  const std::size_t start = out.size();
  out.resize(start + words + 2 + LineBuffer::kSlack);
  return {out.data() + start, words + 2};
}
void Commit(std::string& out, std::size_t start, std::size_t length) {
  out.resize(start + length);
}
void Abandon(std::string& out, std::size_t start) {
  out.resize(start);
}
template <typename Name>
LineRoom RoomFor(LineBuffer& out, const Name& /*command*/,
                 std::span<const std::string_view> /*args*/) noexcept {
  return {out.End(), out.Spare()};
}
void Commit(LineBuffer& out, std::size_t /*start*/, std::size_t length) noexcept {
  out.Commit(length);
}
void Abandon(LineBuffer& /*out*/, std::size_t /*start*/) noexcept {}

// Sets out's end, cutting off a line half built (the general path appends piece by piece).
void Settle(std::string& out, std::size_t end) {
  out.resize(end);
}
void Settle(LineBuffer& out, std::size_t end) {
  out.Truncate(end);
}

// Copies n bytes, 1 <= n <= 16, with loads and stores that may overlap, each load stored at
// once (the source is a caller's text, never the buffer written), so that few registers hold
// bytes on the way.
template <typename Word>
[[gnu::always_inline]] inline void CopyPiece(char* to, const char* from) noexcept {
  Word piece;
  std::memcpy(&piece, from, sizeof piece);
  std::memcpy(to, &piece, sizeof piece);
}
// Every length takes two compares.
[[gnu::always_inline]] inline void CopyShortWord(char* to, const char* from,
                                                 std::size_t n) noexcept {
  if (n >= 4) {
    if (n >= 8) {
      CopyPiece<std::uint64_t>(to, from);
      CopyPiece<std::uint64_t>(to + n - 8, from + n - 8);
    } else {
      CopyPiece<std::uint32_t>(to, from);
      CopyPiece<std::uint32_t>(to + n - 4, from + n - 4);
    }
  } else if (n >= 2) {
    CopyPiece<std::uint16_t>(to, from);
    CopyPiece<std::uint16_t>(to + n - 2, from + n - 2);
  } else {
    to[0] = from[0];
  }
}

// Copies n bytes (n > 0) with no call, so that the usual line needs no frame: a word of more
// than 16 bytes goes a vector block at a time.
[[gnu::always_inline]] inline void CopyWord(char* to, const char* from, std::size_t n) noexcept {
  if (n <= 16) {
    CopyShortWord(to, from, n);
    return;
  }
#if defined(__SSE2__)
  for (std::size_t at = 0; at < n - 16; at += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at)));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n - 16),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n - 16)));
#else
  std::memcpy(to, from, n);
#endif
}

// 255 times the number of the n bytes at `line` that might need more than a plain copy (a
// multiple, as the vector sums come; the caller multiplies what it expects): bytes up to the
// apostrophe (controls, CR, LF, NUL, tab, blank, double quote, apostrophe; '!' and '#' to '&'
// come along, as two compares are fewer than four), non-ASCII bytes and backslashes. The
// LineBuffer::kSlack bytes after the n are overwritten with bytes that do not count, so that
// the line is looked at in whole blocks of 16.
[[gnu::always_inline]] inline std::size_t SuspectSum(char* line, std::size_t n) noexcept {
  static_assert(LineBuffer::kSlack >= 16, "the last block of a line is read whole");
  std::memset(line + n, '_', 16);
#if defined(__SSE2__)
  __m128i sums = _mm_setzero_si128();
  std::size_t at = 0;
  do {  // n > 0: a line has a name
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + at));
    // Signed compare: bytes from 0x80 on are negative, so below the apostrophe too.
    const __m128i suspect = _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8('(')),
                                         _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')));
    // Each suspect byte is 0xFF: the two halves of the block sum to 255 per suspect byte.
    sums = _mm_add_epi64(sums, _mm_sad_epu8(suspect, _mm_setzero_si128()));
    at += 16;
  } while (at < n);
  sums = _mm_add_epi64(sums, _mm_unpackhi_epi64(sums, sums));
  return static_cast<std::size_t>(_mm_cvtsi128_si64(sums));
#else
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    count += c < '(' || c >= 0x80 || c == '\\';
  }
  return 255 * count;
#endif
}

// Copies the name to `to` in upper case (ASCII letters only: a name with other bytes than ASCII
// takes the general path anyway). The 16 bytes at `to` may be written: a short name is
// upper-cased a block at a time, bytes after it included, which the rest of the line then
// overwrites.
[[gnu::always_inline]] inline void CopyNameUppercase(char* to, std::string_view name) noexcept {
#if defined(__SSE2__)
  if (name.size() <= 16) {
    CopyWord(to, name.data(), name.size());
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to));
    const __m128i lower = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('a' - 1)),
                                        _mm_cmplt_epi8(bytes, _mm_set1_epi8('z' + 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                     _mm_sub_epi8(bytes, _mm_and_si128(lower, _mm_set1_epi8(0x20))));
    return;
  }
#endif
  for (const char c : name) *to++ = AsciiUppercase(c);
}

// Writes the usual line (an ASCII name, arguments that need no quotes), which is the same in
// either form. The words go in place with their blanks, and the line is plain when its only
// suspect bytes (see SuspectSum) are those blanks: there is one per argument, so the sum
// tells. False, with out as it was, when the line is not of that kind or must be refused, or
// when it does not fit in the room out holds; the caller then takes the general path. An empty
// word is told at once; every other word that the server would not read as it is holds a
// suspect byte (a name of blanks only, a leading VT or FF).
//
// The name is a caller's text, copied in upper case, or a typed operation's CommandName,
// whose block is copied as it is: its 16 bytes fit in the room (LineBuffer::kSlack), and those
// after the name are overwritten or lie past the line.
[[gnu::always_inline]] inline std::size_t PutName(char* line, std::size_t room,
                                                  std::string_view command) noexcept {
  const std::size_t size = command.size();
  if (size == 0 || size + 2 > room) return 0;
  CopyNameUppercase(line, command);
  return size;
}
[[gnu::always_inline]] inline std::size_t PutName(char* line, std::size_t room,
                                                  const CommandName& command) noexcept {
  static_assert(LineBuffer::kSlack >= CommandName::kBlock, "the whole block fits");
  const std::size_t size = command.size();
  if (size + 2 > room) return 0;
  std::memcpy(line, command.Block(), CommandName::kBlock);
  return size;
}

template <typename Out, typename Name>
[[gnu::always_inline]] inline bool AppendPlainLine(Out& out, const Name& command,
                                                   std::span<const std::string_view> args) {
  const std::size_t start = out.size();
  const LineRoom room = RoomFor(out, command, args);
  char* const line = room.line;
  std::size_t at = PutName(line, room.bytes, command);
  if (at == 0) {
    Abandon(out, start);
    return false;
  }
  // While the room would hold every word at 16 bytes and its blank, a word of 1 to 16 bytes
  // needs no look at the room; an empty or a longer word, and every word after it, is measured
  // against it.
  const std::size_t count = args.size();
  const std::string_view* word = args.data();
  const std::string_view* const end = word + count;
  std::size_t atMost = 0;
  if (!__builtin_mul_overflow(count, 17, &atMost) && atMost <= room.bytes - 2 - at) {
    for (; word != end; ++word) {
      const std::size_t n = word->size();
      if (n - 1 >= 16) break;
      line[at] = ' ';
      CopyShortWord(line + at + 1, word->data(), n);
      at += 1 + n;
    }
  }
  for (; word != end; ++word) {
    const std::size_t n = word->size();
    if (n == 0 || at + 3 + n > room.bytes) {
      Abandon(out, start);
      return false;
    }
    line[at] = ' ';
    CopyWord(line + at + 1, word->data(), n);
    at += 1 + n;
  }
  if (at > kMaxInlineLineBytes || SuspectSum(line, at) != 255 * count) {
    Abandon(out, start);
    return false;
  }
  line[at] = '\r';
  line[at + 1] = '\n';
  Commit(out, start, at + 2);
  return true;
}

// The words of a command name: its pieces between ASCII blanks (empty pieces dropped), each
// upper-cased after ill-formed UTF-8 became U+FFFD.
std::vector<std::string> NameWords(std::string_view command) {
  const bool valid = IsValidUtf8(command);
  const std::string decoded = valid ? std::string() : DecodeUtf8(command);
  std::string_view rest = valid ? command : std::string_view(decoded);
  std::vector<std::string> words;
  while (!rest.empty()) {
    const std::size_t blank = std::min(rest.find(' '), rest.size());
    if (blank > 0) AppendSimpleUppercase(words.emplace_back(), rest.substr(0, blank));
    rest.remove_prefix(std::min(blank + 1, rest.size()));
  }
  return words;
}

// One argument of a text call as the server must receive it: the caller's text with
// ill-formed UTF-8 made U+FFFD, and in the kWords form a pre-quoted token unquoted as the
// server unquotes it. Refers to the caller's text where that is already what goes out.
struct ArgumentWord {
  std::string_view bytes;
  std::string owned;  // when the bytes differ from the caller's text
};

void UnquoteToken(std::string& out, std::string_view token);

void MakeArgumentWord(ArgumentWord& word, std::string_view value, std::uint8_t classes,
                      ArgumentForm form) {
  std::string_view text = value;
  if ((classes & kNonAscii) != 0 && !IsValidUtf8(value)) {
    word.owned = DecodeUtf8(value);
    text = word.owned;
  }
  if (form == ArgumentForm::kWords && IsQuotedToken(text)) {
    std::string inside;
    UnquoteToken(inside, text);
    word.owned = std::move(inside);
    text = word.owned;
  }
  word.bytes = text;
}

template <typename Out>
void AppendArrayForm(Out& out, std::span<const std::string_view> words);

// Every other line, and the refusals. A refused line leaves no trace: everything is checked
// before anything is appended. Kept out of line, so that the usual line's path stays small.
//
// The name is split into words at blanks. The command goes out inline when its line is at
// most kMaxInlineLineBytes and no argument holds CR, LF or NUL, which the inline form cannot
// carry; else in the array form, each word holding what the server would have taken from the
// inline line.
template <typename Out>
[[gnu::noinline]] void AppendGeneralLine(Out& out, std::string_view command,
                                         std::span<const std::string_view> args,
                                         ArgumentForm form) {
  CheckCommandName(ClassesOfName(command));
  const std::vector<std::string> name = NameWords(command);
  bool inlineForm = true;
  // No shorter than the line: what the encoding of an argument adds, it only adds.
  std::size_t lineAtLeast = 0;
  for (const std::string& word : name) lineAtLeast += word.size() + 1;
  for (const std::string_view arg : args) {
    inlineForm = inlineForm && (ClassesOf(arg) & kForbidden) == 0;
    lineAtLeast += arg.size() + 1;
  }
  inlineForm = inlineForm && lineAtLeast - 1 <= kMaxInlineLineBytes;
  const std::size_t start = out.size();
  try {
    if (inlineForm) {
      for (std::size_t i = 0; i < name.size(); ++i) {
        if (i > 0) out.push_back(' ');
        AppendEncodedValid(out, name[i], ClassesOf(name[i]), ArgumentForm::kData);
      }
      for (const std::string_view value : args) {
        out.push_back(' ');
        AppendEncoded(out, value, ClassesOf(value), form);
      }
      if (out.size() - start <= kMaxInlineLineBytes) {
        out.append("\r\n");
        return;
      }
      Settle(out, start);  // quoting made it too long
    }
    std::vector<ArgumentWord> argumentWords(args.size());
    std::vector<std::string_view> words;
    words.reserve(name.size() + args.size());
    words.insert(words.end(), name.begin(), name.end());
    for (std::size_t i = 0; i < args.size(); ++i) {
      MakeArgumentWord(argumentWords[i], args[i], ClassesOf(args[i]), form);
      words.push_back(argumentWords[i].bytes);
    }
    AppendArrayForm(out, words);
  } catch (...) {
    Settle(out, start);  // out of memory half-way: a half-built line must never reach the queue
    throw;
  }
}

int HexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// What the server makes of a quoted token (one that IsQuotedToken accepts): inside the quotes
// \n, \r, \t, \b, \a and \xHH are escapes, and a backslash before any other character stands
// for that character.
void UnquoteToken(std::string& out, std::string_view token) {
  const std::string_view inside = token.substr(1, token.size() - 2);
  for (std::size_t i = 0; i < inside.size(); ++i) {
    if (inside[i] != '\\') {
      out.push_back(inside[i]);
      continue;
    }
    const char next = inside[++i];  // a token never ends in a lone backslash
    if (next == 'x' && i + 2 < inside.size() && HexValue(inside[i + 1]) >= 0 &&
        HexValue(inside[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(inside[i + 1]) * 16 + HexValue(inside[i + 2])));
      i += 2;
      continue;
    }
    switch (next) {
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'a':
        out.push_back('\a');
        break;
      default:
        out.push_back(next);
    }
  }
}

// The bytes of "*N\r\n" or "$N\r\n" into `to`, which has room for kHeaderRoom; how many.
constexpr std::size_t kHeaderRoom = 1 + 20 + 2;
std::size_t PutHeader(char* to, char mark, std::size_t n) noexcept {
  to[0] = mark;
  const auto [end, error] = std::to_chars(to + 1, to + kHeaderRoom - 2, n);
  end[0] = '\r';
  end[1] = '\n';
  return static_cast<std::size_t>(end + 2 - to);
}

template <typename Out>
void AppendHeader(Out& out, char mark, std::size_t n) {
  char header[kHeaderRoom];
  out.append(std::string_view(header, PutHeader(header, mark, n)));
}

// The array form: "*N", then "$len" and the bytes of each word, each ended by CR LF. The room
// is taken once, so that a word of many MiB is copied once.
template <typename Out>
void AppendArrayForm(Out& out, std::span<const std::string_view> words) {
  std::size_t bytes = kHeaderRoom;
  for (const std::string_view word : words) bytes += kHeaderRoom + word.size() + 2;
  if constexpr (std::is_same_v<Out, std::string>) out.reserve(out.size() + bytes);
  AppendHeader(out, '*', words.size());
  for (const std::string_view word : words) {
    AppendHeader(out, '$', word.size());
    out.append(word);
    out.append("\r\n");
  }
}

// A command given as words that go out byte for byte: inline when every word keeps its bytes
// there (no CR, LF or NUL, a line of at most kMaxInlineLineBytes), else in the array form.
template <typename Out>
void AppendExactWords(Out& out, std::span<const std::string_view> words) {
  if (words.empty()) throw std::invalid_argument("Command must have at least one word");
  bool inlineForm = true;
  std::size_t lineAtLeast = 0;
  for (const std::string_view word : words) {
    inlineForm = inlineForm && (ClassesOf(word) & kForbidden) == 0;
    lineAtLeast += word.size() + 1;
  }
  const std::size_t start = out.size();
  try {
    if (inlineForm && lineAtLeast - 1 <= kMaxInlineLineBytes) {
      for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out.push_back(' ');
        AppendEncodedValid(out, words[i], ClassesOf(words[i]), ArgumentForm::kData);
      }
      if (out.size() - start <= kMaxInlineLineBytes) {
        out.append("\r\n");
        return;
      }
      Settle(out, start);
    }
    AppendArrayForm(out, words);
  } catch (...) {
    Settle(out, start);
    throw;
  }
}

}  // namespace

bool IsQuotedToken(std::string_view value) noexcept {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return false;
  const std::string_view inside = value.substr(1, value.size() - 2);
  if (ClassesOf(inside) & kForbidden) return false;  // no inline line carries it
  for (std::size_t i = 0; i < inside.size(); ++i) {
    if (inside[i] == '"') return false;  // an unescaped quote would close the token early
    if (inside[i] == '\\') {
      if (i + 1 == inside.size()) return false;  // it would escape the closing quote
      if (EscapesToLineBreak(inside.substr(i + 1))) return false;
      ++i;
    }
  }
  return true;
}

void AppendEncodedArgument(std::string& out, std::string_view value, ArgumentForm form) {
  const std::uint8_t classes = ClassesOf(value);
  if (classes & kForbidden) ThrowArgumentLineBreak();
  AppendEncoded(out, value, classes, form);
}

void AppendCommandLine(std::string& out, std::string_view command,
                       std::span<const std::string_view> args, ArgumentForm form) {
  if (!AppendPlainLine(out, command, args)) AppendGeneralLine(out, command, args, form);
}

void AppendCommandLine(LineBuffer& out, const CommandWords& words) {
  if (!AppendPlainLine(out, words.command, words.args)) {
    AppendGeneralLine(out, words.command, words.args, words.form);
  }
}

void AppendCommandWords(std::string& out, std::span<const std::string_view> words) {
  AppendExactWords(out, words);
}

void AppendCommandWords(LineBuffer& out, std::span<const std::string_view> words) {
  AppendExactWords(out, words);
}

void AppendCommandLine(LineBuffer& out, const TypedWords& words) {
  if (!AppendPlainLine(out, words.command, words.args)) {
    AppendGeneralLine(out, words.command.View(), words.args, ArgumentForm::kData);
  }
}

}  // namespace tarvish
