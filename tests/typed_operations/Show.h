#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <tarvish/FieldMap.h>

#include "Visible.h"

namespace tarvish::testing {

// A typed result as one comparable text, so that one table can hold operations of every result
// type: true/false, decimal integers, "quoted text", [a, b] and {name: value}.
std::string Show(bool value);
std::string Show(std::int32_t value);
std::string Show(const std::string& value);
std::string Show(const std::vector<std::string>& values);
std::string Show(const FieldMap& fields);

}  // namespace tarvish::testing
