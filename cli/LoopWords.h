#pragma once

#include <string_view>

namespace tarvish::cli {

// The words that the console itself gives meaning to, typed as a whole line.
enum class LoopWord {
  None,   // a line for the server
  Exit,   // EXIT: the end of the session (of the script, under --command -)
  Help,   // HELP: the command reference
  Clear,  // CLS or CLEAR: clear the screen
};

// The loop word that `line` is, matched as the whole line ignoring ASCII case only: " exit"
// and "HELP EMAIL" are no loop words.
LoopWord LoopWordOf(std::string_view line) noexcept;

}  // namespace tarvish::cli
