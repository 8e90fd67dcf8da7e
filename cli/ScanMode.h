#pragma once

#include "ConsoleOptions.h"
#include "Output.h"

namespace tarvish::cli {

// --scan: connects and logs in as command mode does (the settings' password only, none asked
// for), then walks the key space with SCAN (with MATCH for the settings' scanPattern and COUNT
// for their scanCount when given) from cursor 0 until the server's cursor is 0 again, writing
// each key of each step on a line of its own, in the order the server sent them, byte for byte
// (shown with the output's session controls: visibly on a terminal). Keys the server sends twice
// are written twice. An error reply, or a reply that is not a SCAN step (a cursor and an array
// of strings), ends the walk with an Error: line. Returns false when anything failed.
bool RunScanMode(const ConnectionSettings& settings, Output& output);

}  // namespace tarvish::cli
