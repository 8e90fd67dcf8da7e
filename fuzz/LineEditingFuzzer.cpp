// The line editor's pure parts on arbitrary terminal input: the key decoder turns the bytes
// into keys, which edit a line and move its cursor, and the view draws it on a terminal of a
// width taken from the first byte. Whatever arrives (pastes and ^V put control characters into
// the line), the line stays valid UTF-8, the cursor stays at the start of a character, the line
// as shown holds no control or reordering character, and the view's cursor is where the
// character after it is shown.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tarvish/TextRules.h>

#include "DisplayWidth.h"
#include "EditBuffer.h"
#include "FuzzCheck.h"
#include "KeyDecoder.h"
#include "LineView.h"
#include "VisibleControls.h"

namespace tarvish::fuzz {
namespace {

constexpr std::string_view kPrompt = "> ";

void CheckLine(const cli::EditBuffer& buffer) {
  const std::string& text = buffer.Text();
  Require(IsValidUtf8(text), "the line is valid UTF-8");
  Require(buffer.Cursor() <= text.size(), "the cursor is inside the line");
  Require(IsValidUtf8(std::string_view(text).substr(0, buffer.Cursor())),
          "the cursor stands at the start of a character");
  const std::string shown = cli::ShownInLine(text);
  for (std::size_t pos = 0; pos < shown.size();) {
    const DecodedCodePoint c = CodePointAt(shown, pos);
    Require(!cli::IsShownEscaped(c.value), "no control character in the line as shown");
    pos += c.length;
  }
}

void Apply(cli::EditBuffer& buffer, const cli::Key& key) {
  using cli::KeyAction;
  switch (key.action) {
    case KeyAction::Insert:
      Require(IsValidUtf8(key.text) && CodePointAt(key.text, 0).length == key.text.size(),
              "an inserted key is one character");
      buffer.Insert(key.text);
      break;
    case KeyAction::Left:
      buffer.MoveLeft();
      break;
    case KeyAction::Right:
      buffer.MoveRight();
      break;
    case KeyAction::Home:
      buffer.MoveHome();
      break;
    case KeyAction::End:
      buffer.MoveEnd();
      break;
    case KeyAction::WordLeft:
      buffer.MoveWordLeft();
      break;
    case KeyAction::WordRight:
      buffer.MoveWordRight();
      break;
    case KeyAction::Backspace:
      buffer.DeleteBefore();
      break;
    case KeyAction::Delete:
    case KeyAction::EndOfFile:
      buffer.DeleteUnder();
      break;
    case KeyAction::DeleteToStart:
      buffer.DeleteToStart();
      break;
    case KeyAction::DeleteToEnd:
      buffer.DeleteToEnd();
      break;
    case KeyAction::DeleteWordBefore:
      buffer.DeleteWordBefore();
      break;
    case KeyAction::Interrupt:
    case KeyAction::PastedLineEnd:
    case KeyAction::Enter:
      buffer.Set({});
      break;
    default:
      break;
  }
}

}  // namespace
}  // namespace tarvish::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvish;
  using namespace tarvish::fuzz;
  if (size == 0) return 0;
  const std::size_t columns = 1 + data[0] % 120;
  cli::KeyDecoder decoder;
  cli::EditBuffer buffer;
  cli::LineView view(columns);
  std::string out;
  view.Append(out, kPrompt);
  std::vector<cli::Key> keys;
  for (const char byte : AsText(data + 1, size - 1)) {
    keys.clear();
    decoder.Feed(byte, keys);
    for (const cli::Key& key : keys) {
      Apply(buffer, key);
      CheckLine(buffer);
      out.clear();
      view.Redraw(out, kPrompt, buffer.Text(), buffer.Cursor());
      const std::string shown = cli::ShownInLine(buffer.Text());
      const std::string before =
          cli::ShownInLine(std::string_view(buffer.Text()).substr(0, buffer.Cursor()));
      cli::ScreenPosition expected =
          cli::Advance(cli::Advance({}, kPrompt, columns), before, columns);
      if (expected.column >= columns) expected = {expected.row + 1, 0};
      // A wide character that does not fit in the rest of the row is shown on the next.
      if (before.size() < shown.size() &&
          expected.column + static_cast<std::size_t>(
                                cli::CharacterWidth(CodePointAt(shown, before.size()).value)) >
              columns) {
        expected = {expected.row + 1, 0};
      }
      Require(view.Cursor() == expected, "the view's cursor is where the next character is shown");
      Require(view.Cursor().column < columns, "the cursor never waits past the last column");
    }
  }
  return 0;
}
