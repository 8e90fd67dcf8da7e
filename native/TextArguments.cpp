/*
 * Turns text arguments from C callers into views, words and field maps. Pair parsing builds on the
 * word splitter, while arrays are read one element at a time. The views own nothing, so the bytes
 * behind them must outlive them.
 */
#include "TextArguments.h"

#include <algorithm>
#include <stdexcept>

namespace tarvish::native {

void TextArgument::Decode() {
  decoded_ = DecodeUtf8(view_);
  view_ = *decoded_;
}

std::vector<std::string_view> ArgumentArray(const char* const* items, std::int32_t count) {
  // Checked before the cast below, where -1 would become a huge size to reserve.
  if (count < 0) throw std::invalid_argument("Argument count must not be negative");
  if (items == nullptr && count > 0) {
    throw std::invalid_argument("Argument array is NULL but its count is above 0");
  }
  std::vector<std::string_view> views;
  views.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) views.push_back(LineText(items[i]));
  return views;
}

std::vector<std::string_view> SplitWords(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = text.find_first_not_of(' ', pos);
    if (start == std::string_view::npos) break;
    // The last word has no blank after it, so npos is cut to the text's size.
    const std::size_t end = std::min(text.find(' ', start), text.size());
    words.push_back(text.substr(start, end - start));
    pos = end;
  }
  return words;
}

std::optional<FieldMap> ParseFieldPairs(std::string_view text) {
  const std::vector<std::string_view> words = SplitWords(text);
  if (words.size() % 2 != 0) return std::nullopt;
  FieldMap fields;
  fields.reserve(words.size() / 2);
  for (std::size_t i = 0; i < words.size(); i += 2) fields.Set(words[i], words[i + 1]);
  return fields;
}

}  // namespace tarvish::native
