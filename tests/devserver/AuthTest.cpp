// --requirepass: nothing but AUTH and QUIT before the right password, per connection.
#include <string>

#include <gtest/gtest.h>

#include "DevServer.h"
#include "RawConnection.h"

namespace tarvish::testing {
namespace {

// Starts a password-protected server for each test and compares its replies byte for byte over raw
// connections. The tests follow one connection from refusal to success, two connections whose
// authentication must stay separate, and the order of replies when AUTH shares a write with other
// lines.
constexpr auto kNoAuth = "-NOAUTH Authentication required.\r\n";

class RequirePass : public ::testing::Test {
 protected:
  // The blank in the password makes clients quote it; unquoted, it would arrive as two arguments.
  DevServer server_{"s3cret word"};
};

TEST_F(RequirePass, RefusesEveryCommandButAuthAndQuitUntilAuthenticated) {
  RawConnection connection(server_.Port());
  // FROB is no command and GET lacks its key, yet both must get the same refusal, so nothing about
  // commands leaks out before AUTH.
  for (const char* line : {"GET k", "SET k v", "PING", "KEYS *", "HELP", "FROB", "GET"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(connection.Exchange(line), kNoAuth);
  }
  EXPECT_EQ(connection.Exchange("AUTH wrong"), "-ERR invalid password\r\n");
  // The password's first word alone is not enough.
  EXPECT_EQ(connection.Exchange("AUTH s3cret"), "-ERR invalid password\r\n");
  EXPECT_EQ(connection.Exchange("GET k"), kNoAuth);
  EXPECT_EQ(connection.Exchange("AUTH"), "-ERR wrong number of arguments for 'auth' command\r\n");
  EXPECT_EQ(connection.Exchange("auth \"s3cret word\""), "+OK\r\n");
  EXPECT_EQ(connection.Exchange("SET k v"), "+OK\r\n");
  EXPECT_EQ(connection.Exchange("GET k"), "+v\r\n");
  // A later wrong AUTH does not undo the earlier success.
  EXPECT_EQ(connection.Exchange("AUTH wrong"), "-ERR invalid password\r\n");
  EXPECT_EQ(connection.Exchange("PING"), "+PONG\r\n");
}

TEST_F(RequirePass, AuthenticatesEachConnectionOnItsOwn) {
  RawConnection first(server_.Port());
  RawConnection second(server_.Port());
  ASSERT_EQ(first.Exchange("AUTH 's3cret word'"), "+OK\r\n");
  EXPECT_EQ(second.Exchange("GET k"), kNoAuth);
  EXPECT_EQ(first.Exchange("SET k v"), "+OK\r\n");
  EXPECT_EQ(second.Exchange("GET k"), kNoAuth);
}

TEST_F(RequirePass, AcceptsQuitBeforeAuth) {
  RawConnection connection(server_.Port());
  connection.Send("QUIT\r\n");
  EXPECT_EQ(connection.ReadUntilClosed(), "+OK\r\n");
}

TEST_F(RequirePass, AnswersAPipelinedAuthBeforeTheLinesAfterIt) {
  RawConnection connection(server_.Port());
  connection.Send("GET k\r\nAUTH \"s3cret word\"\r\nGET k\r\n");
  // The first GET is refused; the second runs and finds no k, hence the nil reply $-1.
  EXPECT_EQ(connection.ReadReplies(3), std::string(kNoAuth) + "+OK\r\n$-1\r\n");
}

}  // namespace
}  // namespace tarvish::testing
