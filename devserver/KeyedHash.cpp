/*
 * Hashes byte strings with SipHash-2-4 and supplies a random key for it. SipHash24 mixes the key
 * into a SipState, absorbs the input in 8-byte blocks and folds the state into 64 bits;
 * ProcessHashKey holds the key, which RandomKey fills on first use.
 */
#include "KeyedHash.h"

#include <sys/random.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace tarvish::devserver {
namespace {

// Built by shifts, so the result is the same on any host: bytes 01 02 give 0x0201. count is at
// most 8, and 0 gives 0.
std::uint64_t LoadLittleEndian(const char* bytes, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    value |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  }
  return value;
}

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void Round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void Absorb(std::uint64_t block) {
    v3 ^= block;
    Round();
    Round();
    v0 ^= block;
  }
};

HashKey RandomKey() {
  unsigned char bytes[16];
  std::size_t filled = 0;
  // getrandom may be interrupted or return fewer bytes than asked for, so it is called until all
  // 16 are there.
  while (filled < sizeof bytes) {
    const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    filled += static_cast<std::size_t>(got);
  }
  HashKey key;
  std::memcpy(&key.k0, bytes, sizeof key.k0);
  std::memcpy(&key.k1, bytes + sizeof key.k0, sizeof key.k1);
  return key;
}

}  // namespace

std::uint64_t SipHash24(const HashKey& key, std::string_view bytes) {
  SipState state{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL,
                 key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL};
  // Rounds down to a multiple of 8: 13 bytes give 8, leaving 5 for the last block.
  const std::size_t whole = bytes.size() & ~std::size_t{7};
  for (std::size_t at = 0; at < whole; at += 8) {
    state.Absorb(LoadLittleEndian(bytes.data() + at, 8));
  }
  // The last block: the bytes left over, and the length's low byte on top.
  state.Absorb(LoadLittleEndian(bytes.data() + whole, bytes.size() - whole) |
               (std::uint64_t{bytes.size() & 0xff} << 56));
  state.v2 ^= 0xff;
  for (int i = 0; i < 4; ++i) state.Round();
  return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

const HashKey& ProcessHashKey() {
  // Initialised once even when threads race; if RandomKey throws, the next call tries again.
  static const HashKey key = RandomKey();
  return key;
}

}  // namespace tarvish::devserver
