#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tarvish::fuzz {

// Ends the run when an invariant does not hold. Aborting makes libFuzzer report the finding and
// save the input that broke it, the same as for a crash or a sanitizer report.
inline void Require(bool holds, std::string_view what) {
  if (holds) return;
  std::fprintf(stderr, "broken invariant: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

// The fuzz input as text; bytes stay as they are.
inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace tarvish::fuzz
