// One client stores a value that would read back as several replies; a second client, using the
// C library only, must read every key as it is and get the reply to each of its own commands.
// The development server refuses to store such a value, and the client would take surplus
// replies for a protocol error rather than for answers.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include <tarvish.h>

#include "DevServer.h"
#include "NativeRender.h"

namespace tarvish::testing {
namespace {

// Sends one line on a plain socket, as a client with no library of ours would, and reads its
// reply, which is one line here.
std::string RawExchange(std::uint16_t port, std::string_view line) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
    char buffer[4096];
    while (!reply.ends_with("\r\n")) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      reply.append(buffer, static_cast<std::size_t>(n));
    }
  }
  if (fd >= 0) ::close(fd);
  return reply;
}

TEST(ForgedReplies, AStoredValueCannotForgeRepliesForAnotherClient) {
  DevServer server;
  std::string forged = "first";
  for (int i = 0; i < 1000; ++i) forged += "\\r\\n+z";
  EXPECT_EQ(RawExchange(server.Port(), "RPUSH inbox \"" + forged + "\"\r\n"),
            "-ERR arguments holding CR or LF are refused: replies are + lines\r\n");
  EXPECT_EQ(RawExchange(server.Port(), "RPUSH inbox first second\r\n"), ":2\r\n");
  EXPECT_EQ(RawExchange(server.Port(), "SET greeting hello\r\n"), "+OK\r\n");

  void* reader = CreateClient(nullptr, server.Port());
  ASSERT_NE(reader, nullptr);
  const NativeStringList inbox = NativeListRange(reader, "inbox", 0, -1);
  ASSERT_EQ(inbox.count, 2);
  EXPECT_STREQ(inbox.items[0], "first");
  EXPECT_STREQ(inbox.items[1], "second");
  NativeFreeStringList(inbox);
  EXPECT_EQ(NativeListLength(reader, "inbox"), 2);
  EXPECT_EQ(Render(NativeStringGet(reader, "greeting")), "\"hello\"");
  EXPECT_EQ(Render(NativeExecuteCommand(reader, "PING", nullptr)), "\"+PONG\r\n\"");
  EXPECT_EQ(Render(NativeGetLastError()), "NULL");
  DestroyClient(reader);
}

}  // namespace
}  // namespace tarvish::testing
