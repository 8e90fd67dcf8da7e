#pragma once

#include <string>
#include <string_view>

namespace tarvish::cli {

// How a reply's control characters reach standard output.
enum class Controls {
  // Unchanged: the bytes go out as the server sent them (a pipe or a file).
  Raw,
  // Shown as text, so that a stored value cannot move the cursor, clear the screen or retitle
  // the window of a terminal.
  Visible,
};

// Visible when fd is a terminal, Raw otherwise.
Controls ControlsFor(int fd) noexcept;

// text (valid UTF-8) with every control character written as \x and two lower-case hex digits
// of its code point (ESC as \x1b, U+0085 as \x85): the C0 controls, DEL and the C1 range
// U+0080..U+009F. TAB, LF and a CR that is followed by an LF stay, since they only shape lines.
std::string ShowControlsVisibly(std::string_view text);

// text unchanged for Raw, as ShowControlsVisibly for Visible.
std::string Shown(std::string_view text, Controls controls);

}  // namespace tarvish::cli
