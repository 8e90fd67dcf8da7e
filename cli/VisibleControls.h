#pragma once

#include <string>
#include <string_view>

namespace tarvish::cli {

// How a reply's control characters reach standard output.
enum class Controls {
  // Unchanged: the bytes go out as the server sent them (a pipe or a file).
  Raw,
  // Shown as text, so that a stored value cannot move the cursor, clear the screen, retitle the
  // window of a terminal, or reorder or hide what is shown.
  Visible,
};

// Visible when fd is a terminal, Raw otherwise.
Controls ControlsFor(int fd) noexcept;

// True for the characters that are never shown as they are on a terminal: the controls (C0,
// DEL, C1 U+0080..U+009F) and the invisible characters that reorder or hide text: the bidi
// marks, embeddings, overrides and isolates (U+061C, U+200E, U+200F, U+202A..U+202E,
// U+2066..U+2069), U+200B, U+2060..U+2064, U+FEFF, the tag characters U+E0000..U+E007F and the
// separators U+2028 and U+2029. The joiners U+200C and U+200D are not among them: scripts and
// emoji need them.
bool IsShownEscaped(char32_t codePoint) noexcept;

// Appends the escape that shows the character as text: \x and two lower-case hex digits below
// U+0100 (ESC as \x1b, U+0085 as \x85), \u and four up to U+FFFF (\u202e), \U and eight above
// (\U000e0001).
void AppendEscape(std::string& out, char32_t codePoint);

// text (valid UTF-8) with every character of IsShownEscaped written as its escape. TAB, LF and a
// CR that is followed by an LF stay, since they only shape lines.
std::string ShowControlsVisibly(std::string_view text);

// text (valid UTF-8) with every character of IsShownEscaped written as its escape, TAB and line
// ends included: how the line being edited shows what was pasted or quoted into it.
std::string ShownInLine(std::string_view text);

// text unchanged for Raw, as ShowControlsVisibly for Visible.
std::string Shown(std::string_view text, Controls controls);

// As Shown, for text that may not be valid UTF-8 (a message that quotes an argument or a path):
// for Visible its ill-formed bytes are shown as U+FFFD first.
std::string ShownMessage(std::string_view text, Controls controls);

}  // namespace tarvish::cli
