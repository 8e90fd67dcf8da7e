// ConnectionSettings::FromUri on any text: it either gives settings that pass their own check
// (a user without a password apart, which is read for the caller to ask for the password), or
// refuses with std::invalid_argument whose message begins "Invalid URI: "; nothing else
// escapes. A refusal never shows the password: the input is also read with a marker spliced in
// where a password stands (after "tarvish://u:" and before the rest of the input), and the
// message of a refusal must not hold the marker.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <tarvish/ConnectionSettings.h>

#include "FuzzCheck.h"

namespace tarvish::fuzz {
namespace {

constexpr std::string_view kMarker = "Pw7qXz";

// The message of a refusal, or nothing when the text reads.
std::string Refusal(std::string_view text) {
  try {
    ConnectionSettings settings = ConnectionSettings::FromUri(text);
    if (settings.password.empty()) settings.user.clear();
    settings.Check();
    return {};
  } catch (const std::invalid_argument& error) {
    const std::string what = error.what();
    Require(what.starts_with("Invalid URI: "), "a refusal that is no URI error");
    return what;
  }
}

}  // namespace
}  // namespace tarvish::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvish::fuzz;
  const std::string_view text = AsText(data, size);
  Refusal(text);
  // The marker where a password stands; the input may not name it itself.
  if (text.find(kMarker) == std::string_view::npos) {
    const std::string spliced = "tarvish://u:" + std::string(kMarker) + std::string(text);
    Require(Refusal(spliced).find(kMarker) == std::string::npos, "a refusal shows the password");
    const std::string unix = "unix://u:" + std::string(kMarker) + std::string(text);
    Require(Refusal(unix).find(kMarker) == std::string::npos, "a refusal shows the password");
  }
  return 0;
}
