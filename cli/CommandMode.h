#pragma once

#include "ConsoleOptions.h"
#include "Output.h"

namespace tarvish::cli {

// Command mode: connects, authenticates with the given password only, runs each command line
// as the interactive loop's command handler does (loop words are not special), sends QUIT
// silently and disconnects. Replies go to the output's session stream, failures to its failure
// stream. Returns false when anything failed or a reply was an error reply.
bool RunCommandMode(const ConnectionSettings& settings, Output& output);

}  // namespace tarvish::cli
