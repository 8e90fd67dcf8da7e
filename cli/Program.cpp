#include "Program.h"

#include <exception>
#include <string>
#include <vector>

#include <tarvish/TarvishClient.h>
#include <tarvish/TextRules.h>

#include "Console.h"
#include "Options.h"

namespace tarvish::cli {
namespace {

constexpr std::string_view kPasswordPrompt =
    "Enter password (leave empty if no password required): ";
constexpr std::string_view kCommandPrompt = "> ";

char AsciiUpper(char c) noexcept {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// The loop's words are matched as the whole line, ignoring ASCII case only.
bool IsLoopWord(std::string_view line, std::string_view word) noexcept {
  if (line.size() != word.size()) return false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (AsciiUpper(line[i]) != word[i]) return false;
  }
  return true;
}

std::string_view WithoutTrailingLineEnds(std::string_view text) noexcept {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

// Disposes of the client on every way out of the interactive part.
class DisposeOnExit {
 public:
  explicit DisposeOnExit(TarvishClient& client) noexcept : client_(client) {}
  ~DisposeOnExit() { client_.Dispose(); }
  DisposeOnExit(const DisposeOnExit&) = delete;
  DisposeOnExit& operator=(const DisposeOnExit&) = delete;

 private:
  TarvishClient& client_;
};

// Sends one typed line and shows the reply; a failure is shown and the loop goes on.
void RunCommandLine(TarvishClient& client, Console& console, std::string_view line) {
  try {
    const std::vector<std::string> words = Program::SplitCommandLine(line);
    if (words.empty()) return;
    const std::string response =
        client.ExecuteCommand(words.front(), std::span<const std::string>(words).subspan(1));
    Program::FormatAndPrintResponse(response);
  } catch (const std::exception& error) {
    console.WriteLine(std::string("Error: ") + error.what());
  }
}

void RunLoop(TarvishClient& client, Console& console) {
  while (true) {
    const std::string line = console.ReadLine(kCommandPrompt);
    if (line.empty() || IsLoopWord(line, "EXIT")) return;
    if (IsLoopWord(line, "HELP")) {
      Program::PrintBasicCommands();
    } else if (IsLoopWord(line, "CLS") || IsLoopWord(line, "CLEAR")) {
      console.ClearScreen();
    } else {
      RunCommandLine(client, console, line);
    }
  }
}

}  // namespace

void Program::Main(std::span<const std::string_view> args) {
  PrintBanner(std::cout);
  const std::optional<ConnectionSettings> settings = ScanOptions(args);
  if (!settings) {
    PrintClientHelp();
  } else {
    try {
      RunInteractiveClientAsync(settings->host, settings->port, settings->password);
    } catch (const std::exception& error) {
      std::cout << "Error: " << error.what() << '\n';
    } catch (...) {
      std::cout << "Error: unknown error\n";
    }
  }
  std::cout.flush();
}

void Program::Main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  Main(args);
}

void Program::RunInteractiveClientAsync(std::string_view host, std::int32_t port,
                                        std::string_view password) {
  TarvishClient client(host, port);
  const DisposeOnExit disposeOnExit(client);
  Console console;
  console.WriteLine("Connecting to server at " + std::string(host) + ":" + FormatInt32(port) +
                    "...");
  console.WriteLine("Connected to server!");

  std::string typedPassword;
  if (password.empty()) {
    typedPassword = console.ReadHiddenLine(kPasswordPrompt);
    password = typedPassword;
  }
  if (!password.empty() && !client.Authenticate(password)) {
    console.WriteLine("Authentication failed. Disconnecting.");
    return;
  }

  RunLoop(client, console);

  try {
    console.WriteLine(WithoutTrailingLineEnds(client.ExecuteCommand("QUIT")));
  } catch (const std::exception& error) {
    console.WriteLine(std::string("Error while quitting: ") + error.what());
  }
  console.WriteLine("Disconnected from server.");
  // disposeOnExit sends QUIT once more while the connection still counts as connected.
}

}  // namespace tarvish::cli
