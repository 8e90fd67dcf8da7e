#include "CommandMode.h"

#include <unistd.h>

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tarvish/TarvishClient.h>
#include "CommandLine.h"
#include "LineReader.h"
#include "LoopWords.h"
#include "RawDisplay.h"
#include "ResponseDisplay.h"
#include "ServerSession.h"
#include "SplitCommandLine.h"
#include "Usage.h"
#include "VisibleControls.h"

namespace tarvish::cli {
namespace {

class CommandRunner {
 public:
  CommandRunner(TarvishClient& client, Output& output, bool raw)
      : client_(client), output_(output), controls_(output.SessionControls()), raw_(raw) {}

  // Sends one command line and shows its reply; a failure is shown and the next line runs.
  void Run(std::string_view line) {
    try {
      // A script must be able to tell that the server refused a command.
      if (raw_) {
        // The values byte for byte: the words go out as typed and the reply comes back as a
        // tree.
        const std::vector<std::string> words = SplitCommandLine(line);
        if (!words.empty()) {
          const std::vector<std::string_view> views(words.begin(), words.end());
          if (!PrintRawValues(client_.Command(views), output_, controls_)) succeeded_ = false;
        }
      } else if (const std::optional<std::string> response = SendCommandLine(client_, line)) {
        FormatAndPrintResponse(*response, output_.Stream(), controls_);
        if (response->starts_with('-')) succeeded_ = false;
      }
    } catch (const std::exception& error) {
      output_.WriteFailure(std::string("Error: ") + error.what());
      succeeded_ = false;
    }
    output_.Check();
  }

  // The lines of standard input, up to its end or EXIT.
  void RunStandardInput(LineReader& input) {
    while (const std::optional<std::string> line = input.ReadLine()) {
      switch (LoopWordOf(*line)) {
        case LoopWord::Exit:
          return;
        case LoopWord::Help:
          PrintBasicCommands(output_.Stream());
          output_.Check();
          break;
        case LoopWord::Clear:
          break;
        case LoopWord::None:
          Run(*line);
          break;
      }
    }
  }

  bool Succeeded() const noexcept { return succeeded_; }
  void Fail() noexcept { succeeded_ = false; }

 private:
  TarvishClient& client_;
  Output& output_;
  Controls controls_;
  bool raw_;
  bool succeeded_ = true;
};

}  // namespace

bool RunCommandMode(const ConnectionSettings& settings, Output& output) {
  ServerSession session(settings);
  TarvishClient& client = session.Client();
  if (!session.LogInWithSettings(output)) return false;
  LineReader input(STDIN_FILENO);
  CommandRunner runner(client, output, settings.raw);
  for (const std::string& line : settings.commands) {
    if (line == kCommandsFromStandardInput) {
      runner.RunStandardInput(input);
    } else {
      runner.Run(line);
    }
  }
  try {
    client.ExecuteCommand("QUIT");
  } catch (const std::exception& error) {
    output.WriteFailure(std::string("Error while quitting: ") + error.what());
    runner.Fail();
  }
  // The session sends QUIT once more while the connection still counts as connected.
  return runner.Succeeded();
}

}  // namespace tarvish::cli
