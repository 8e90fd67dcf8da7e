// The console on a pseudo-terminal: the password is read without echo and the terminal's own
// settings come back afterwards, also when ^C ends the program during that read. TERM=dumb
// keeps the line editor out, so the terminal's settings between the reads show.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "History.h"
#include "HistoryFolder.h"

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

// Typed on a terminal, the empty line still ends the session, edited or not (in piped input it
// is skipped: ConsoleSessionTest).
TEST(TerminalInput, EmptyLineEndsTheSession) {
  if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals";
  for (const std::string term : {"dumb", "xterm"}) {
    FakeServer server(Session({"+1\r\n"}));
    TerminalSession terminal(server.Port(), term);
    const std::string prompt = term == "dumb" ? "> " : kEditorPrompt;
    terminal.ReadUntil(kPasswordPrompt);
    terminal.Type("\r");
    terminal.ReadUntil(std::string(kPasswordPrompt) + "\r\n" + prompt);
    terminal.Type("GET a\r");
    terminal.ReadUntil("+1\r\n" + prompt);
    terminal.Type("\r");
    terminal.ReadUntil(OnTerminal(std::string(kQuitOk)));
    terminal.Type("GET never\r");
    const int status = terminal.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << term << ' ' << status;
    EXPECT_EQ(server.WaitForClose(), "GET a\r\n" + std::string(kQuitQuit)) << term;
  }
}

// Ctrl-C while a command waits for its late reply abandons the command, not the console: its
// connection is closed (the server sees the close), the Interrupted line is written and the
// console prompts again; the next command finds no connection.
TEST(TerminalInput, CtrlCAbandonsTheWaitingCommand) {
  if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals";
  for (const std::string term : {"dumb", "xterm"}) {
    // A typed line as the terminal shows it once entered; the editor switches bracketed paste
    // on around its read.
    const auto entered = [&term](const std::string& typed) {
      return term == "dumb" ? "> " + typed + "\n"
                            : kEditorPrompt + typed + "\n" + std::string(kPasteOff);
    };
    const std::string prompt = term == "dumb" ? "> " : kEditorPrompt;
    // The server reads the line and answers nothing.
    FakeServer server({Step::Lines(1), Step::Bytes(1)});
    TerminalSession terminal(server.Port(), term);
    terminal.ReadUntil(kPasswordPrompt);
    terminal.Type("\r");
    terminal.ReadUntil(std::string(kPasswordPrompt) + "\r\n" + prompt);
    terminal.Type("GET slow\r");
    server.WaitForReceived(10);
    // The line as shown is read before ^C, which flushes the terminal's output not yet read.
    terminal.ReadUntil(OnTerminal(entered("GET slow")));
    terminal.Type("\x03");
    terminal.ReadUntil("Interrupted; the command may have run on the server\r\n" + prompt);
    EXPECT_EQ(server.WaitForClose(), "GET slow\r\n") << term;
    terminal.Type("GET a\r");
    terminal.ReadUntil("Error: Not connected to server\r\n" + prompt);
    terminal.Type("EXIT\r");
    const int status = terminal.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << term << ' ' << status;
    // The terminal echoes ^C where the reply would have begun.
    EXPECT_EQ(terminal.Shown(),
              OnTerminal(std::string(kBanner) + Connected("127.0.0.1", server.Port()) +
                         std::string(kPasswordPrompt) + "\n" + entered("GET slow") +
                         "^C\nError: Interrupted; the command may have run on the server\n" +
                         entered("GET a") + "Error: Not connected to server\n" + entered("EXIT") +
                         "Error while quitting: Not connected to server\n"
                         "Disconnected from server.\n"))
        << term;
    ExpectInitialSettings(terminal);
  }
}

