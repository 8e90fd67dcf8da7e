// The console's rendering of a response text, written into a string and compared with a plain
// reference renderer: trim White_Space at the end; an array (a '*' first and a CR LF in it) as
// one numbered line per piece after the header (a bulk string, header and body, is one piece),
// numbered by position; anything else as one line.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "ReferenceText.h"
#include "ResponseDisplay.h"
#include "Utf8.h"

namespace tarvish::fuzz {
namespace {

std::string ReferenceRender(std::string_view response) {
  const std::string_view trimmed = ReferenceTrimEnd(response);
  if (trimmed.empty() || trimmed.front() != '*' || trimmed.find("\r\n") == std::string_view::npos) {
    return std::string(trimmed) + "\n";
  }
  std::string out;
  std::size_t number = 0;
  for (const ReferencePiece& piece : ReferencePieces(trimmed.substr(trimmed.find("\r\n") + 2))) {
    ++number;
    std::string_view shown = piece.text;
    if (piece.kind == ReferencePiece::kNil) {
      shown = "(nil)";
    } else if (piece.kind == ReferencePiece::kLine) {
      if (shown.empty() || shown.front() == '*') continue;
      if (shown.front() == '+' || shown.front() == '$') shown.remove_prefix(1);
    }
    out += std::to_string(number) + ") ";
    out += shown;
    out += "\n";
  }
  return out;
}

}  // namespace
}  // namespace tarvish::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvish;
  using namespace tarvish::fuzz;
  // Response texts are always decoded before they are shown.
  const std::string response = DecodeUtf8(AsText(data, size));
  std::ostringstream out;
  cli::FormatAndPrintResponse(response, out);
  const std::string written = out.str();
  Require(written == ReferenceRender(response), "the rendering follows the display rules");
  Require(IsValidUtf8(written), "the rendering is valid UTF-8");

  // For a terminal the control characters are shown as text: nothing but TAB, LF and CR LF
  // reaches the terminal.
  std::ostringstream terminal;
  cli::FormatAndPrintResponse(response, terminal, cli::Controls::Visible);
  const std::string shown = terminal.str();
  for (std::size_t pos = 0; pos < shown.size();) {
    const DecodedCodePoint c = CodePointAt(shown, pos);
    const bool control = c.value < 0x20 || (c.value >= 0x7F && c.value <= 0x9F);
    const bool lineEnd = c.value == '\n' || (c.value == '\r' && shown.substr(pos + 1, 1) == "\n");
    Require(!control || c.value == '\t' || lineEnd, "no control character reaches a terminal");
    pos += c.length;
  }
  return 0;
}
