// The console's line editor on a pseudo-terminal against the scripted fake server: the keys
// typed and the exact line the server receives, long and wide lines, the safe display of
// replies, and the terminal's own settings after every way out.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <fstream>
#include <stdexcept>

#include <ostream>
#include <string>
#include <vector>

#include "CaseName.h"
#include "ConsoleTexts.h"
#include "FakeServer.h"
#include "ScreenModel.h"
#include "TerminalSession.h"

namespace tarvish::testing {
namespace {

using tarvish::testing::PrintTo;

using namespace console;

// A line as the editor shows it when it was typed at its prompt and ended with Enter (before
// OnTerminal).
std::string EditedLine(std::string_view typed) {
  return kEditorPrompt + std::string(typed) + "\n" + std::string(kPasteOff);
}

// Waits for the prompt after the password question, answered with the empty line.
void PastThePassword(TerminalSession& terminal) {
  terminal.ReadUntil(kPasswordPrompt);
  terminal.Type("\r");
  terminal.ReadUntil(std::string(kPasswordPrompt) + "\r\n" + kEditorPrompt);
}

// The command lines that these keys send: each line end after some text (an empty line of a
// paste sends nothing; a CR LF pair is one line end).
std::size_t LinesSent(std::string_view keys) {
  std::size_t lines = 0;
  bool text = false;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == '\n' && i > 0 && keys[i - 1] == '\r') continue;
    if (keys[i] == '\r' || keys[i] == '\n') {
      lines += text ? 1 : 0;
      text = false;
    } else {
      text = true;
    }
  }
  return lines;
}

struct KeysCase {
  const char* name;
  // Typed one after the other, each once the prompt for it shows. A piece that ends with a lone
  // ESC is followed by a pause: the next one is typed once the console took it as the Escape
  // key.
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
    // Each line sent has its answer and the next prompt shown before more is typed.
    answered += LinesSent(keys);
    if (answered > 0) terminal.ReadUntil("+" + std::to_string(answered) + "\r\n" + kEditorPrompt);
    if (keys.ends_with('\x1b')) terminal.WaitUntilWaitingForKeys();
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
            "CtrlGLeavesTheSearch", {"SET k v\r", "GET a\x12SET\x07\r"}, "SET k v\r\nGET a\r\n"},
        KeysCase{"CtrlRThenEscKeepsTheMatch",
                 {"SET k v\r", "GET a\x12SET\x1b", "w\r"},
                 "SET k v\r\nSET k vw\r\n"}),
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

// Bracketed paste, ^V and the Escape key.
INSTANTIATE_TEST_SUITE_P(
    PasteAndQuote, LineEditorKeysTest,
    ::testing::Values(
        // The tab is text, not completion; the ESC starts no sequence; the empty line sends
        // nothing and does not end the session; the paste's last line waits for Enter.
        KeysCase{"PastedBlock",
                 {"\x1b[200~ECHO \"a\tb\x1b\"\r\n\r\nSET q1 a\r\nSET q2 b\x1b[201~\r"},
                 "ECHO \"a\tb\x1b\"\r\nSET q1 a\r\nSET q2 b\r\n"},
        KeysCase{"PastedLfLineEnds",
                 {"\x1b[200~SET a 1\n\nSET b 2\n\x1b[201~GET a\r"},
                 "SET a 1\r\nSET b 2\r\nGET a\r\n"},
        KeysCase{"KeysAfterAPasteHaveTheirMeaning",
                 {"\x1b[200~lra\x1b[201~\t0 -1\r"},
                 "LRANGE 0 -1\r\n"},
        KeysCase{"CtrlVTab", {"ECHO \"a\x16\tb\"\r"}, "ECHO \"a\tb\"\r\n"},
        KeysCase{"LoneEscThenAKey", {"SET k ab\x1b", "c\r"}, "SET k abc\r\n"}),
    tarvish::testing::CaseName());

// The rows a fresh draw of `shown` (ASCII) takes on a terminal `columns` wide, and where the
// cursor stands `cursor` characters into it.
struct FreshDraw {
  std::vector<std::string> rows;
  std::size_t cursorRow;
  std::size_t cursorColumn;
};

FreshDraw DrawnFresh(const std::string& shown, std::size_t columns, std::size_t cursor) {
  FreshDraw draw{{}, cursor / columns, cursor % columns};
  for (std::size_t from = 0; from < shown.size(); from += columns) {
    draw.rows.push_back(shown.substr(from, columns));
  }
  return draw;
}

