// --unix-socket: the server also listens on a Unix domain socket whose file only its own user may
// use (mode 0700), removes the file when it stops, replaces a socket file left by a server that
// has gone, and never touches a file that is no socket or a socket another server listens on.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "DevServer.h"
#include "ScratchFolder.h"

namespace tarvish::testing {
namespace {

// A connected Unix socket, or -1.
int ConnectUnix(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// PING over the socket at path: the reply, or "" when nothing listens there.
std::string Ping(const std::string& path) {
  const int fd = ConnectUnix(path);
  if (fd < 0) return "";
  ::send(fd, "PING\r\n", 6, MSG_NOSIGNAL);
  char reply[64];
  const ssize_t got = ::recv(fd, reply, sizeof reply, 0);
  ::close(fd);
  return got > 0 ? std::string(reply, static_cast<std::size_t>(got)) : "";
}

DevServerOptions OnSocket(const std::string& path) {
  DevServerOptions options;
  options.extraArgs = {"--unix-socket", path};
  return options;
}

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

TEST(UnixSocket, ServesOnAFileOfMode0700ForItsOwnerAndRemovesItOnExit) {
  const ScratchFolder folder;
  const std::string path = folder.Path("server.sock");
  DevServer server(OnSocket(path));
  struct stat status {};
  ASSERT_EQ(::lstat(path.c_str(), &status), 0);
  EXPECT_TRUE(S_ISSOCK(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0700U);
  EXPECT_EQ(status.st_uid, ::geteuid());
  EXPECT_EQ(Ping(path), "+PONG\r\n");
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_NE(::lstat(path.c_str(), &status), 0) << "the socket file was left behind";
}

TEST(UnixSocket, ReplacesASocketFileThatNobodyListensOn) {
  const ScratchFolder folder;
  const std::string path = folder.Path("stale.sock");
  { DevServer first(OnSocket(path)); }
  // A socket file as a killed server leaves it: bound, then closed, nobody listening.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(stale);
  DevServer server(OnSocket(path));
  EXPECT_EQ(Ping(path), "+PONG\r\n");
}

TEST(UnixSocket, NeverTouchesAFileThatIsNoSocketOrASocketInUse) {
  const ScratchFolder folder;
  const std::string file = folder.Write("notes.txt", "keep me\n", 0600);
  EXPECT_THROW(DevServer server(OnSocket(file)), std::runtime_error);
  EXPECT_EQ(FileText(file), "keep me\n");

  const std::string path = folder.Path("busy.sock");
  DevServer running(OnSocket(path));
  DevServerOptions second = OnSocket(path);
  second.captureStandardError = true;
  EXPECT_THROW(DevServer other(second), std::runtime_error);
  EXPECT_EQ(Ping(path), "+PONG\r\n");
}

}  // namespace
}  // namespace tarvish::testing
