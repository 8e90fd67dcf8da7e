#pragma once

#include <tarvish/Reply.h>

#include "Output.h"
#include "VisibleControls.h"

namespace tarvish::cli {

// Writes the values of one reply, not its wire text (--raw), for scripts, byte for byte as the
// server sent them (shown with `controls`, for which a Visible stream shows ill-formed UTF-8 as
// U+FFFD):
//   - a status as its text, an integer as its value in decimal;
//   - a bulk string as its bytes, line breaks and any other byte included;
//   - a nil (Nil, NilArray) as an empty line, so it shows like an empty value;
//   - an array as its elements, one per line, nested arrays flattened in order (an empty array
//     writes nothing);
//   - an error reply, also as an element, as its text on the output's failure stream (with
//     that stream's controls, see Output::WriteFailure).
// Each value is followed by a line feed. Returns false when the reply held an error reply.
bool PrintRawValues(const Reply& reply, Output& output, Controls controls);

}  // namespace tarvish::cli
