// The console on a pseudo-terminal: the password is read without echo and the terminal's own
// settings come back afterwards, also when ^C ends the program during that read. TERM=dumb
// keeps the line editor out, so the terminal's settings between the reads show.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <ostream>
#include <string>
#include <vector>

#include "CaseName.h"
#include "ConsoleTexts.h"
#include "FakeServer.h"
#include "TerminalSession.h"

namespace tarvish::testing {
namespace {

using tarvish::testing::PrintTo;

using namespace console;

struct PasswordCase {
  const char* name;
  std::string keys;  // typed at the password prompt, ending with the Enter key
  std::string wire;  // what reaches the server before the two QUIT lines
  std::vector<std::string> replies;
};

class HiddenPasswordTest : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(HiddenPasswordTest, NotEchoedAndTheTerminalComesBack) {
  if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals";
  const PasswordCase& c = GetParam();
  FakeServer server(Session(c.replies));
  TerminalSession terminal(server.Port());
  const std::string before = terminal.ReadUntil(kPasswordPrompt);
  // Hidden before the prompt shows: no echo, keys one by one, ^C arrives as a key.
  const termios hidden = terminal.Settings();
  EXPECT_EQ(hidden.c_lflag & (ECHO | ICANON | ISIG), 0u);

  terminal.Type(c.keys);
  terminal.ReadUntil(std::string(kPasswordPrompt) + "\r\n> ");
  ExpectInitialSettings(terminal);

  // The terminal echoes again; CLS clears it, since standard output is a terminal now.
  terminal.Type("CLS\r");
  terminal.ReadUntil("CLS\r\n\x1b[H\x1b[2J\x1b[3J> ");
  terminal.Type("EXIT\r");
  const int status = terminal.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(terminal.Shown(),
            OnTerminal(std::string(kBanner) + Connected("127.0.0.1", server.Port()) +
                       std::string(kPasswordPrompt) + "\n> CLS\n") +
                "\x1b[H\x1b[2J\x1b[3J" + OnTerminal("> EXIT\n" + std::string(kQuitOk)));
  EXPECT_EQ(server.WaitForClose(), c.wire + std::string(kQuitQuit));
  ExpectInitialSettings(terminal);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HiddenPasswordTest,
    ::testing::Values(PasswordCase{"Typed", "walnut482\r", "AUTH walnut482\r\n", {"+OK\r\n"}},
                      PasswordCase{"EraseKeyRemovesACharacter",
                                   "walnutX\x7f"
                                   "482\r",
                                   "AUTH walnut482\r\n",
                                   {"+OK\r\n"}},
                      PasswordCase{"EraseKeyRemovesAWholeUtf8Character",
                                   "n\xC3\xBC\x7f"
                                   "o\r",
                                   "AUTH no\r\n",
                                   {"+OK\r\n"}},
                      PasswordCase{"KillKeyClearsTheLine",
                                   "typo\x15walnut482\r",
                                   "AUTH walnut482\r\n",
                                   {"+OK\r\n"}},
                      PasswordCase{"EmptyAnswerSendsNoAuth", "\r", "", {}},
                      PasswordCase{"EndOfFileKeyIsTheEmptyPassword", "\x04", "", {}}),
    tarvish::testing::CaseName());

// ^C during the hidden read ends the program as an interrupt does, and the terminal has its
// own settings back: echo on, lines edited, signal keys working.
TEST(HiddenPassword, InterruptRestoresTheTerminalFirst) {
  if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals";
  FakeServer server({});
  TerminalSession terminal(server.Port());
  terminal.ReadUntil(kPasswordPrompt);
  terminal.Type("wal\x03");
  const int status = terminal.Wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  ExpectInitialSettings(terminal);
  EXPECT_EQ(terminal.Shown(),
            OnTerminal(std::string(kBanner) + Connected("127.0.0.1", server.Port()) +
                       std::string(kPasswordPrompt)));
  EXPECT_EQ(server.WaitForClose(), "");
}

}  // namespace
}  // namespace tarvish::testing
