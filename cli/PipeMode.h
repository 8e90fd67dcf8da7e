#pragma once

#include "ConsoleOptions.h"
#include "Output.h"

namespace tarvish::cli {

// --pipe: connects and logs in as command mode does (the settings' password only, none asked
// for), then sends the commands of standard input (PipeInput) exactly as their words, with at
// most the settings' pipeWindow of them sent and not yet answered: they go out a window at a
// time, in one write, and their replies are counted before the next window goes. Ends with
// the line "Sent N commands: R replies, E errors." on the session stream (E: the error
// replies), after an Error: line when the input or the connection failed. Returns false when
// E > 0 or anything failed.
bool RunPipeMode(const ConnectionSettings& settings, Output& output);

}  // namespace tarvish::cli
