// The output buffer of a connection: bytes kept in order across its move from the heap to a
// mapping of its own, a dropped front, and a footprint that follows what it holds.
#include "OutputBuffer.h"

#include <string>

#include <gtest/gtest.h>

namespace tarvish::devserver {
namespace {

// Bytes that differ from one position to the next, so a misplaced copy shows.
std::string Pattern(std::size_t size) {
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>('a' + i % 23));
  return bytes;
}

TEST(OutputBuffer, KeepsItsBytesAndGivesBackWhatItNoLongerHolds) {
  constexpr std::size_t kLarge = std::size_t{3} * 1024 * 1024;
  const std::string expected = Pattern(kLarge + 1);
  OutputBuffer buffer;
  // A push, small appends on the heap, then large ones past kMappedAbove into a mapping.
  buffer.push_back(expected[0]);
  for (std::size_t at = 1; at < expected.size(); at += at < 4096 ? 100 : 100000) {
    buffer.append(std::string_view(expected).substr(at, at < 4096 ? 100 : 100000));
  }
  ASSERT_EQ(buffer.View(), expected);
  EXPECT_GE(buffer.Footprint(), kLarge);
  EXPECT_LT(buffer.Footprint(), kLarge + 64 * 1024);

  // Dropping the front keeps the rest in order and gives back the pages past it.
  buffer.DropFront(kLarge - 1000);
  EXPECT_EQ(buffer.View(), expected.substr(kLarge - 1000));
  EXPECT_LE(buffer.Footprint(), std::size_t{4096});
  buffer.append("xyz");
  EXPECT_EQ(buffer.View(), expected.substr(kLarge - 1000) + "xyz");

  // Emptied, a mapping is given back; heap storage is kept for the next replies.
  buffer.clear();
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(buffer.Footprint(), 0U);
  buffer.append("+OK\r\n");
  EXPECT_EQ(buffer.View(), "+OK\r\n");
  const std::size_t small = buffer.Footprint();
  buffer.clear();
  EXPECT_EQ(buffer.Footprint(), small);
  buffer.Release();
  EXPECT_EQ(buffer.Footprint(), 0U);
}

}  // namespace
}  // namespace tarvish::devserver
