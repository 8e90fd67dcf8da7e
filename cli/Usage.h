#pragma once

#include <ostream>
#include <string_view>
#include <vector>

namespace tarvish::cli {

// The console's fixed texts: the banner, the usage text and the built-in command reference.

// The four banner lines the interactive console opens with.
void PrintBanner(std::ostream& out);

// The usage text, for --help and -?.
void PrintClientHelp(std::ostream& out);

// The version line, for --version: "TarvishClient " and the version.
void PrintVersion(std::ostream& out);

// The built-in command reference that HELP shows, 34 lines.
void PrintBasicCommands(std::ostream& out);

// The names of the commands in the reference, in its order (for completing the command word):
// SET, GET, ..., CLS, CLEAR, EXIT. The views point into the reference, which lives as long as
// the program.
std::vector<std::string_view> ReferenceCommandNames();

}  // namespace tarvish::cli
