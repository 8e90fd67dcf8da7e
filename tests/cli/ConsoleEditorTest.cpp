// The console's line editor on a pseudo-terminal against the scripted fake server: the keys
// typed and the exact line the server receives, long and wide lines, the safe display of
// replies, and the terminal's own settings after every way out.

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

// Waits for the prompt after the password question, answered with the empty line.
void PastThePassword(TerminalSession& terminal) {
  terminal.ReadUntil(kPasswordPrompt);
  terminal.Type("\r");
  terminal.ReadUntil(std::string(kPasswordPrompt) + "\r\n> ");
}

struct KeysCase {
  const char* name;
  // Typed one after the other, each once the prompt for it shows.
  std::vector<std::string> typed;
  std::string wire;  // before the two QUIT lines; the server answers line n with +n
};

class LineEditorKeysTest : public ::testing::TestWithParam<KeysCase> {};

TEST_P(LineEditorKeysTest, ServerReceivesTheEditedLine) {
  if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals";
  const KeysCase& c = GetParam();
  std::vector<std::string> replies;
  for (std::size_t i = 1; i <= CountCrLf(c.wire); ++i)
    replies.push_back("+" + std::to_string(i) + "\r\n");
  FakeServer server(Session(replies));
  TerminalSession terminal(server.Port(), "xterm");
  PastThePassword(terminal);
  std::size_t answered = 0;
  for (const std::string& keys : c.typed) {
    terminal.Type(keys);
    // Each Enter sends one line; its answer and the next prompt show before more is typed.
    for (const char key : keys) answered += key == '\r' ? 1 : 0;
    if (answered > 0) terminal.ReadUntil("+" + std::to_string(answered) + "\r\n> ");
  }
  terminal.Type("\x04");  // ^D on the empty line: the end of input
  const int status = terminal.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(server.WaitForClose(), c.wire + std::string(kQuitQuit));
  ExpectInitialSettings(terminal);
}

INSTANTIATE_TEST_SUITE_P(
    Editing, LineEditorKeysTest,
    ::testing::Values(
        KeysCase{"Typed", {"SET k v\r"}, "SET k v\r\n"},
        KeysCase{"LeftThenInsert", {"SE k v\x1b[D\x1b[D\x1b[D\x1b[DT\r"}, "SET k v\r\n"},
        KeysCase{"RightAfterLeft", {"SET k vx\x1b[D\x1b[D\x1b[C\x7f\r"}, "SET k x\r\n"},
        KeysCase{"CtrlAAndCtrlE", {"ET k\x01S\x05 v\r"}, "SET k v\r\n"},
        KeysCase{"HomeAndEndKeys",
                 {"ET k\x1b[HS\x1b[F v\r", "ET k\x1bOHS\x1bOF w\r"},
                 "SET k v\r\nSET k w\r\n"},
        KeysCase{"BackspaceAndDelete", {"SETT\x7f k vx\x1b[D\x1b[3~\r"}, "SET k v\r\n"},
        KeysCase{"CtrlDDeletesUnderTheCursor", {"SET k vx\x1b[D\x04\r"}, "SET k v\r\n"},
        KeysCase{"CtrlU", {"junk\x15SET k v\r"}, "SET k v\r\n"},
        KeysCase{"CtrlK", {"SET k vXYZ\x1b[D\x1b[D\x1b[D\x0b\r"}, "SET k v\r\n"},
        KeysCase{"CtrlW", {"SET k v extra\x17\x17v\r"}, "SET k v\r\n"},
        KeysCase{
            "CtrlLeftAndRight", {"k v\x1b[1;5D\x1b[1;5DSET \x1b[1;5C\x1b[1;5C!\r"}, "SET k v!\r\n"},
        KeysCase{"AltBAndF",
                 {"k v\x1b"
                  "b\x1b"
                  "bSET \x1b"
                  "f2\r"},
                 "SET k2 v\r\n"},
        KeysCase{
            "UnknownSequencesAreSwallowed", {"GET\x1b[2~\x1b[15~\x1bOP\x1b[1;2A a\r"}, "GET a\r\n"},
        KeysCase{"CtrlCAbandonsTheLine", {"SET k junk\x03GET k\r"}, "GET k\r\n"},
        KeysCase{"CtrlLRedraws", {"GET\x0c k\r"}, "GET k\r\n"}),
    tarvish::testing::CaseName());

