/*
 * Renders each result type as text through its own overload; strings, list elements and field
 * names and values pass through Visible, and containers keep their iteration order.
 */
#include "Show.h"

namespace tarvish::testing {

std::string Show(bool value) {
  return value ? "true" : "false";
}

std::string Show(std::int32_t value) {
  return std::to_string(value);
}

std::string Show(const std::string& value) {
  // The quotes keep the string 5 apart from the integer 5.
  return '"' + Visible(value) + '"';
}

std::string Show(const std::vector<std::string>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += Visible(values[i]);
  }
  return out + "]";
}

std::string Show(const FieldMap& fields) {
  std::string out = "{";
  bool first = true;
  for (const auto& [name, value] : fields) {
    // The separator goes before every field but the first, so an empty map gives {}.
    if (!first) out += ", ";
    first = false;
    out += Visible(name) + ": " + Visible(value);
  }
  return out + "}";
}

}  // namespace tarvish::testing
