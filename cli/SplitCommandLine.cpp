#include "SplitCommandLine.h"

#include <utility>

namespace tarvish::cli {

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  // A word exists once it has a character or a closed quoted stretch, even an empty one: that
  // keeps `""` as an empty word, while `a""b` is still the one word ab. A quote left open runs
  // to the end of the line, so an open quote with nothing after it makes no word.
  bool inWord = false;
  bool quoted = false;
  for (const char c : line) {
    if (c == ' ' && !quoted) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else if (c == '"') {
      if (quoted) inWord = true;
      quoted = !quoted;
    } else {
      word.push_back(c);
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

}  // namespace tarvish::cli
