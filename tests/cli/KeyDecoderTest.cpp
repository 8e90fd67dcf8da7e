/*
 * Feeds raw terminal bytes one at a time to a KeyDecoder and compares the keys that come out,
 * written as one text, with the text a table row expects. Decode turns a row's bytes into a list
 * of keys and also stands in for the passing of time, which tells a lone ESC from the start of a
 * sequence. Shown then flattens the list, so a mismatch reads as text. Two tables, one for typed
 * keys and one for pasted text, quoting and Escape, run through the same test body.
 */
#include "KeyDecoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "CaseName.h"

namespace tarvish::cli {
namespace {

using tarvish::testing::PrintTo;

// The keys as one text: inserted characters as they are, every other key as <Name>.
std::string Shown(const std::vector<Key>& keys) {
  // Indexed by the numeric value of the action, so the names must stand in the order of the
  // KeyAction enumerators. Two swapped names would still compile and show the wrong key.
  static constexpr const char* kNames[] = {
      "Insert",    "Enter",   "PastedLineEnd", "Left",        "Right",
      "Home",      "End",     "WordLeft",      "WordRight",   "Backspace",
      "Delete",    "ToStart", "ToEnd",         "WordBefore",  "Up",
      "Down",      "Search",  "Complete",      "ClearScreen", "Interrupt",
      "EndOfFile", "Suspend", "Cancel",        "Escape"};
  // There are 24 names, so Escape must have the value 23 and stay the last enumerator. The check
  // sees a changed count, not a changed order.
  static_assert(std::size(kNames) == static_cast<std::size_t>(KeyAction::Escape) + 1);
  std::string shown;
  for (const Key& key : keys) {
    // The borders between inserted keys are lost here: text given as one key or as several shows
    // the same.
    if (key.action == KeyAction::Insert) {
      shown += key.text;
    } else {
      shown += std::string("<") + kNames[static_cast<std::size_t>(key.action)] + ">";
    }
  }
  return shown;
}

// A '|' in the bytes is a pause: no byte came within the wait for one after a lone ESC.
std::string Decode(std::string_view bytes) {
  // A new decoder for each row, so an unfinished sequence or an open paste cannot leak into the
  // next one.
  KeyDecoder decoder;
  std::vector<Key> keys;
  for (const char byte : bytes) {
    // The mark itself is never fed, so no row can type a '|'. The pause yields a key only when ESC
    // alone is pending: "\x1b[|A" still gives <Up>, while "\x1b|[B" gives <Escape> and then the
    // text "[B".
    if (byte == '|') {
      if (std::optional<Key> escape = decoder.TakeLoneEscape()) keys.push_back(*escape);
      continue;
    }
    // A byte may add no key: in "\r\n\n" the CR gives Enter, the first LF belongs to it and adds
    // nothing, and the second LF gives another Enter.
    decoder.Feed(byte, keys);
  }
  // Nothing is flushed at the end of the bytes, so a row that expects a final <Escape> must end
  // with '|'.
  return Shown(keys);
}

struct KeyCase {
  const char* name;
  // A row holding a NUL byte needs an explicit length, as the 13 bytes of
  // ControlKeysWithoutMeaning. Literals are split where a letter such as b or f would otherwise be
  // read as part of the hex escape before it.
  std::string bytes;
  std::string keys;
};

class KeyDecoderTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecoderTest, GivesTheKeys) {
  EXPECT_EQ(Decode(GetParam().bytes), GetParam().keys);
}

// Broken input loses only its own bytes: in "\x1b[1\x03x" the ^C drops the started sequence but
// still counts as Interrupt, and x follows as text.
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
                std::string("a\0\x0f\x11\x13\x14\x18\x19\x1c\x1d\x1e\x1f"
                            "b",
                            13),
                "ab"},
        // Line ends: CR, LF and CR LF are one Enter each.
        KeyCase{"LineEnds", "a\rb\nc\r\nd\r\re", "a<Enter>b<Enter>c<Enter>d<Enter><Enter>e"},
        KeyCase{"LfAfterCrLfIsAnEmptyLine", "\r\n\n", "<Enter><Enter>"},
        KeyCase{"UnknownSequencesSwallowed",
                "a\x1b[2~\x1b[1;2A\x1b[15~\x1bOP\x1b[201~\x1bx\x1b[?1;2c"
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

// Pasted and quoted text, and the Escape key.
INSTANTIATE_TEST_SUITE_P(
    TextAndEscape, KeyDecoderTest,
    ::testing::Values(
        KeyCase{"PasteIsText", "\x1b[200~a\tb\x1b\x01\x03\x7f c\x1b[201~\t",
                "a\tb\x1b\x01\x03\x7f c<Complete>"},
        KeyCase{"PastedLineEnds", "\x1b[200~a\r\nb\n\nc\r\x1b[201~\r",
                "a<PastedLineEnd>b<PastedLineEnd><PastedLineEnd>c<PastedLineEnd><Enter>"},
        KeyCase{"PasteEndMarkCutShort", "\x1b[200~\x1b[20x\x1b\x1b[201~y", "\x1b[20x\x1by"},
        KeyCase{"PasteEndMarkCutByALineEnd", "\x1b[200~\x1b[2\rz\x1b[201~\x01",
                "\x1b[2<PastedLineEnd>z<Home>"},
        KeyCase{"PastedUtf8AndC1Controls", "\x1b[200~\xC3\xBC\xC2\x85\xFF\x1b[201~\xC2\x85",
                "\xC3\xBC\xC2\x85"},
        KeyCase{"CtrlVTakesTheNextKeyAsText",
                "\x16\t\x16\x1b\x16\x03\x16\r\x16\xC3\xBC\x16\xC2\x85\t",
                "\t\x1b\x03\r\xC3\xBC\xC2\x85<Complete>"},
        KeyCase{"CtrlVBeforeASequenceTakesItsEsc", "\x16\x1b[A", "\x1b[A"},
        KeyCase{"LoneEscapeAfterTheWait", "ab\x1b|d\x1b|\x1b|", "ab<Escape>d<Escape><Escape>"},
        KeyCase{"NoEscapeWithinASequence", "\x1b[|A\x1b|[B", "<Up><Escape>[B"}),
    tarvish::testing::CaseName());

}  // namespace
}  // namespace tarvish::cli
