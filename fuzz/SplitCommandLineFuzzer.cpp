// The console's word splitter on arbitrary lines, against a plain reference splitter, with the
// invariants the console relies on; then the words go through the client's command encoding and
// the development server's parser, which must read back exactly those words.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tarvish/TextRules.h>

#include "CommandEncoding.h"
#include "FuzzCheck.h"
#include "InlineParser.h"
#include "SplitCommandLine.h"

namespace tarvish::fuzz {
namespace {

using Words = std::vector<std::string>;

// Blanks outside quotes separate words; a double quote switches quoting and is dropped; a word
// exists once it has a character or a closed pair of quotes, so "" is an empty word, a""b is ab
// and a quote left open with nothing after it makes no word.
Words ReferenceSplit(std::string_view line) {
  Words words;
  std::string word;
  bool started = false;
  bool quoted = false;
  for (const char c : line) {
    if (c == '"') {
      started = started || quoted;
      quoted = !quoted;
    } else if (c == ' ' && !quoted) {
      if (started) words.push_back(word);
      word.clear();
      started = false;
    } else {
      word.push_back(c);
      started = true;
    }
  }
  if (started) words.push_back(word);
  return words;
}

bool Holds(std::string_view text, std::string_view characters) {
  return text.find_first_of(characters) != std::string_view::npos;
}

void CheckInvariants(std::string_view line, const Words& words) {
  const bool hasQuote = Holds(line, "\"");
  std::size_t characters = 0;
  for (const std::string& word : words) {
    Require(!Holds(word, "\""), "no word holds a double quote");
    Require(hasQuote || !Holds(word, " "), "a word holds a blank only when quotes were used");
    Require(hasQuote || !word.empty(), "an empty word only comes from quotes");
    characters += word.size();
  }
  Require(characters <= line.size(), "words hold no more characters than the line");
}

// Sends the words the way the console does (the first as the command) and reads the line back
// with the server's parser. Only words that can be sent are tried; the name goes out as its
// pieces between blanks (a name of several words), and the arguments reach the server as typed
// (ill-formed UTF-8 as U+FFFD).
void CheckWireRoundTrip(const Words& words) {
  if (words.empty()) return;
  const std::string_view name = words.front();
  if (name.find_first_not_of(" \t\v\f") == std::string_view::npos) return;
  for (const std::string& word : words) {
    if (Holds(word, std::string_view("\r\n\0", 3))) return;
  }
  // A word that is itself a well-formed quoted token cannot come from the splitter: it would
  // need double quotes, and no word holds one.
  const std::vector<std::string_view> args(words.begin() + 1, words.end());
  std::string line;
  AppendCommandLine(line, name, args);
  line.resize(line.size() - 2);  // the CR LF
  const std::optional<std::vector<std::string>> parsed = devserver::SplitInlineArguments(line);
  Require(parsed.has_value(), "the console's words never unbalance the server's quotes");
  std::size_t nameWords = 0;
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t end = std::min(name.find(' ', at), name.size());
    if (end > at) ++nameWords;
    at = end + 1;
  }
  Require(parsed->size() == nameWords + words.size() - 1,
          "the server reads the name's words and exactly the typed arguments");
  for (std::size_t i = 1; i < words.size(); ++i) {
    Require((*parsed)[nameWords + i - 1] == DecodeUtf8(words[i]),
            "the server reads each argument as it was typed");
  }
}

}  // namespace
}  // namespace tarvish::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvish;
  using namespace tarvish::fuzz;
  const std::string_view line = AsText(data, size);
  const Words words = cli::SplitCommandLine(line);
  Require(words == ReferenceSplit(line), "SplitCommandLine follows the splitting rules");
  CheckInvariants(line, words);
  CheckWireRoundTrip(words);
  return 0;
}
