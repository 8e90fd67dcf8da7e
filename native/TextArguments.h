#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tarvish/FieldMap.h>
#include <tarvish/TextRules.h>

namespace tarvish::native {

// The text of a C string argument that the C interface reads itself (a host name, the words of
// field pairs): its bytes decoded as UTF-8 (ill-formed sequences become U+FFFD); a null pointer
// is the empty text, or the fallback where one is given.
//
// Well-formed text, which is nearly all of it, is read in place: the text is a view of the
// caller's bytes, with nothing copied or allocated. Only ill-formed text is decoded into a copy
// of its own. Either way the object is the argument for the length of the call, so it can be
// neither copied nor moved (the view may point into the copy).
class TextArgument {
 public:
  // Inline, since every call of the C interface reads its arguments here.
  explicit TextArgument(const char* text, std::string_view fallback = {}) : view_(fallback) {
    if (text == nullptr) return;
    view_ = std::string_view(text);
    if (!IsValidUtf8(view_)) Decode();
  }
  TextArgument(const TextArgument&) = delete;
  TextArgument& operator=(const TextArgument&) = delete;

  std::string_view View() const noexcept { return view_; }
  operator std::string_view() const noexcept { return view_; }  // NOLINT: reads as its text

  friend bool operator==(const TextArgument& argument, std::string_view text) noexcept {
    return argument.view_ == text;
  }

 private:
  // Replaces the view of ill-formed bytes by a view of their decoded copy.
  void Decode();

  std::optional<std::string> decoded_;  // only for ill-formed text
  std::string_view view_;
};

// The bytes of a C string argument that goes to the server as one word of a command line and
// is read nowhere else, in place; a null pointer gives `fallback`. Nothing is decoded here: the
// line builder reads ill-formed UTF-8 as U+FFFD itself (the one rule for every face of the
// client), so the server gets what it would get from the decoded text, and the usual call
// neither scans its arguments twice nor copies them.
inline std::string_view LineText(const char* text, std::string_view fallback = {}) noexcept {
  return text == nullptr ? fallback : std::string_view(text);
}

// The elements of a C array of `count` text arguments, each one argument's bytes in place (as
// LineText: a null element is the empty text). A null array with a count of 0 is no elements.
// Throws std::invalid_argument for a negative count, and for a null array with a count above 0.
std::vector<std::string_view> ArgumentArray(const char* const* items, std::int32_t count);

// The words of a blank-separated text: split at every U+0020 and nothing else, empty pieces
// dropped. The views point into `text`.
std::vector<std::string_view> SplitWords(std::string_view text);

// The field map of a text of words taken two at a time, field then value: a field given again
// takes the later value and keeps its first place. None when the number of words is odd.
std::optional<FieldMap> ParseFieldPairs(std::string_view text);

}  // namespace tarvish::native
