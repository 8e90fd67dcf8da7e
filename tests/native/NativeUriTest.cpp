// NativeCreateClientFromUri through the header, against the scripted fake server: the set-up's
// exact lines, a refused step and a malformed URI each giving 0 with its code and reason (the
// reason never showing the password), and a malformed URI dialling nothing.

#include <gtest/gtest.h>

#include <string>

#include <tarvish.h>

#include "DevServer.h"
#include "FakeServer.h"
#include "LoopbackPorts.h"
#include "NativeRender.h"
#include "ScratchFolder.h"

namespace {

using tarvish::testing::FakeServer;
using tarvish::testing::Step;
using tarvish::testing::WatchedPort;

using tarvish::testing::LastErrorText;

TEST(NativeUri, ConnectsLogsInSelectsAndNamesInThatOrder) {
  FakeServer server({Step::Lines(1), Step::Send("+OK\r\n"), Step::Lines(1), Step::Send("+OK\r\n"),
                     Step::Lines(1), Step::Send("+OK\r\n"), Step::Lines(1), Step::Send("+OK\r\n")});
  void* const client = NativeCreateClientFromUri(
      ("tarvish://ann:s3cret@127.0.0.1:" + std::to_string(server.Port()) + "/2?name=reports")
          .c_str());
  ASSERT_NE(client, nullptr) << LastErrorText();
  EXPECT_EQ(NativeGetLastErrorCode(), TARVISH_OK);
  DestroyClient(client);
  EXPECT_EQ(server.WaitForClose(),
            "AUTH ann s3cret\r\nSELECT 2\r\nCLIENT SETNAME reports\r\nQUIT\r\n");
}

TEST(NativeUri, ARefusedLoginGivesNullWithTheServersText) {
  FakeServer server({Step::Lines(1), Step::Send("-WRONGPASS invalid user name or password\r\n")});
  EXPECT_EQ(NativeCreateClientFromUri(
                ("tarvish://ann:s3cret@127.0.0.1:" + std::to_string(server.Port())).c_str()),
            nullptr);
  EXPECT_EQ(NativeGetLastErrorCode(), TARVISH_ERROR_SERVER_REPLY);
  EXPECT_EQ(LastErrorText(), "WRONGPASS invalid user name or password");
  EXPECT_EQ(server.WaitForClose(), "AUTH ann s3cret\r\n");
}

TEST(NativeUri, RoundTripOverAUnixSocket) {
  const tarvish::testing::ScratchFolder folder;
  const std::string path = folder.Path("server.sock");
  tarvish::testing::DevServerOptions options;
  options.extraArgs = {"--unix-socket", path};
  const tarvish::testing::DevServer server(options);
  void* const client = NativeCreateClientFromUri(("unix://" + path + "?db=1").c_str());
  ASSERT_NE(client, nullptr) << LastErrorText();
  EXPECT_TRUE(NativeStringSet(client, "k", "v"));
  char* const value = NativeStringGet(client, "k");
  EXPECT_STREQ(value, "v");
  NativeFreeString(value);
  DestroyClient(client);
  EXPECT_EQ(NativeCreateClientFromUri(("unix://" + folder.Path("nobody.sock")).c_str()), nullptr);
  EXPECT_EQ(NativeGetLastErrorCode(), TARVISH_ERROR_SYSTEM);
}

TEST(NativeUri, AMalformedUriGivesNullSayingWhyAndDialsNothing) {
  const WatchedPort port;
  const std::string where = "127.0.0.1:" + std::to_string(port.Port());
  EXPECT_EQ(NativeCreateClientFromUri(("tarvish://ann:s3cret@" + where + "?bogus=1").c_str()),
            nullptr);
  EXPECT_EQ(NativeGetLastErrorCode(), TARVISH_ERROR_ARGUMENT);
  EXPECT_EQ(LastErrorText(),
            "Invalid URI: the parameter 'bogus' is unknown (known: timeout, connect_timeout, "
            "name, keepalive, db, cacert, cacertdir, cert, key, sni, insecure)");
  EXPECT_EQ(NativeCreateClientFromUri(("tarvish://ann:s3cret@" + where + "/x").c_str()), nullptr);
  EXPECT_EQ(LastErrorText(), "Invalid URI: the database must be a number from 0 to 2147483647");
  EXPECT_EQ(NativeCreateClientFromUri(nullptr), nullptr);
  EXPECT_EQ(NativeGetLastErrorCode(), TARVISH_ERROR_ARGUMENT);
  EXPECT_FALSE(port.Dialled());
}

}  // namespace
