#pragma once

#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tarvish::testing {

// A positive count from "--name=N" among the program's arguments, else from the environment
// variable, else `fallback`. Lets one test program run at full size and, under slow
// instrumentation, at a smaller one.
inline int SizeKnob(int argc, char** argv, std::string_view name, const char* variable,
                    int fallback) {
  const std::string option = "--" + std::string(name) + "=";
  std::string_view text;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with(option)) text = arg.substr(option.size());
  }
  if (text.empty() && std::getenv(variable) != nullptr) text = std::getenv(variable);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value > 0 ? value : fallback;
}

}  // namespace tarvish::testing