INSTANTIATE_TEST_SUITE_P(
    History, LineEditorKeysTest,
    ::testing::Values(
        KeysCase{"UpRecallsAndEdits", {"SET k v\r", "\x1b[A\x7fw\r"}, "SET k v\r\nSET k w\r\n"},
        KeysCase{
            "UpTwice", {"GET a\r", "GET b\r", "\x1b[A\x1b[A\r"}, "GET a\r\nGET b\r\nGET a\r\n"},
        KeysCase{"DownGoesNewer",
                 {"GET a\r", "GET b\r", "\x10\x10\x1b[B\r"},
                 "GET a\r\nGET b\r\nGET b\r\n"},
        KeysCase{"DownBackToTheLineBeingTyped",
                 {"GET a\r", "GET c\x1b[A\x1b[B\r"},
                 "GET a\r\nGET c\r\n"},
        KeysCase{"RepeatsKeptOnce",
                 {"GET a\r", "GET b\r", "GET b\r", "\x1b[A\x1b[A\r"},
                 "GET a\r\nGET b\r\nGET b\r\nGET a\r\n"},
        KeysCase{"AuthIsNotKept",
                 {"GET a\r", "AUTH walnut482\r", "\x1b[A\r"},
                 "GET a\r\nAUTH walnut482\r\nGET a\r\n"},
        KeysCase{"CtrlRFindsTheNewestMatch",
                 {"SET k v\r", "GET k\r", "GET x\r", "\x12SET\r"},
                 "SET k v\r\nGET k\r\nGET x\r\nSET k v\r\n"},
        KeysCase{"CtrlRAgainFindsAnOlderOne",
                 {"GET k\r", "GET x\r", "\x12GET\x12\r"},
                 "GET k\r\nGET x\r\nGET k\r\n"},
        KeysCase{
            "CtrlRThenEditTheMatch", {"SET k v\r", "\x12k \x05w\r"}, "SET k v\r\nSET k vw\r\n"},
        KeysCase{
            "CtrlGLeavesTheSearch", {"SET k v\r", "GET a\x12SET\x07\r"}, "SET k v\r\nGET a\r\n"}),
    tarvish::testing::CaseName());

INSTANTIATE_TEST_SUITE_P(
    Completion, LineEditorKeysTest,
    ::testing::Values(KeysCase{"OneMatch", {"lra\tl 0 -1\r"}, "LRANGE l 0 -1\r\n"},
                      KeysCase{
                          "AsFarAsTheNamesAgreeThenTheList", {"hg\t\tA\tk\r"}, "HGETALL k\r\n"},
                      KeysCase{"NotInTheArguments", {"SET hg\t\r"}, "SET hg\r\n"}),
    tarvish::testing::CaseName());

INSTANTIATE_TEST_SUITE_P(
    Text, LineEditorKeysTest,
    ::testing::Values(
        KeysCase{"Utf8ErasedByCharacter", {"SET k n\xC3\xBC\x7fo\r"}, "SET k no\r\n"},
        KeysCase{"WideCharactersEditedByCharacter",
                 {"SET k \xE4\xB8\xAD\xE6\x96\x87\x1b[D\x7fX\x1b[C!\r"},
                 "SET k X\xE6\x96\x87!\r\n"},
        KeysCase{"CombiningMarkGoesWithItsLetter", {"SET k e\xCC\x81x\x1b[D\x7f\r"}, "SET k x\r\n"},
        // A paste of several lines runs them in order.
        KeysCase{"PasteOfSeveralLines",
                 {"SET a 1\rSET b 2\r\nGET a\r"},
                 "SET a 1\r\nSET b 2\r\nGET a\r\n"}),
    tarvish::testing::CaseName());

// Longer than the terminal driver's own line limit (4095 bytes), and over many rows.
TEST(LineEditor, LongLineArrivesWhole) {
  if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals";
  FakeServer server(Session({"+OK\r\n"}));
  TerminalSession terminal(server.Port(), "xterm");
  PastThePassword(terminal);
  const std::string value(10000, 'x');
  terminal.Type("SET k " + value + "\r");
  terminal.ReadUntil("+OK\r\n> ");
  terminal.Type("EXIT\r");
  const int status = terminal.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(server.WaitForClose(), "SET k " + value + "\r\n" + std::string(kQuitQuit));
  ExpectInitialSettings(terminal);
}

// Raw mode lasts one read: while the command runs and after the end, the terminal has its own
// settings; during a read it has none of its line editing, echo or signal keys.
TEST(LineEditor, RawOnlyWhileReading) {
  if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals";
  FakeServer server(Session({}));
  TerminalSession terminal(server.Port(), "xterm");
  PastThePassword(terminal);
  const termios raw = terminal.Settings();
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (IXON | ICRNL), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);  // the editor writes CR LF itself
  terminal.Type("EXIT\r");
  const int status = terminal.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ExpectInitialSettings(terminal);
  EXPECT_EQ(terminal.Shown(),
            OnTerminal(std::string(kBanner) + Connected("127.0.0.1", server.Port()) +
                       std::string(kPasswordPrompt) + "\n> EXIT\n" + std::string(kQuitOk)));
}