// Reads until the rows of the screen from `firstRow` on show `draw` and nothing below it, with
// the cursor in its place; fails with the screen it shows after the guard's time.
void ExpectTheScreenShows(TerminalSession& terminal, ScreenModel& screen, std::size_t& fed,
                          const FreshDraw& draw, std::size_t firstRow) {
  while (true) {
    screen.Feed(std::string_view(terminal.Shown()).substr(fed));
    fed = terminal.Shown().size();
    const std::vector<std::string> rows = screen.Rows();
    std::vector<std::string> expected(rows.begin(), rows.begin() + firstRow);
    expected.insert(expected.end(), draw.rows.begin(), draw.rows.end());
    expected.resize(rows.size());
    const bool cursorThere = screen.CursorRow() == firstRow + draw.cursorRow &&
                             screen.CursorColumn() == draw.cursorColumn;
    if (rows == expected && cursorThere) return;
    if (!terminal.ReadMore()) {
      std::string shown;
      for (const std::string& row : rows) shown += "|" + row + "|\n";
      FAIL() << "the screen shows, cursor at row " << screen.CursorRow() << " column "
             << screen.CursorColumn() << ":\n"
             << shown;
    }
  }
}

struct ResizeCase {
  const char* name;
  unsigned short columns;  // when the console starts
  std::string keys;        // typed after the line (the cursor starts at its end)
  std::size_t cursor;      // characters of prompt and line before the cursor then
  unsigned short resized;  // the columns after the change
};

class WindowSizeTest : public ::testing::TestWithParam<ResizeCase> {};

// After a change of the window's size the line is drawn again at the new width: the screen
// shows what a fresh draw at that width shows, no stale row below it. Ctrl-L then draws it at
// the top of a cleared screen.
TEST_P(WindowSizeTest, TheScreenMatchesAFreshDraw) {
  if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals";
  const ResizeCase& c = GetParam();
  FakeServer server(Session({}));
  TerminalSession terminal(server.Port(), "xterm");
  terminal.Resize(c.columns);
  ScreenModel screen(c.columns, 24);
  std::size_t fed = 0;
  PastThePassword(terminal);
  screen.Feed(terminal.Shown());
  fed = terminal.Shown().size();
  const std::size_t firstRow = screen.CursorRow();  // the prompt's
  std::string line = "SET k ";
  for (int i = 0; line.size() < 150; ++i) line += static_cast<char>('a' + i % 26);
  terminal.Type(line + c.keys);
  ExpectTheScreenShows(terminal, screen, fed, DrawnFresh("> " + line, c.columns, c.cursor),
                       firstRow);
  if (HasFailure()) return;

  terminal.WaitUntilWaitingForKeys();
  screen.Feed(std::string_view(terminal.Shown()).substr(fed));
  fed = terminal.Shown().size();
  screen.Resize(c.resized);
  terminal.Resize(c.resized);
  ExpectTheScreenShows(terminal, screen, fed, DrawnFresh("> " + line, c.resized, c.cursor),
                       firstRow);
  if (HasFailure()) return;

  terminal.Type("\x0c");
  ExpectTheScreenShows(terminal, screen, fed, DrawnFresh("> " + line, c.resized, c.cursor), 0);
  terminal.Type(
      "\x05\x15"
      "EXIT\r");
  const int status = terminal.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ExpectInitialSettings(terminal);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowSizeTest,
    ::testing::Values(ResizeCase{"NarrowerWithTheCursorAtTheEnd", 80, "", 152, 40},
                      ResizeCase{"NarrowerWithTheCursorOnTheFirstRow", 80, "\x01\x1b[C\x1b[C", 4,
                                 30},
                      ResizeCase{"WiderWithTheCursorInside", 40, "\x1b[D\x1b[D\x1b[D", 149, 80},
                      ResizeCase{"WiderThanTheLine", 40, "", 152, 160}),
    tarvish::testing::CaseName());

// Longer than the terminal driver's own line limit (4095 bytes), and over many rows.
TEST(LineEditor, LongLineArrivesWhole) {
  if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals";
  FakeServer server(Session({"+OK\r\n"}));
  TerminalSession terminal(server.Port(), "xterm");
  PastThePassword(terminal);
  const std::string value(10000, 'x');
  terminal.Type("SET k " + value + "\r");
  terminal.ReadUntil("+OK\r\n" + kEditorPrompt);
  terminal.Type("EXIT\r");
  const int status = terminal.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(server.WaitForClose(), "SET k " + value + "\r\n" + std::string(kQuitQuit));
  ExpectInitialSettings(terminal);
}

