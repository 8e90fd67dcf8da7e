#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tarvish::devserver {

// The 128-bit key of SipHash-2-4.
struct HashKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

// SipHash-2-4 of `bytes` under `key`: a keyed hash whose collisions cannot be found without
// the key, so a client that picks its names cannot make them share a bucket.
std::uint64_t SipHash24(const HashKey& key, std::string_view bytes);

// The key every table of this process hashes with, drawn from the system's random source the
// first time it is asked for and the same for the rest of the process. Throws
// std::system_error when no random bytes can be had.
const HashKey& ProcessHashKey();

// The hash of every table that holds names a client chose (keys, fields, members): SipHash
// under the process's key. Transparent, so a table of std::string is searched with a
// std::string_view without a copy.
class NameHash {
 public:
  using is_transparent = void;

  NameHash() : key_(ProcessHashKey()) {}
  std::size_t operator()(std::string_view name) const noexcept {
    return static_cast<std::size_t>(SipHash24(key_, name));
  }

 private:
  HashKey key_;
};

// A table from client-chosen names to values, searched with any string-like name.
template <typename Value>
using NameMap = std::unordered_map<std::string, Value, NameHash, std::equal_to<>>;

}  // namespace tarvish::devserver
