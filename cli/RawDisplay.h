#pragma once

#include <string_view>

#include "Output.h"
#include "VisibleControls.h"

namespace tarvish::cli {

// Writes the values of one response text, not its wire text (--raw), for scripts:
//   - a simple reply "+text" as text, an integer ":n" as its digits;
//   - a bulk string as its body, read by its length (ForEachReplyPiece), line breaks included;
//   - a nil ("$-1", "*-1") as an empty line, so it shows like an empty value;
//   - an array as its elements, one per line, nested arrays flattened in order (an empty array
//     writes nothing);
//   - an error reply "-text", also as an element, as text on the output's failure stream (with
//     that stream's controls, see Output::WriteFailure);
//   - a line without a type mark (a response that is no RESP reply) as it is.
// Each value is followed by a line feed and written with `controls`. Returns false when the
// response held an error reply.
bool PrintRawValues(std::string_view response, Output& output, Controls controls);

}  // namespace tarvish::cli
