// Users from a users file beside --requirepass, the file's checks, SELECT over 16 databases and
// CLIENT SETNAME / GETNAME, over real connections to the server process.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Credentials.h"
#include "DevServer.h"
#include "RawConnection.h"
#include "ScratchFolder.h"

namespace tarvish::testing {
namespace {

using devserver::Credentials;

// Checks login, database selection and client names by comparing whole raw replies, including the
// type character and the closing CRLF. The tests that need a server start their own and open
// further connections where they must tell per-connection state from shared state. The rejected
// users files never reach a server: they go straight to Credentials::Load. The exchanges within a
// test depend on their order, because a login, a selected database or a name stays with its
// connection.
constexpr auto kNoAuth = "-NOAUTH Authentication required.\r\n";
constexpr auto kWrongPair = "-WRONGPASS invalid user name or password\r\n";

TEST(UsersFile, LetsEachUserInWithItsOwnPasswordBesideTheDefaultOne) {
  const ScratchFolder folder;
  // The text mixes a # line, an empty line, leading spaces, a tab as separator and trailing blanks
  // before a CR. The colon in pa:ss belongs to the password.
  const std::string users = folder.Write(
      "users", "# name password\nann s3cret\n\n  bob\tpa:ss  \r\nsam walnut482\n", 0600);
  DevServer server(
      DevServerOptions{.requirePass = "main-pw", .extraArgs = {"--users-file", users}});
  RawConnection connection(server.Port());
  EXPECT_EQ(connection.Exchange("GET k"), kNoAuth);
  // walnut482 is sam's password, so a password from the file counts only with its own user. An
  // unknown user gets the same reply, which does not reveal which names exist.
  EXPECT_EQ(connection.Exchange("AUTH ann walnut482"), kWrongPair);
  EXPECT_EQ(connection.Exchange("AUTH nobody s3cret"), kWrongPair);
  // AUTH with one word is checked against the --requirepass password, so ann's password fails
  // here, with a different error.
  EXPECT_EQ(connection.Exchange("AUTH s3cret"), "-ERR invalid password\r\n");
  EXPECT_EQ(connection.Exchange("GET k"), kNoAuth);
  EXPECT_EQ(connection.Exchange("AUTH ann s3cret"), "+OK\r\n");
  EXPECT_EQ(connection.Exchange("GET k"), "$-1\r\n");
  // Each login needs a fresh connection, since the first one is already logged in as ann.
  for (const char* login : {"AUTH bob pa:ss", "AUTH default main-pw", "AUTH main-pw"}) {
    RawConnection other(server.Port());
    EXPECT_EQ(other.Exchange(login), "+OK\r\n") << login;
  }
}

TEST(UsersFile, AloneMakesTheLoginRequired) {
  const ScratchFolder folder;
  const std::string users = folder.Write("users", "ann s3cret\n", 0600);
  DevServerOptions options;
  options.extraArgs = {"--users-file", users};
  DevServer server(options);
  RawConnection connection(server.Port());
  // No requirePass is set here, so the users file by itself makes even PING wait for a login.
  EXPECT_EQ(connection.Exchange("PING"), kNoAuth);
  EXPECT_EQ(connection.Exchange("AUTH s3cret"), "-ERR invalid password\r\n");
  EXPECT_EQ(connection.Exchange("AUTH ann s3cret"), "+OK\r\n");
  EXPECT_EQ(connection.Exchange("PING"), "+PONG\r\n");
}

TEST(UsersFile, ThatOthersMayReadOrThatIsMalformedIsRefusedWithoutShowingAPassword) {
  const ScratchFolder folder;
  struct Case {
    const char* text;
    mode_t mode;
    const char* reason;
  };
  // The first two texts are well formed and fail on the mode alone: 0640 lets the group read, 0604
  // everyone else. Lines count from 1, and both one word and three words break the pair.
  for (const Case& c :
       {Case{"ann s3cret\n", 0640, "has mode 0640: others may read it"},
        Case{"ann s3cret\n", 0604, "has mode 0604"},
        Case{"ann s3cret\nbob\n", 0600, "line 2: expected 'name password'"},
        Case{"ann s3cret too\n", 0600, "line 1: expected 'name password'"},
        Case{"ann s3cret\nann s3cret2\n", 0600, "line 2: the user is named twice"}}) {
    const std::string path = folder.Write("users", c.text, c.mode);
    try {
      Credentials::Load("", path);
      ADD_FAILURE() << "loaded " << c.reason;
    } catch (const std::runtime_error& error) {
      const std::string what = error.what();
      EXPECT_NE(what.find("users file " + path), std::string::npos) << what;
      EXPECT_NE(what.find(c.reason), std::string::npos) << what;
      // s3cret is also the start of s3cret2, so this one search covers both passwords of the
      // duplicate-user row.
      EXPECT_EQ(what.find("s3cret"), std::string::npos) << what;
    }
  }
  // A users file that cannot be read is an error, not an empty list of users.
  EXPECT_THROW(Credentials::Load("", folder.Path("missing")), std::runtime_error);
  EXPECT_THROW(Credentials::Load("", folder.Path("")), std::runtime_error);  // a folder
}

TEST(Databases, SixteenStoresChosenPerConnection) {
  DevServer server;
  RawConnection first(server.Port());
  RawConnection second(server.Port());
  EXPECT_EQ(first.Exchange("SET k zero"), "+OK\r\n");
  EXPECT_EQ(first.Exchange("SELECT 15"), "+OK\r\n");
  EXPECT_EQ(first.Exchange("GET k"), "$-1\r\n");
  EXPECT_EQ(first.Exchange("SET k fifteen"), "+OK\r\n");
  EXPECT_EQ(first.Exchange("KEYS *"), "+k\r\n");
  // The first connection's SELECT did not move this one, which still reads database 0.
  EXPECT_EQ(second.Exchange("GET k"), "+zero\r\n");
  EXPECT_EQ(second.Exchange("SELECT 15"), "+OK\r\n");
  EXPECT_EQ(second.Exchange("GET k"), "+fifteen\r\n");
  EXPECT_EQ(first.Exchange("SELECT 0"), "+OK\r\n");
  EXPECT_EQ(first.Exchange("GET k"), "+zero\r\n");
  EXPECT_EQ(first.Exchange("SELECT 16"), "-ERR database index out of range (0 to 15)\r\n");
  EXPECT_EQ(first.Exchange("SELECT -1"), "-ERR database index out of range (0 to 15)\r\n");
  EXPECT_EQ(first.Exchange("SELECT one"), "-ERR value is not an integer or out of range\r\n");
  // A refused SELECT keeps the current database: the answer is still zero from database 0, not
  // fifteen.
  EXPECT_EQ(first.Exchange("GET k"), "+zero\r\n");
}

TEST(ClientName, IsSetAndReadPerConnection) {
  DevServer server;
  RawConnection first(server.Port());
  RawConnection second(server.Port());
  EXPECT_EQ(first.Exchange("CLIENT GETNAME"), "$-1\r\n");
  EXPECT_EQ(first.Exchange("client setname reports-7"), "+OK\r\n");
  EXPECT_EQ(first.Exchange("CLIENT GETNAME"), "+reports-7\r\n");
  EXPECT_EQ(second.Exchange("CLIENT GETNAME"), "$-1\r\n");
  // The quotes make this a single argument, so it passes the argument count and fails on the
  // blank.
  EXPECT_EQ(first.Exchange("CLIENT SETNAME \"two words\""),
            "-ERR client names must be printable ASCII without blanks\r\n");
  // An empty name is accepted and removes the old one, so GETNAME gives the null reply again.
  EXPECT_EQ(first.Exchange("CLIENT SETNAME \"\""), "+OK\r\n");
  EXPECT_EQ(first.Exchange("CLIENT GETNAME"), "$-1\r\n");
  EXPECT_EQ(first.Exchange("CLIENT SETNAME"),
            "-ERR wrong number of arguments for 'client' command\r\n");
  EXPECT_EQ(first.Exchange("CLIENT KILL x"),
            "-ERR unknown CLIENT subcommand 'KILL': try CLIENT SETNAME name or CLIENT GETNAME\r\n");
}

}  // namespace
}  // namespace tarvish::testing