// Types the lines on an edited terminal, each once the answer to the one before has shown, then
// ends the session with ^D; returns what the server received before the two QUIT lines.
std::string TypeSession(const std::vector<std::string>& args, const std::vector<std::string>& lines,
                        std::string* shown = nullptr) {
  std::vector<std::string> replies;
  for (std::size_t i = 1; i <= lines.size(); ++i)
    replies.push_back("+" + std::to_string(i) + "\r\n");
  FakeServer server(Session(replies));
  std::vector<std::string> all = {"--port", std::to_string(server.Port())};
  all.insert(all.end(), args.begin(), args.end());
  TerminalSession terminal(all, "xterm");
  terminal.ReadUntil(kPasswordPrompt);
  terminal.Type("\r");
  // A line about the history file may come before the first prompt.
  terminal.ReadUntil("\n" + kEditorPrompt,
                     terminal.ReadUntil(kPasswordPrompt).find(kPasswordPrompt));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    terminal.Type(lines[i]);
    terminal.ReadUntil("+" + std::to_string(i + 1) + "\r\n" + kEditorPrompt);
  }
  terminal.Type("\x04");
  const int status = terminal.Wait();
  EXPECT_TRUE(WIFEXITED(status)) << status;
  if (shown != nullptr) *shown = terminal.Shown();
  std::string wire = server.WaitForClose();
  const std::size_t quits = wire.rfind(kQuitQuit);
  if (quits != std::string::npos) wire.erase(quits);
  return wire;
}

// The history file is made with mode 0600, keeps the entries across runs and never an AUTH line.
TEST(HistoryFileOption, KeepsTheLinesAcrossRunsButNoAuth) {
  if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals";
  HistoryFolder folder;
  const std::string path = folder.File("history");
  EXPECT_EQ(
      TypeSession({"--history-file", path}, {"SET a 1\r", "AUTH walnut482\r", "auth \"wal nut\"\r",
                                             "\"AU\"th x\r", "GET a\r"}),
      "SET a 1\r\nAUTH walnut482\r\nAUTH \"wal nut\"\r\nAUTH x\r\nGET a\r\n");
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(FileText(path), "SET a 1\nGET a\n");
  // The second run starts with the lines of the first: Up Up gives the older one.
  EXPECT_EQ(TypeSession({"--history-file", path}, {"\x1b[A\x1b[A\r", "PING\r"}),
            "SET a 1\r\nPING\r\n");
  EXPECT_EQ(FileText(path), "SET a 1\nGET a\nSET a 1\nPING\n");
}

// A file that others may read is refused with an "Error: " line; it stays as it is, and the
// session goes on with its history in memory (exit status 1: a failure was reported).
TEST(HistoryFileOption, RefusesAFileOthersMayRead) {
  if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals";
  HistoryFolder folder;
  const std::string path = folder.File("shared");
  { std::ofstream(path) << "GET secret\n"; }
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  std::string shown;
  EXPECT_EQ(TypeSession({"--history-file", path}, {"SET a 1\r", "\x1b[A\r"}, &shown),
            "SET a 1\r\nSET a 1\r\n");
  EXPECT_NE(shown.find(std::string(kPasswordPrompt) + "\r\nError: History file " + path +
                       " may be read or written by other users (mode 0644); make it 0600 to use "
                       "it\r\n" +
                       kEditorPrompt),
            std::string::npos)
      << shown;
  EXPECT_EQ(FileText(path), "GET secret\n");
}

// The file keeps the newest History::kMaxLines entries; a hand-edited AUTH line is dropped.
TEST(HistoryFileOption, KeepsTheNewestEntriesOnly) {
  if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals";
  HistoryFolder folder;
  const std::string path = folder.File("long");
  std::string lines = "AUTH walnut482\n";
  std::string kept;
  for (std::size_t i = 0; i < cli::History::kMaxLines + 5; ++i) {
    const std::string line = "GET k" + std::to_string(i) + "\n";
    lines += line;
    if (i >= 6) kept += line;
  }
  {
    std::ofstream file(path);
    file << lines;
  }
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  EXPECT_EQ(TypeSession({"--history-file", path}, {"\x1b[A\r", "PING\r"}),
            "GET k" + std::to_string(cli::History::kMaxLines + 4) + "\r\nPING\r\n");
  EXPECT_EQ(FileText(path), kept + "PING\n");
}

}  // namespace
}  // namespace tarvish::testing
