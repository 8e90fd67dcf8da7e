#include "Program.h"

namespace tarvish::cli {

std::vector<std::string> Program::SplitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  // A word exists once it has a character or a quoted stretch, even an empty one: that keeps
  // `""` as an empty word, while `a""b` is still the one word ab.
  bool inWord = false;
  bool quoted = false;
  for (const char c : line) {
    if (c == ' ' && !quoted) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else {
      word.push_back(c);
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

}  // namespace tarvish::cli