// How long the console, blocked in ppoll, allows that wait to take, in milliseconds, read from
// the call's arguments (/proc/PID/syscall) and its time limit in the console's memory
// (/proc/PID/mem, open to the parent); -1 while it is in no wait with a limit. Throws when the
// console's memory cannot be read.
long WaitLimitMs(pid_t pid) {
  std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
  std::string number;
  std::string fds;
  std::string count;
  std::string limit;
  call >> number >> fds >> count >> limit;
  if (number != std::to_string(SYS_ppoll) || limit == "0x0" || limit.empty()) return -1;
  const std::uintptr_t address = std::stoull(limit, nullptr, 16);
  const int memory = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
  if (memory < 0) throw std::runtime_error("cannot read the console's memory");
  timespec value{};
  const ssize_t n = ::pread(memory, &value, sizeof value, static_cast<off_t>(address));
  ::close(memory);
  if (n != static_cast<ssize_t>(sizeof value)) throw std::runtime_error("cannot read the limit");
  return value.tv_sec * 1000 + value.tv_nsec / 1000000;
}

// After a lone ESC the console waits long enough for the rest of a sequence that a terminal
// whose bytes come 10 ms apart (over a slow link) still gives the Up key, not Escape and two
// keys; the rest typed during that wait makes the key.
TEST(LineEditor, EscapeWaitsForTheRestOfASequence) {
  if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals";
  FakeServer server(Session({"+1\r\n", "+2\r\n"}));
  TerminalSession terminal(server.Port(), "xterm");
  PastThePassword(terminal);
  terminal.Type("GET a\r");
  terminal.ReadUntil("+1\r\n" + kEditorPrompt);
  terminal.WaitUntilWaitingForKeys();
  terminal.Type("\x1b");
  long limit = -1;
  try {
    // Looked at every millisecond, the wait shows long before a limit of 10 ms would pass.
    for (int look = 0; look < 3000 && limit < 0; ++look) {
      limit = WaitLimitMs(terminal.Pid());
      if (limit < 0) ::usleep(1000);
    }
  } catch (const std::runtime_error& error) {
    GTEST_SKIP() << error.what();
  }
  EXPECT_GE(limit, 10) << "the console did not wait, or not for 10 ms, for the rest of ESC";
  terminal.Type("[A\r");
  terminal.ReadUntil("+2\r\n" + kEditorPrompt);
  terminal.Type("\x04");
  const int status = terminal.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(server.WaitForClose(), "GET a\r\nGET a\r\n" + std::string(kQuitQuit));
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
  EXPECT_EQ(
      terminal.Shown(),
      OnTerminal(std::string(kBanner) + Connected("127.0.0.1", server.Port()) +
                 std::string(kPasswordPrompt) + "\n" + EditedLine("EXIT") + std::string(kQuitOk)));
}

// The server dies under the session: the errors show, the session ends, the terminal is back.
TEST(LineEditor, TerminalBackAfterTheServerDied) {
  if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals";
  FakeServer server({Step::Lines(1), Step::Send("+OK\r\n"), Step::Close()});
  TerminalSession terminal(server.Port(), "xterm");
  PastThePassword(terminal);
  terminal.Type("SET a 1\r");
  terminal.ReadUntil("+OK\r\n" + kEditorPrompt);
  for (int i = 0; i < 4; ++i) {
    const std::size_t from = terminal.Shown().size();
    terminal.Type("GET a\r");
    terminal.ReadUntil("\r\n" + kEditorPrompt, from);
  }
  terminal.ReadUntil("Error: Not connected to server\r\n" + kEditorPrompt);
  terminal.Type("EXIT\r");
  const int status = terminal.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_NE(terminal.Shown().find("Error while quitting: Not connected to server\r\n"
                                  "Disconnected from server.\r\n"),
            std::string::npos)
      << terminal.Shown();
  ExpectInitialSettings(terminal);
}

struct SignalCase {
  const char* name;
  int signal;
  std::string keys;
  std::string last;  // the last bytes the terminal shows
};

class TerminationSignalTest : public ::testing::TestWithParam<SignalCase> {};

// A signal that ends the program while it waits for a key leaves the terminal as it found it:
// its settings back, bracketed paste off, and the cursor at the start of a fresh row below the
// line, where the shell's prompt comes.
TEST_P(TerminationSignalTest, LeavesTheTerminalAsItFoundIt) {
  if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals";
  const SignalCase& c = GetParam();
  FakeServer server(Session({}));
  TerminalSession terminal(server.Port(), "xterm");
  PastThePassword(terminal);
  terminal.Type(c.keys);
  terminal.WaitUntilWaitingForKeys();
  ::kill(terminal.Pid(), c.signal);
  const int status = terminal.Wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
  ExpectInitialSettings(terminal);
  EXPECT_TRUE(terminal.Shown().ends_with(c.last)) << terminal.Shown();
}

