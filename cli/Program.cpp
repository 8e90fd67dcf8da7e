#include "Program.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <tarvish/TarvishClient.h>
#include <tarvish/TextRules.h>
#include "CommandInterrupt.h"
#include "CommandLine.h"
#include "CommandMode.h"
#include "Console.h"
#include "ConsoleOptions.h"
#include "LoopWords.h"
#include "Output.h"
#include "PipeMode.h"
#include "ResponseDisplay.h"
#include "ScanMode.h"
#include "ServerSession.h"
#include "StandardDescriptors.h"
#include "Usage.h"
#include "VisibleControls.h"

namespace tarvish::cli {
namespace {

constexpr std::string_view kPasswordPrompt =
    "Enter password (leave empty if no password required): ";
constexpr std::string_view kCommandPrompt = "> ";
constexpr const char* kPasswordVariable = "TARVISH_PASSWORD";

// Where the server is, as the connection lines show it: host:port, or the Unix socket's path.
std::string ServerPlace(const ConnectionSettings& settings) {
  if (!settings.server.unixPath.empty()) return settings.server.unixPath;
  return settings.server.host + ":" + FormatInt32(settings.server.port);
}

// With --reconnect, a broken connection is made again before a line is sent. False when the
// line must not be sent: reconnecting failed, which is reported.
bool ReadyToSend(ServerSession& session, Console& console, const ConnectionSettings& settings,
                 std::string_view password) {
  if (!settings.reconnect || session.Client().IsConnected()) return true;
  std::string failure;
  try {
    // A person at a terminal can give up a reconnect that waits, as any other wait.
    if (session.Reconnect(password, console.InputIsTerminal())) {
      console.WriteLine("Reconnected to server at " + ServerPlace(settings) + ".");
      return true;
    }
    failure = "authentication failed";
  } catch (const InterruptedError&) {
    // The terminal echoed ^C where the next output would have begun.
    if (::isatty(STDOUT_FILENO) == 1) console.WriteLine("");
    failure = "interrupted";
  } catch (const std::exception& error) {
    failure = error.what();
  }
  console.WriteFailure("Error: Could not reconnect: " + failure);
  return false;
}

// Sends one typed line and shows the reply; a failure is shown and the loop goes on. When a
// person types the lines on a terminal, Ctrl-C while the command waits abandons the command
// (its connection is closed, since its reply would be out of step) instead of the console.
void RunCommandLine(TarvishClient& client, Console& console, std::string_view line) {
  try {
    std::optional<CommandInterrupt> interrupt;
    if (console.InputIsTerminal()) interrupt.emplace(client);
    if (const std::optional<std::string> response = SendCommandLine(client, line)) {
      interrupt.reset();
      FormatAndPrintResponse(*response, console.Out().Stream(), console.ReplyControls());
    }
  } catch (const InterruptedError&) {
    // The terminal echoed ^C where the reply would have begun.
    if (::isatty(STDOUT_FILENO) == 1) console.WriteLine("");
    console.WriteFailure("Error: Interrupted; the command may have run on the server");
  } catch (const std::exception& error) {
    console.WriteFailure(std::string("Error: ") + error.what());
  }
  // Lost output is no failure of the command: it ends the session.
  console.Out().Check();
}

void RunLoop(ServerSession& session, Console& console, const ConnectionSettings& settings,
             std::string_view password) {
  while (true) {
    const std::optional<std::string> line = console.ReadLine(kCommandPrompt);
    if (!line) return;
    if (line->empty()) {
      // Typed on a terminal, the empty line ends the session; in piped input it is skipped,
      // so that a blank line cannot silently drop the rest of a script.
      if (console.InputIsTerminal()) return;
      continue;
    }
    switch (LoopWordOf(*line)) {
      case LoopWord::Exit:
        return;
      case LoopWord::Help:
        PrintBasicCommands(console.Out().Stream());
        break;
      case LoopWord::Clear:
        console.ClearScreen();
        break;
      case LoopWord::None:
        if (ReadyToSend(session, console, settings, password)) {
          RunCommandLine(session.Client(), console, *line);
        }
        break;
    }
  }
}

// Overwrites the password values in the process's own argument vector, which is what the
// process list shows. argv[0] is the program name, so argument i is argv[i + 1].
void WipePasswords(char** argv, const std::vector<PasswordPlace>& places) noexcept {
  if (argv == nullptr) return;
  for (const PasswordPlace& place : places) {
    for (char* c = argv[place.argument + 1] + place.offset; *c != '\0'; ++c) *c = '\0';
  }
}

// Without --password, a password set in the environment is taken: scripts pass it so, since a
// value on the command line can be read by other users until it is wiped.
void TakePasswordFromEnvironment(ConnectionSettings& settings) {
  if (!settings.passwordArguments.empty()) return;
  const char* const password = std::getenv(kPasswordVariable);
  if (password != nullptr) settings.server.password = password;
}

// Runs the scanned settings; returns false when a failure was reported.
bool RunSettings(const ConnectionSettings& settings, Output& output) {
  try {
    if (settings.scan) return RunScanMode(settings, output);
    if (settings.pipe) return RunPipeMode(settings, output);
    return settings.commandMode ? RunCommandMode(settings, output)
                                : RunInteractiveClientAsync(settings, output);
  } catch (const std::exception& error) {
    output.WriteFinalFailure(std::string("Error: ") + error.what());
  } catch (...) {
    output.WriteFinalFailure("Error: unknown error");
  }
  return false;
}

// Main with the argument vector to wipe the passwords from (nullptr: none).
int Run(std::span<const std::string_view> args, char** argv) {
  ScannedOptions scan = ScanOptions(args);
  // The settings hold their own copies; the argument vector may be changed now.
  WipePasswords(argv, scan.settings.passwordArguments);
  const bool help = scan.outcome == ScannedOptions::Outcome::Help;
  const bool version = scan.outcome == ScannedOptions::Outcome::Version;
  const bool commandMode = scan.settings.commandMode && !help;
  // Each stream shows control characters visibly when it is a terminal itself.
  Output output(std::cout, std::cerr, /*failuresApart=*/commandMode, ControlsFor(STDOUT_FILENO),
                ControlsFor(STDERR_FILENO));
  if (!commandMode && !version) PrintBanner(output.Stream());
  bool succeeded = true;
  switch (scan.outcome) {
    case ScannedOptions::Outcome::Help:
      PrintClientHelp(output.Stream());
      break;
    case ScannedOptions::Outcome::Version:
      PrintVersion(output.Stream());
      break;
    case ScannedOptions::Outcome::Invalid:
      // Where failures go: standard error in command mode, after what came before.
      output.WriteFinalFailure("Error: " + scan.error);
      PrintClientHelp(output.FailureStream());
      succeeded = false;
      break;
    case ScannedOptions::Outcome::Run:
      TakePasswordFromEnvironment(scan.settings);
      succeeded = RunSettings(scan.settings, output);
      break;
  }
  try {
    output.Flush();
  } catch (const std::exception& error) {
    if (succeeded) output.WriteFinalFailure(std::string("Error: ") + error.what());
    succeeded = false;
  }
  return succeeded ? 0 : 1;
}

}  // namespace

int Main(std::span<const std::string_view> args) {
  return Run(args, nullptr);
}

int Main(int argc, char** argv) {
  HoldClosedStandardDescriptors();
  // Without this, a reader of standard output that goes away (| head) would kill the program
  // before it could send QUIT; the failed write ends the session in order instead.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return Run(args, argc > 0 ? argv : nullptr);
}

bool RunInteractiveClientAsync(const ConnectionSettings& settings, Output& output) {
  ServerSession session(settings);
  Console console(output);
  console.WriteLine("Connecting to server at " + ServerPlace(settings) + "...");
  console.WriteLine("Connected to server!");

  std::string password = settings.server.password;
  if (password.empty()) password = console.ReadHiddenLine(kPasswordPrompt);
  if (!password.empty() && !session.Authenticate(password, output)) return false;
  session.SetUpSession();

  if (!settings.historyFile.empty()) console.KeepHistoryIn(settings.historyFile);
  RunLoop(session, console, settings, password);

  // The closing QUIT goes to the connection as it is: it never reconnects.
  std::string closing;
  bool quitFailed = false;
  try {
    closing =
        Shown(WithoutLineEnds(session.Client().ExecuteCommand("QUIT")), console.ReplyControls());
  } catch (const std::exception& error) {
    closing = std::string("Error while quitting: ") + error.what();
    quitFailed = true;
  }
  if (quitFailed) {
    console.WriteFailure(closing);
  } else {
    console.WriteLine(closing);
  }
  console.WriteLine("Disconnected from server.");
  // The session sends QUIT once more while the connection still counts as connected.
  return !output.Failed();
}

}  // namespace tarvish::cli
