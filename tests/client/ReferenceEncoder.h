#pragma once

#include <span>
#include <string>
#include <string_view>

#include "CommandEncoding.h"

// A plainer builder of command lines, kept fixed, against which the differential test holds
// the client's builder (see ReferenceEncoder.cpp). Same contract as AppendCommandLine and
// IsQueueBypassCommand in CommandEncoding.h.
namespace tarvish::testing::reference {

void AppendCommandLine(std::string& out, std::string_view command,
                       std::span<const std::string_view> args, ArgumentForm form);
void AppendCommandLine(std::string& out, std::string_view command,
                       std::span<const std::string> args, ArgumentForm form);
bool IsQueueBypassCommand(std::string_view command) noexcept;

}  // namespace tarvish::testing::reference
