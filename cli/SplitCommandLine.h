#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvish::cli {

// Splits a typed line into words: blanks separate words, double quotes switch a quoted stretch
// on and off and are dropped. A closed quoted stretch with nothing in it still makes a word, so
// `SET k ""` gives the empty value as its third word; a quote left open with nothing after it
// makes none, so `SET k "` gives two words.
std::vector<std::string> SplitCommandLine(std::string_view line);

}  // namespace tarvish::cli
