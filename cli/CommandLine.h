#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <tarvish/TarvishClient.h>

namespace tarvish::cli {

// Splits a typed line into words (SplitCommandLine) and sends the first as the command with
// the others as its arguments. Returns the response text; nullopt, with nothing sent, when the
// line holds no words. Throws what ExecuteCommand throws.
std::optional<std::string> SendCommandLine(TarvishClient& client, std::string_view line);

}  // namespace tarvish::cli
