#pragma once

#include <string>

#include <tarvish/TextRules.h>

namespace tarvish {

// Appends value in decimal ASCII, as FormatInt32 returns it.
void AppendInt32(std::string& out, std::int32_t value);

}  // namespace tarvish
