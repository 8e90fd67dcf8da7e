#include "KeyDecoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "CaseName.h"

namespace tarvish::cli {
namespace {

using tarvish::testing::PrintTo;

// The keys as one text: inserted characters as they are, every other key as <Name>.
std::string Decode(std::string_view bytes) {
  static constexpr const char* kNames[] = {
      "Insert",     "Enter",     "Left",      "Right",  "Home",     "End",
      "WordLeft",   "WordRight", "Backspace", "Delete", "ToStart",  "ToEnd",
      "WordBefore", "Up",        "Down",      "Search", "Complete", "ClearScreen",
      "Interrupt",  "EndOfFile", "Suspend",   "Cancel"};
  static_assert(std::size(kNames) == static_cast<std::size_t>(KeyAction::Cancel) + 1);
  KeyDecoder decoder;
  std::string keys;
  for (const char byte : bytes) {
    const std::optional<Key> key = decoder.Feed(byte);
    if (!key) continue;
    if (key->action == KeyAction::Insert) {
      keys += key->text;
    } else {
      keys += std::string("<") + kNames[static_cast<std::size_t>(key->action)] + ">";
    }
  }
  return keys;
}

struct KeyCase {
  const char* name;
  std::string bytes;
  std::string keys;
};

class KeyDecoderTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecoderTest, GivesTheKeys) {
  EXPECT_EQ(Decode(GetParam().bytes), GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeyDecoderTest,
    ::testing::Values(
        KeyCase{"Text", "GET k", "GET k"},
        KeyCase{"Utf8Characters", "\xC3\xBC\xE4\xB8\xAD\xF0\x9F\x98\x80",
                "\xC3\xBC\xE4\xB8\xAD\xF0\x9F\x98\x80"},
        KeyCase{"Arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", "<Up><Down><Right><Left>"},
        KeyCase{"ApplicationModeArrows", "\x1bOA\x1bOB\x1bOC\x1bOD", "<Up><Down><Right><Left>"},
        KeyCase{"HomeAndEndOfEveryTerminal", "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
                "<Home><End><Home><End><Home><End><Home><End>"},
        KeyCase{"Delete", "\x1b[3~", "<Delete>"},
        KeyCase{"WordMoves",
                "\x1b[1;5D\x1b[1;5C\x1b[5D\x1b[1;3C\x1b"
                "b\x1b"
                "f\x1b"
                "B",
                "<WordLeft><WordRight><WordLeft><WordRight><WordLeft><WordRight><WordLeft>"},
        KeyCase{"ControlKeys",
                "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0b\x0c\x0e\x10\x12\x15\x17\x1a\x7f",
                "<Home><Left><Interrupt><EndOfFile><End><Right><Cancel><Backspace><Complete>"
                "<ToEnd><ClearScreen><Down><Up><Search><ToStart><WordBefore><Suspend><Backspace>"},
        KeyCase{"ControlKeysWithoutMeaning",
                std::string("a\0\x0f\x11\x13\x14\x16\x18\x19\x1c\x1d\x1e\x1f"
                            "b",
                            14),
                "ab"},
        // Line ends: CR, LF and CR LF are one Enter each.
        KeyCase{"LineEnds", "a\rb\nc\r\nd\r\re", "a<Enter>b<Enter>c<Enter>d<Enter><Enter>e"},
        KeyCase{"LfAfterCrLfIsAnEmptyLine", "\r\n\n", "<Enter><Enter>"},
        KeyCase{"UnknownSequencesSwallowed",
                "a\x1b[2~\x1b[1;2A\x1b[15~\x1bOP\x1b[200~\x1bx\x1b[?1;2c"
                "b",
                "ab"},
        KeyCase{"OverlongParametersSwallowed", "\x1b[11111111111111111111111111111111~x", "x"},
        KeyCase{"EscapeBeforeAnEscapeSequence", "\x1b\x1b[A", "<Up>"},
        KeyCase{"ControlCutsASequence", "\x1b[1\x03x", "<Interrupt>x"},
        KeyCase{"IllFormedUtf8Swallowed",
                "a\xFF\xC0\x80\xED\xA0\x80"
                "b",
                "ab"},
        KeyCase{"CutCharacterDroppedNextByteKept",
                "\xC3"
                "a\xE4\xB8"
                "b",
                "ab"},
        KeyCase{"C1ControlsSwallowed",
                "a\xC2\x85\xC2\x9B"
                "b",
                "ab"},
        KeyCase{"StrayContinuationBytes",
                "\x80\xBF"
                "a",
                "a"}),
    tarvish::testing::CaseName());

}  // namespace
}  // namespace tarvish::cli
