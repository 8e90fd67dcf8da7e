#pragma once

#include <string_view>

namespace tarvish {

// Throws std::invalid_argument when name cannot be a connection's name (CLIENT SETNAME):
// printable ASCII without blanks, at most 255 bytes. The empty name passes.
void CheckClientName(std::string_view name);

}  // namespace tarvish
