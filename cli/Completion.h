#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarvish::cli {

// What Tab does to the command word.
struct Completion {
  // The line and cursor after completing; unchanged when nothing could be added.
  std::string line;
  std::size_t cursor;
  // When several names match and no letter could be added: the names to show.
  std::vector<std::string_view> candidates;
};

// Completes the command word (the first word of the line, when the cursor stands at its end)
// from `names`, ignoring ASCII letter case. One match is written out in full with a blank after
// it; several are completed as far as they agree, and when they agree no further they are the
// candidates. A cursor anywhere else, or an empty word, changes nothing.
Completion CompleteCommandWord(std::string_view line, std::size_t cursor,
                               const std::vector<std::string_view>& names);

// Every command word the console knows, sorted, each once: the names of the built-in reference
// and the commands that the client's typed operations send. The views point to texts that live
// as long as the program.
std::vector<std::string_view> ConsoleCommandWords();

// The names in columns that fit a terminal `columns` wide, read down each column and then
// across, as a listing of file names is: every column as wide as its longest name and two
// blanks between columns. Each row ends with CR LF (for a terminal in raw mode); a name wider
// than the terminal takes a row of its own.
std::string CandidateColumns(const std::vector<std::string_view>& names, std::size_t columns);

}  // namespace tarvish::cli
