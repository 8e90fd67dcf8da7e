#pragma once

#include <span>
#include <string>
#include <string_view>

#include "Server.h"

namespace tarvish::devserver {

struct ParsedOptions {
  enum class Action { Run, ShowHelp, Fail };
  Action action = Action::Run;
  ServerOptions server;
  std::string error;  // for Fail: what was wrong
};

// Reads --port N, --bind ADDR, --requirepass P, --output-limit BYTES (each also as
// --name=value) and --help.
ParsedOptions ParseOptions(std::span<const char* const> args);

std::string_view UsageText();

}  // namespace tarvish::devserver
