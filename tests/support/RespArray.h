#pragma once

#include <string>
#include <vector>

namespace tarvish::testing {

// The words as a RESP array, as a client sends a command in that form: "*N", then "$len" and
// the bytes of each word, each ended by CR LF.
inline std::string ArrayOf(const std::vector<std::string>& words) {
  std::string bytes = "*" + std::to_string(words.size()) + "\r\n";
  for (const std::string& word : words) {
    bytes += "$" + std::to_string(word.size()) + "\r\n" + word + "\r\n";
  }
  return bytes;
}

}  // namespace tarvish::testing
