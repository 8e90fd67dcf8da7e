/*
 * Compares the whole line with one word after another, so "cls" and "Clear" both give Clear, and
 * an empty line gives None.
 */
#include "LoopWords.h"

#include <tarvish/TextRules.h>

namespace tarvish::cli {
namespace {

bool IsWord(std::string_view line, std::string_view word) noexcept {
  return EqualsIgnoringAsciiCase(line, word);
}

}  // namespace

LoopWord LoopWordOf(std::string_view line) noexcept {
  if (IsWord(line, "EXIT")) return LoopWord::Exit;
  if (IsWord(line, "HELP")) return LoopWord::Help;
  if (IsWord(line, "CLS") || IsWord(line, "CLEAR")) return LoopWord::Clear;
  return LoopWord::None;
}

}  // namespace tarvish::cli
