#include "CommandEncoding.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>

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

// Appends the command name, upper-cased, in the kData encoding. The usual name (ASCII with
// nothing to quote) is upper-cased straight into out.
template <typename Out>
void AppendCommandName(Out& out, std::string_view command, std::uint8_t classes) {
  if ((classes & (kNeedsQuotes | kNonAscii)) == 0 && IsPlain(command, classes)) {
    for (const char c : command) out.push_back(AsciiUppercase(c));
    return;
  }
  const bool valid = IsValidUtf8(command);
  const std::string decoded = valid ? std::string() : DecodeUtf8(command);
  std::string upper;
  AppendSimpleUppercase(upper, valid ? command : std::string_view(decoded));
  AppendEncodedValid(out, upper, ClassesOf(upper), ArgumentForm::kData);
}

// Room for a line of `length` bytes at the end of out, with LineBuffer::kSlack more bytes that
// may be loaded and stored; Settle then sets out's end.
char* RoomFor(std::string& out, std::size_t length) {
  const std::size_t start = out.size();
  out.resize(start + length + LineBuffer::kSlack);
  return out.data() + start;
}
void Settle(std::string& out, std::size_t end) {
  out.resize(end);
}
char* RoomFor(LineBuffer& out, std::size_t length) {
  return out.Extend(length);
}
void Settle(LineBuffer& out, std::size_t end) {
  out.Truncate(end);
}

// Copies n bytes, n small as words are: a few loads and stores that may overlap, no call.
[[gnu::always_inline]] inline void CopyWord(char* to, const char* from, std::size_t n) noexcept {
  if (n >= 8 && n <= 16) {
    std::uint64_t head;
    std::uint64_t tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4 && n < 8) {
    std::uint32_t head;
    std::uint32_t tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else if (n > 0 && n < 4) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  } else if (n > 16) {
    std::memcpy(to, from, n);
  }
}

// True when any of the n bytes at `line` might need more than a plain copy: a byte up to the
// blank (controls, CR, LF, NUL, tab, blank), a non-ASCII byte, a double quote, an apostrophe or
// a backslash. Lines whose words hold none of these (nearly all) are written as they are; the
// rest, other harmless controls included, take the general path, which encodes plain words the
// same way. The bytes up to LineBuffer::kSlack after the n may be read.
[[gnu::always_inline]] inline bool MayNeedEncoding(const char* line, std::size_t n) noexcept {
#if defined(__SSE2__)
  for (std::size_t at = 0; at < n; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + at));
    // Signed compare: bytes from 0x80 on are negative, so below the blank too.
    __m128i suspect = _mm_cmplt_epi8(bytes, _mm_set1_epi8('!'));
    suspect = _mm_or_si128(suspect, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')));
    suspect = _mm_or_si128(suspect, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\'')));
    suspect = _mm_or_si128(suspect, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')));
    auto lanes = static_cast<std::uint32_t>(_mm_movemask_epi8(suspect));
    if (n - at < 16) lanes &= (std::uint32_t{1} << (n - at)) - 1;
    if (lanes != 0) return true;
  }
  return false;
#else
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c <= ' ' || c >= 0x80 || c == '"' || c == '\'' || c == '\\') return true;
  }
  return false;
#endif
}

// Copies the name to `to` in upper case (ASCII letters only: a name with other bytes than ASCII
// takes the general path anyway). The 16 bytes at `to` may be written.
[[gnu::always_inline]] inline void CopyNameUppercase(char* to, std::string_view name) noexcept {
#if defined(__SSE2__)
  if (name.size() <= 16) {
    CopyWord(to, name.data(), name.size());
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to));
    const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i inName = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(name.size())), lanes);
    const __m128i lower = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('a' - 1)),
                                        _mm_cmplt_epi8(bytes, _mm_set1_epi8('z' + 1)));
    const __m128i offset = _mm_and_si128(_mm_and_si128(lower, inName), _mm_set1_epi8(0x20));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_sub_epi8(bytes, offset));
    return;
  }
#endif
  for (const char c : name) *to++ = AsciiUppercase(c);
}

// Writes the usual line (an ASCII name, arguments that need no quotes), which is the same in
// either form: the words are copied with blank-free placeholders between them, looked at a
// vector block at a time, and only then given their blanks. False, with out as it was, when
// the line is not of that kind or must be refused; the caller then takes the general path.
// An empty word is told at once; every other word that the server would not read as it is
// holds a byte that MayNeedEncoding finds (a name of blanks only, a leading VT or FF).
template <typename Out>
bool AppendPlainLine(Out& out, std::string_view command, std::span<const std::string_view> args) {
  if (command.empty()) return false;
  std::size_t length = command.size() + 2;
  for (const std::string_view arg : args) {
    if (arg.empty()) return false;
    length += 1 + arg.size();
  }
  const std::size_t start = out.size();
  char* const line = RoomFor(out, length);
  CopyNameUppercase(line, command);
  char* next = line + command.size();
  for (const std::string_view value : args) {
    *next = '_';
    CopyWord(next + 1, value.data(), value.size());
    next += 1 + value.size();
  }
  if (MayNeedEncoding(line, length - 2)) {
    Settle(out, start);
    return false;
  }
  next = line + command.size();
  for (const std::string_view value : args) {
    *next = ' ';
    next += 1 + value.size();
  }
  next[0] = '\r';
  next[1] = '\n';
  Settle(out, start + length);
  return true;
}

// Every other line, and the refusals. A refused line leaves no trace: everything is checked
// before anything is appended. Kept out of line, so that the usual line's path stays small.
template <typename Out>
[[gnu::noinline]] void AppendGeneralLine(Out& out, std::string_view command,
                                         std::span<const std::string_view> args,
                                         ArgumentForm form) {
  const NameClasses name = ClassesOfName(command);
  CheckCommandName(name);
  for (const std::string_view arg : args) {
    if (ClassesOf(arg) & kForbidden) ThrowArgumentLineBreak();
  }
  const std::size_t start = out.size();
  try {
    AppendCommandName(out, command, name.any);
    for (const std::string_view value : args) {
      out.push_back(' ');
      AppendEncoded(out, value, ClassesOf(value), form);
    }
    out.append("\r\n");
  } catch (...) {
    Settle(out, start);  // out of memory half-way: a half-built line must never reach the queue
    throw;
  }
}

}  // namespace

bool IsQuotedToken(std::string_view value) noexcept {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return false;
  const std::string_view inside = value.substr(1, value.size() - 2);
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

void AppendCommandLine(LineBuffer& out, std::string_view command,
                       std::span<const std::string_view> args, ArgumentForm form) {
  if (!AppendPlainLine(out, command, args)) AppendGeneralLine(out, command, args, form);
}

}  // namespace tarvish