// The server dies under the session: the errors show, the session ends, the terminal is back.
TEST(LineEditor, TerminalBackAfterTheServerDied) {
  if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals";
  FakeServer server({Step::Lines(1), Step::Send("+OK\r\n"), Step::Close()});
  TerminalSession terminal(server.Port(), "xterm");
  PastThePassword(terminal);
  terminal.Type("SET a 1\r");
  terminal.ReadUntil("+OK\r\n> ");
  for (int i = 0; i < 4; ++i) {
    const std::size_t from = terminal.Shown().size();
    terminal.Type("GET a\r");
    terminal.ReadUntil("\r\n> ", from);
  }
  terminal.ReadUntil("Error: Not connected to server\r\n> ");
  terminal.Type("EXIT\r");
  const int status = terminal.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_NE(terminal.Shown().find("Error while quitting: Not connected to server\r\n"
                                  "Disconnected from server.\r\n"),
            std::string::npos)
      << terminal.Shown();
  ExpectInitialSettings(terminal);
}

// A signal that ends the program while it waits for a key leaves the terminal as it found it.
TEST(LineEditor, TerminationSignalRestoresTheTerminalFirst) {
  if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals";
  FakeServer server(Session({}));
  TerminalSession terminal(server.Port(), "xterm");
  PastThePassword(terminal);
  terminal.Type("GET");
  terminal.ReadUntil("> GET");
  ::kill(terminal.Pid(), SIGTERM);
  const int status = terminal.Wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  ExpectInitialSettings(terminal);
}

// With TERM=dumb the terminal reads lines itself, as for any input that is not edited: the keys
// reach the server as they were typed.
TEST(LineEditor, NotUsedOnADumbTerminal) {
  if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals";
  FakeServer server(Session({"+OK\r\n"}));
  TerminalSession terminal(server.Port(), "dumb");
  terminal.ReadUntil(kPasswordPrompt);
  terminal.Type("\r");
  terminal.ReadUntil(std::string(kPasswordPrompt) + "\r\n> ");
  ExpectInitialSettings(terminal);
  terminal.Type("GET k\x1b[D\r");
  terminal.ReadUntil("+OK\r\n> ");
  terminal.Type("EXIT\r");
  terminal.Wait();
  EXPECT_EQ(server.WaitForClose(), "GET k\x1b[D\r\n" + std::string(kQuitQuit));
}

// A stored value that would clear the screen and fake a prompt is shown as text on a terminal.
// Through a pipe the same replies go out byte for byte (ConsoleSessionTest).
TEST(SafeDisplay, ControlCharactersOfRepliesAreShownAsText) {
  if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals";
  FakeServer server(
      Session({"$27\r\n\x1b[H\x1b[2JFAKE-PROMPT> \x07\x08\x7f\xC2\x9B"
               "2J\r\n",
               "*1\r\n+\x1b]0;title\x07\r\n"}));
  TerminalSession terminal(server.Port(), "xterm");
  PastThePassword(terminal);
  terminal.Type("GET k\r");
  terminal.ReadUntil("\\x9b2J\r\n> ");
  terminal.Type("LRANGE l 0 -1\r");
  terminal.ReadUntil("title\\x07\r\n> ");
  terminal.Type("EXIT\r");
  terminal.Wait();
  EXPECT_EQ(terminal.Shown(),
            OnTerminal(std::string(kBanner) + Connected("127.0.0.1", server.Port()) +
                       std::string(kPasswordPrompt) +
                       "\n> GET k\n$27\r\n\\x1b[H\\x1b[2JFAKE-PROMPT> \\x07\\x08\\x7f\\x9b2J\n"
                       "> LRANGE l 0 -1\n1) \\x1b]0;title\\x07\n> EXIT\n" +
                       std::string(kQuitOk)));
}

// Characters that would reorder or hide what a terminal shows are escaped there, each one of
// them; the joiners stay. Through a pipe they go out unchanged (ConsoleSessionTest).
TEST(SafeDisplay, ReorderingAndHidingCharactersAreShownAsText) {
  if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals";
  FakeServer server(
      Session({"+\u061c\u200b\u200e\u200f\u2028\u2029\u202a\u202b\u202c\u202d"
               "\u202e\u2060\u2061\u2062\u2063\u2064\u2066\u2067\u2068\u2069"
               "\ufeff\U000e0000\U000e0001\U000e007f|\u200c\u200d\r\n"}));
  TerminalSession terminal(server.Port(), "xterm");
  PastThePassword(terminal);
  terminal.Type("GET k\r");
  terminal.ReadUntil("\u200d\r\n> ");
  terminal.Type("EXIT\r");
  terminal.Wait();
  EXPECT_EQ(terminal.Shown(),
            OnTerminal(std::string(kBanner) + Connected("127.0.0.1", server.Port()) +
                       std::string(kPasswordPrompt) +
                       "\n> GET k\n+\\u061c\\u200b\\u200e\\u200f\\u2028\\u2029\\u202a\\u202b"
                       "\\u202c\\u202d\\u202e\\u2060\\u2061\\u2062\\u2063\\u2064\\u2066"
                       "\\u2067\\u2068\\u2069\\ufeff\\U000e0000\\U000e0001\\U000e007f|"
                       "\u200c\u200d\n> EXIT\n" +
                       std::string(kQuitOk)));
}

}  // namespace
}  // namespace tarvish::testing