INSTANTIATE_TEST_SUITE_P(
    Table, TerminationSignalTest,
    ::testing::Values(SignalCase{"Term", SIGTERM, "GET", "> GET\r\n" + std::string(kPasteOff)},
                      // Two rows, the cursor on the first: down to the second, then a line end.
                      SignalCase{"HangUpWithTheCursorOnAnEarlierRow", SIGHUP,
                                 "SET k " + std::string(100, 'x') + "\x01",
                                 "\x1b[1B\r\n" + std::string(kPasteOff)},
                      // The line fills its row, and the cursor already stands on a fresh one.
                      SignalCase{"InterruptAfterAFullRow", SIGINT, "SET k " + std::string(72, 'x'),
                                 std::string(72, 'x') + "\r\n\r" + std::string(kPasteOff)}),
    tarvish::testing::CaseName());

// The candidates of a completion are listed in columns that fit the terminal's width, and the
// line is drawn again below them.
TEST(LineEditor, CandidatesFitTheTerminalWidth) {
  if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals";
  FakeServer server(Session({}));
  TerminalSession terminal(server.Port(), "xterm");
  terminal.Resize(40);
  PastThePassword(terminal);
  terminal.Type("l\t");
  terminal.ReadUntil("LINDEX   LPOS  LREM\r\n");
  EXPECT_NE(terminal.Shown().find("> l\r\n"
                                  "LEXISTS  LLEN  LPUSH   LSET\r\n"
                                  "LGET     LPOP  LRANGE  LTRIM\r\n"
                                  "LINDEX   LPOS  LREM\r\n"),
            std::string::npos)
      << terminal.Shown();
  terminal.ReadUntil("\r\x1b[J> l");
  terminal.Type(
      "\x15"
      "EXIT\r");
  const int status = terminal.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Characters pasted into the line show there as escapes, and go to the server as they are.
TEST(LineEditor, PastedControlsShowAsEscapesInTheLine) {
  if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals";
  FakeServer server(Session({"+OK\r\n"}));
  TerminalSession terminal(server.Port(), "xterm");
  PastThePassword(terminal);
  terminal.Type("\x1b[200~ECHO \"a\tb\x1b[31m\x01\u202e\"\x1b[201~");
  terminal.ReadUntil("\\u202e\"");
  terminal.Type("\r");
  terminal.ReadUntil("+OK\r\n" + kEditorPrompt);
  terminal.Type("EXIT\r");
  terminal.Wait();
  EXPECT_EQ(server.WaitForClose(), "ECHO \"a\tb\x1b[31m\x01\u202e\"\r\n" + std::string(kQuitQuit));
  EXPECT_EQ(terminal.Shown(),
            OnTerminal(std::string(kBanner) + Connected("127.0.0.1", server.Port()) +
                       std::string(kPasswordPrompt) + "\n" +
                       EditedLine("ECHO \"a\\x09b\\x1b[31m\\x01\\u202e\"") + "+OK\n" +
                       EditedLine("EXIT") + std::string(kQuitOk)));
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
  terminal.ReadUntil("\\x9b2J\r\n" + kEditorPrompt);
  terminal.Type("LRANGE l 0 -1\r");
  terminal.ReadUntil("title\\x07\r\n" + kEditorPrompt);
  terminal.Type("EXIT\r");
  terminal.Wait();
  EXPECT_EQ(terminal.Shown(),
            OnTerminal(std::string(kBanner) + Connected("127.0.0.1", server.Port()) +
                       std::string(kPasswordPrompt) + "\n" + EditedLine("GET k") +
                       "$27\r\n\\x1b[H\\x1b[2JFAKE-PROMPT> \\x07\\x08\\x7f\\x9b2J\n" +
                       EditedLine("LRANGE l 0 -1") + "1) \\x1b]0;title\\x07\n" +
                       EditedLine("EXIT") + std::string(kQuitOk)));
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
  terminal.ReadUntil("\u200d\r\n" + kEditorPrompt);
  terminal.Type("EXIT\r");
  terminal.Wait();
  EXPECT_EQ(terminal.Shown(),
            OnTerminal(std::string(kBanner) + Connected("127.0.0.1", server.Port()) +
                       std::string(kPasswordPrompt) + "\n" + EditedLine("GET k") +
                       "+\\u061c\\u200b\\u200e\\u200f\\u2028\\u2029\\u202a\\u202b"
                       "\\u202c\\u202d\\u202e\\u2060\\u2061\\u2062\\u2063\\u2064\\u2066"
                       "\\u2067\\u2068\\u2069\\ufeff\\U000e0000\\U000e0001\\U000e007f|"
                       "\u200c\u200d\n" +
                       EditedLine("EXIT") + std::string(kQuitOk)));
}

}  // namespace
}  // namespace tarvish::testing
