// The tables of client-chosen names hash with a key drawn once per process: SipHash-2-4 as its
// reference gives it, and a key that differs from one server process to the next, which the
// order of KEYS shows.
#include "KeyedHash.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DevServer.h"
#include "RawConnection.h"

namespace tarvish::devserver {
namespace {

TEST(KeyedHash, SipHash24GivesTheReferenceValues) {
  // The key 00 01 .. 0f and the messages 00 01 .. of 0 and 15 bytes (a whole block and a tail).
  const HashKey key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
  std::string message;
  for (char byte = 0; byte < 15; ++byte) message.push_back(byte);
  EXPECT_EQ(SipHash24(key, ""), 0x726fdb47dd0e0e31ULL);
  EXPECT_EQ(SipHash24(key, message), 0xa129ca6149be45e5ULL);
}

std::vector<std::string> SplitAtLf(std::string_view text) {
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    parts.emplace_back(text.substr(start, end - start));
    if (end == text.size()) return parts;
    start = end + 1;
  }
}

TEST(KeyedHash, TwoServerProcessesListTheSameKeysInDifferentOrders) {
  constexpr int kKeys = 1000;
  std::string batch;
  std::string acknowledged;
  std::vector<std::string> keys;
  for (int i = 0; i < kKeys; ++i) {
    keys.push_back("key:" + std::to_string(i));
    batch += "SET " + keys.back() + " v\r\n";
    acknowledged += "+OK\r\n";
  }
  std::sort(keys.begin(), keys.end());
  std::vector<std::string> listings;
  for (int process = 0; process < 2; ++process) {
    testing::DevServer server;
    testing::RawConnection connection(server.Port());
    connection.Send(batch);
    ASSERT_EQ(connection.ReadReplies(kKeys), acknowledged);
    listings.push_back(connection.Exchange("KEYS *"));
    ASSERT_TRUE(listings.back().starts_with('+') && listings.back().ends_with("\r\n"));
    std::vector<std::string> listed =
        SplitAtLf(std::string_view(listings.back()).substr(1, listings.back().size() - 3));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, keys);
  }
  // Equal orders by chance: about one time in 1000!.
  EXPECT_NE(listings[0], listings[1]);
}

}  // namespace
}  // namespace tarvish::devserver
