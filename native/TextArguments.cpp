#include "TextArguments.h"

#include <algorithm>

namespace tarvish::native {

void TextArgument::Decode() {
  decoded_ = DecodeUtf8(view_);
  view_ = *decoded_;
}

std::vector<std::string_view> SplitWords(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = text.find_first_not_of(' ', pos);
    if (start == std::string_view::npos) break;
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
