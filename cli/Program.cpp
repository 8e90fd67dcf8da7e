#include "Program.h"

#include <csignal>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <tarvish/TarvishClient.h>
#include <tarvish/TextRules.h>
#include "CommandMode.h"
#include "Console.h"
#include "ConsoleOptions.h"
#include "DisposeOnExit.h"
#include "Output.h"
#include "ResponseDisplay.h"
#include "SplitCommandLine.h"
#include "Usage.h"

namespace tarvish::cli {
namespace {

constexpr std::string_view kPasswordPrompt =
    "Enter password (leave empty if no password required): ";
constexpr std::string_view kCommandPrompt = "> ";

// The loop's words are matched as the whole line, ignoring ASCII case only.
bool IsLoopWord(std::string_view line, std::string_view word) noexcept {
  return EqualsIgnoringAsciiCase(line, word);
}

// Sends one typed line and shows the reply; a failure is shown and the loop goes on.
void RunCommandLine(TarvishClient& client, Console& console, std::string_view line) {
  try {
    const std::vector<std::string> words = SplitCommandLine(line);
    if (words.empty()) return;
    const std::string response =
        client.ExecuteCommand(words.front(), std::span<const std::string>(words).subspan(1));
    FormatAndPrintResponse(response, console.Out().Stream(), console.ReplyControls());
  } catch (const std::exception& error) {
    console.WriteFailure(std::string("Error: ") + error.what());
  }
  // Lost output is no failure of the command: it ends the session.
  console.Out().Check();
}

void RunLoop(TarvishClient& client, Console& console) {
  while (true) {
    const std::string line = console.ReadLine(kCommandPrompt);
    if (line.empty() || IsLoopWord(line, "EXIT")) return;
    if (IsLoopWord(line, "HELP")) {
      PrintBasicCommands(console.Out().Stream());
    } else if (IsLoopWord(line, "CLS") || IsLoopWord(line, "CLEAR")) {
      console.ClearScreen();
    } else {
      RunCommandLine(client, console, line);
    }
  }
}

// Overwrites the password values in the process's own argument vector, which is what the
// process list shows. argv[0] is the program name, so argument i is argv[i + 1].
void WipePasswords(char** argv, const std::vector<std::size_t>& positions) noexcept {
  if (argv == nullptr) return;
  for (const std::size_t position : positions) {
    for (char* c = argv[position + 1]; *c != '\0'; ++c) *c = '\0';
  }
}

// Main with the argument vector to wipe the passwords from (nullptr: none).
int Run(std::span<const std::string_view> args, char** argv) {
  const std::optional<ConnectionSettings> settings = ScanOptions(args);
  // The settings hold their own copies; the argument vector may be changed now.
  if (settings) WipePasswords(argv, settings->passwordArguments);
  const bool commandMode = settings && !settings->commands.empty();
  Output output(std::cout, std::cerr, /*failuresApart=*/commandMode);
  if (!commandMode) PrintBanner(output.Stream());
  bool succeeded = true;
  if (!settings) {
    PrintClientHelp(output.Stream());
  } else {
    try {
      succeeded = commandMode
                      ? RunCommandMode(*settings, output)
                      : RunInteractiveClientAsync(settings->host, settings->port,
                                                  settings->password, output, settings->timeout);
    } catch (const std::exception& error) {
      output.WriteFinalFailure(std::string("Error: ") + error.what());
      succeeded = false;
    } catch (...) {
      output.WriteFinalFailure("Error: unknown error");
      succeeded = false;
    }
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
  // Without this, a reader of standard output that goes away (| head) would kill the program
  // before it could send QUIT; the failed write ends the session in order instead.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return Run(args, argc > 0 ? argv : nullptr);
}

bool RunInteractiveClientAsync(std::string_view host, std::int32_t port, std::string_view password,
                               Output& output, std::chrono::milliseconds timeout) {
  TarvishClient client(host, port, timeout);
  client.SetCommandTimeout(timeout);
  const DisposeOnExit disposeOnExit(client);
  Console console(output);
  console.WriteLine("Connecting to server at " + std::string(host) + ":" + FormatInt32(port) +
                    "...");
  console.WriteLine("Connected to server!");

  std::string typedPassword;
  if (password.empty()) {
    typedPassword = console.ReadHiddenLine(kPasswordPrompt);
    password = typedPassword;
  }
  if (!password.empty() && !client.Authenticate(password)) {
    console.WriteFailure("Authentication failed. Disconnecting.");
    return false;
  }

  RunLoop(client, console);

  std::string closing;
  bool quitFailed = false;
  try {
    closing = Shown(WithoutLineEnds(client.ExecuteCommand("QUIT")), console.ReplyControls());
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
  // disposeOnExit sends QUIT once more while the connection still counts as connected.
  return !output.Failed();
}

}  // namespace tarvish::cli
