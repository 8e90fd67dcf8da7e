// The console's interactive loop as a process against the scripted fake server: the loop words,
// the lines sent and the replies shown, line ends of the input, the closing QUIT and the
// failures of a session.

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include <tarvish/TarvishClient.h>

#include "CaseName.h"
#include "ConsoleProcess.h"
#include "ConsoleTexts.h"
#include "FakeServer.h"

namespace tarvish::testing {
namespace {

using tarvish::testing::PrintTo;

using namespace console;

struct LoopCase {
  const char* name;
  std::string input;                 // after the empty answer to the password prompt
  std::vector<std::string> replies;  // the fake server's answers, one per line sent
  std::string output;                // from the first command prompt to the closing QUIT
  std::string wire;                  // before the two QUIT lines
};

class InteractiveLoopTest : public ::testing::TestWithParam<LoopCase> {};

TEST_P(InteractiveLoopTest, ShowsAndSendsExactly) {
  const LoopCase& c = GetParam();
  FakeServer server(Session(c.replies));
  const ConsoleRun run = RunConsole({"--port", std::to_string(server.Port())}, "\n" + c.input);
  EXPECT_EQ(run.output, std::string(kBanner) + Connected("127.0.0.1", server.Port()) +
                            std::string(kPasswordPrompt) + c.output + std::string(kQuitOk));
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(server.WaitForClose(), c.wire + std::string(kQuitQuit));
}

const std::string kReferenceText(kReference);

INSTANTIATE_TEST_SUITE_P(
    LoopWords, InteractiveLoopTest,
    ::testing::Values(LoopCase{"ExitUpperCase", "EXIT\nGET never\n", {}, "> ", ""},
                      LoopCase{"ExitLowerCase", "exit\nGET never\n", {}, "> ", ""},
                      LoopCase{"ExitMixedCase", "eXiT\nGET never\n", {}, "> ", ""},
                      // Piped in, a blank line is skipped: it cannot drop the rest of a script.
                      LoopCase{"EmptyLineIsSkipped",
                               "\nGET a\n\n\nEXIT\nGET never\n",
                               {"+1\r\n"},
                               "> > +1\n> > > ",
                               "GET a\r\n"},
                      LoopCase{"EndOfInputEndsTheLoop", "", {}, "> ", ""},
                      LoopCase{"LineOfBlanksSendsNothing", "   \nEXIT\n", {}, "> > ", ""},
                      LoopCase{"HelpInAnyCase",
                               "HELP\nhelp\nExit\n",
                               {},
                               "> " + kReferenceText + "> " + kReferenceText + "> ",
                               ""},
                      LoopCase{"ClsAndClearWriteNothingIntoAPipe",
                               "CLS\nclear\nCLEAR\ncls\nEXIT\n",
                               {},
                               "> > > > > ",
                               ""},
                      // A loop word is only ever the whole line; anything else goes to the server.
                      LoopCase{"LeadingBlankSendsExit",
                               " exit\nEXIT\n",
                               {"-ERR unknown command 'EXIT'\r\n"},
                               "> -ERR unknown command 'EXIT'\n> ",
                               "EXIT\r\n"},
                      LoopCase{"TrailingBlankSendsExit",
                               "exit \n",
                               {"-ERR unknown command 'EXIT'\r\n"},
                               "> -ERR unknown command 'EXIT'\n> ",
                               "EXIT\r\n"},
                      LoopCase{"HelpEmailGoesToTheServer",
                               "help email\n",
                               {"+email examples\r\n"},
                               "> +email examples\n> ",
                               "HELP email\r\n"},
                      LoopCase{"ExitWithTextAfterItGoesToTheServer",
                               "EXIT now\n",
                               {"-ERR unknown\r\n"},
                               "> -ERR unknown\n> ",
                               "EXIT now\r\n"}),
    tarvish::testing::CaseName());

INSTANTIATE_TEST_SUITE_P(
    LinesSent, InteractiveLoopTest,
    ::testing::Values(
        LoopCase{"CommandNameUpperCasedArgumentsNot",
                 "set Key Value\n",
                 {"+OK\r\n"},
                 "> +OK\n> ",
                 "SET Key Value\r\n"},
        LoopCase{"QuotedValueReachesTheServerAsTyped",
                 "HSET email:1 subject \"Hello World\"\n",
                 {":1\r\n"},
                 "> :1\n> ",
                 "HSET email:1 subject \"Hello World\"\r\n"},
        // The mend of the splitter: the empty quoted value is a word and goes out as "".
        LoopCase{
            "EmptyQuotedValueIsSent", "SET k \"\"\n", {"+OK\r\n"}, "> +OK\n> ", "SET k \"\"\r\n"},
        // A quote left open with nothing after it makes no word: k is not emptied.
        LoopCase{"OpenQuoteAtTheEndSendsNoWord",
                 "SET k \"\n",
                 {"-ERR wrong number of arguments\r\n"},
                 "> -ERR wrong number of arguments\n> ",
                 "SET k\r\n"},
        LoopCase{"RunsOfBlanksCollapse", "  GET    k  \n", {"+v\r\n"}, "> +v\n> ", "GET k\r\n"},
        LoopCase{"QuotesMidWordJoin",
                 "SET k ab\"c d\"e\n",
                 {"+OK\r\n"},
                 "> +OK\n> ",
                 "SET k \"abc de\"\r\n"}),
    tarvish::testing::CaseName());

INSTANTIATE_TEST_SUITE_P(
    RepliesShown, InteractiveLoopTest,
    ::testing::Values(
        LoopCase{"ArrayAsNumberedLines",
                 "LRANGE l 0 -1\n",
                 {"*3\r\n+a\r\n:7\r\n*1\r\n+b\r\n"},
                 "> 1) a\n2) :7\n4) b\n> ",
                 "LRANGE l 0 -1\r\n"},
        LoopCase{
            "BulkAsOneBlock", "GET k\n", {"$5\r\nhello\r\n"}, "> $5\r\nhello\n> ", "GET k\r\n"},
        LoopCase{
            "EmptyArray", "LRANGE none 0 -1\n", {"*0\r\n"}, "> *0\n> ", "LRANGE none 0 -1\r\n"},
        // Into a pipe the bytes go out as the server sent them; a terminal is shown them as
        // text (ConsoleEditorTest).
        LoopCase{"ControlCharactersUnchangedIntoAPipe",
                 "GET k\nLRANGE l 0 -1\n",
                 {"$27\r\n\x1b[H\x1b[2JFAKE-PROMPT> \x07\x08\x7f\xC2\x9B"
                  "2J\r\n",
                  "*1\r\n+\x1b]0;title\x07\r\n"},
                 "> $27\r\n\x1b[H\x1b[2JFAKE-PROMPT> \x07\x08\x7f\xC2\x9B"
                 "2J\n> 1) \x1b]0;title\x07\n> ",
                 "GET k\r\nLRANGE l 0 -1\r\n"},
        LoopCase{"ReorderingAndHidingCharactersUnchangedIntoAPipe",
                 "GET k\n",
                 {"+\u202eabc\u2066\u200b\ufeff\u2028\U000e0001\u200d\r\n"},
                 "> +\u202eabc\u2066\u200b\ufeff\u2028\U000e0001\u200d\n> ",
                 "GET k\r\n"}),
    tarvish::testing::CaseName());

INSTANTIATE_TEST_SUITE_P(
    InputLineEnds, InteractiveLoopTest,
    ::testing::Values(LoopCase{"CrLf",
                               "GET a\r\nGET b\r\nEXIT\r\nGET never\r\n",
                               {"+1\r\n", "+2\r\n"},
                               "> +1\n> +2\n> ",
                               "GET a\r\nGET b\r\n"},
                      LoopCase{"LoneCr",
                               "GET a\rGET b\rEXIT\rGET never\r",
                               {"+1\r\n", "+2\r\n"},
                               "> +1\n> +2\n> ",
                               "GET a\r\nGET b\r\n"},
                      LoopCase{"Mixed",
                               "GET a\rGET b\nGET c\r\nexit\r",
                               {"+1\r\n", "+2\r\n", "+3\r\n"},
                               "> +1\n> +2\n> +3\n> ",
                               "GET a\r\nGET b\r\nGET c\r\n"},
                      LoopCase{"LastLineWithoutEnd", "GET a", {"+1\r\n"}, "> +1\n> ", "GET a\r\n"}),
    tarvish::testing::CaseName());

// Without an LF after the CR the console must not wait for one: the command goes out while the
// input stays open. The LF that then arrives belongs to that line and is no empty line.
TEST(ConsoleInput, LoneCrSendsAtOnceAndTheLaterLfIsNoEmptyLine) {
  FakeServer server(Session({"+1\r\n", "+2\r\n"}));
  ConsoleProcess console({"--port", std::to_string(server.Port())});
  console.Write("\rGET a\r");
  console.ReadUntil("> +1\n");
  console.Write("\nGET b\rEXIT\r");
  EXPECT_EQ(console.Finish(), std::string(kBanner) + Connected("127.0.0.1", server.Port()) +
                                  std::string(kPasswordPrompt) + "> +1\n> +2\n> " +
                                  std::string(kQuitOk));
  EXPECT_EQ(server.WaitForClose(), "GET a\r\nGET b\r\nQUIT\r\nQUIT\r\n");
}

struct QuitCase {
  const char* name;
  std::string quitReply;
  std::string shown;
};

class ClosingQuitTest : public ::testing::TestWithParam<QuitCase> {};

// The answer to the closing QUIT is one line, whatever line ends it had; the QUIT of disposing
// of the client follows it on the wire and its answer is not shown.
TEST_P(ClosingQuitTest, ShowsTheAnswerWithoutItsLineEnds) {
  FakeServer server({Step::Lines(1), Step::Send(GetParam().quitReply), Step::Lines(1),
                     Step::Send("-ERR not shown\r\n")});
  const ConsoleRun run = RunConsole({"--port", std::to_string(server.Port())}, "\nEXIT\n");
  EXPECT_EQ(run.output, std::string(kBanner) + Connected("127.0.0.1", server.Port()) +
                            std::string(kPasswordPrompt) + "> " + GetParam().shown +
                            "Disconnected from server.\n");
  EXPECT_EQ(server.WaitForClose(), "QUIT\r\nQUIT\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClosingQuitTest,
    ::testing::Values(QuitCase{"Ok", "+OK\r\n", "+OK\n"},
                      QuitCase{"EveryCrAndLfAtTheEnd", "+OK\n\r\r\n", "+OK\n"},
                      QuitCase{"InnerLineEndsAndBlanksStay", "-ERR a\n\rb \r\n", "-ERR a\n\rb \n"},
                      QuitCase{"NotTrimmedAsAReply", "*1\r\n+x\r\n", "*1\r\n+x\n"}),
    tarvish::testing::CaseName());

// The server closes the connection instead of answering the second command: that command
// shows the close, every later one and the closing QUIT find the client not connected, and the
// console goes on to its orderly end with status 1.
TEST(ConsoleFailures, ServerDiesMidSession) {
  FakeServer server({Step::Lines(1), Step::Send("+OK\r\n"), Step::Lines(1), Step::Close()});
  const ConsoleRun run = RunConsole({"--port", std::to_string(server.Port())},
                                    "\nSET a 1\nGET a\nGET b\nGET c\nGET d\nHELP\nEXIT\n");
  EXPECT_EQ(run.output, std::string(kBanner) + Connected("127.0.0.1", server.Port()) +
                            std::string(kPasswordPrompt) +
                            "> +OK\n> Error: Server closed the connection before replying: " +
                            SystemMessage(ECONNRESET) +
                            "\n> Error: Not connected to server\n> Error: Not connected to server"
                            "\n> Error: Not connected to server\n> " +
                            kReferenceText +
                            "> Error while quitting: Not connected to server\n"
                            "Disconnected from server.\n");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(server.WaitForClose(), "SET a 1\r\nGET a\r\n");
}

// An error of the command handler is shown and the loop goes on with the next line.
TEST(ConsoleFailures, RefusedCommandIsShownAndTheLoopGoesOn) {
  std::string refusal;
  try {
    FakeServer probe({});
    TarvishClient client("127.0.0.1", probe.Port());
    client.ExecuteCommand("", std::span<const std::string_view>{});
  } catch (const std::invalid_argument& error) {
    refusal = error.what();
  }
  ASSERT_FALSE(refusal.empty());
  FakeServer server(Session({"+v\r\n"}));
  const ConsoleRun run =
      RunConsole({"--port", std::to_string(server.Port())}, "\n\"\"\nGET k\nEXIT\n");
  EXPECT_EQ(run.output, std::string(kBanner) + Connected("127.0.0.1", server.Port()) +
                            std::string(kPasswordPrompt) + "> Error: " + refusal + "\n> +v\n> " +
                            std::string(kQuitOk));
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(server.WaitForClose(), "GET k\r\nQUIT\r\nQUIT\r\n");
}

}  // namespace
}  // namespace tarvish::testing
