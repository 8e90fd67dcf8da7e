#pragma once

#include <ostream>
#include <string_view>

#include "VisibleControls.h"

namespace tarvish::cli {

// Writes one response text: as one line with its end trimmed, or, for an array reply, as
// numbered lines. The text must be valid UTF-8 (the client's responses always are). With
// Controls::Visible (for a terminal) its control characters are shown as text.
void FormatAndPrintResponse(std::string_view response, std::ostream& out,
                            Controls controls = Controls::Raw);

}  // namespace tarvish::cli
