#pragma once

#include "ConsoleOptions.h"
#include "Output.h"

namespace tarvish::cli {

// Command mode: connects, authenticates with the settings' password only (none asked for),
// runs each command line as the interactive loop's command handler does (the loop's words are
// sent like any other line), sends QUIT silently and disconnects. Replies go to the output's
// session stream, failures to its failure stream; a failure or error reply does not stop the
// lines after it.
//
// The command line "-" (kCommandsFromStandardInput) stands for the lines of standard input,
// read there in their place among the others, one command line per line, with the interactive
// loop's words: EXIT ends the lines of standard input, HELP writes the command reference, CLS
// and CLEAR do nothing; blank lines are skipped. With the settings' `raw`, each line's words go out
// exactly as typed (TarvishClient::Command) and the values of the reply are shown byte for byte
// (PrintRawValues) instead of as the interactive console shows them. Returns false
// when anything failed or a reply was an error reply.
bool RunCommandMode(const ConnectionSettings& settings, Output& output);

}  // namespace tarvish::cli
