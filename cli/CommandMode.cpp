#include "CommandMode.h"

#include <unistd.h>

#include <exception>
#include <span>
#include <string>
#include <vector>

#include <tarvish/TarvishClient.h>
#include "DisposeOnExit.h"
#include "ResponseDisplay.h"
#include "SplitCommandLine.h"
#include "VisibleControls.h"

namespace tarvish::cli {

bool RunCommandMode(const ConnectionSettings& settings, Output& output) {
  TarvishClient client(settings.host, settings.port, settings.timeout);
  client.SetCommandTimeout(settings.timeout);
  const DisposeOnExit disposeOnExit(client);
  if (!settings.password.empty() && !client.Authenticate(settings.password)) {
    output.WriteFailure("Authentication failed. Disconnecting.");
    return false;
  }
  const Controls controls = ControlsFor(STDOUT_FILENO);
  bool succeeded = true;
  for (const std::string& line : settings.commands) {
    try {
      const std::vector<std::string> words = SplitCommandLine(line);
      if (words.empty()) continue;
      const std::string response =
          client.ExecuteCommand(words.front(), std::span<const std::string>(words).subspan(1));
      FormatAndPrintResponse(response, output.Stream(), controls);
      // A script must be able to tell that the server refused a command.
      if (response.starts_with('-')) succeeded = false;
    } catch (const std::exception& error) {
      output.WriteFailure(std::string("Error: ") + error.what());
      succeeded = false;
    }
    output.Check();
  }
  try {
    client.ExecuteCommand("QUIT");
  } catch (const std::exception& error) {
    output.WriteFailure(std::string("Error while quitting: ") + error.what());
    succeeded = false;
  }
  // disposeOnExit sends QUIT once more while the connection still counts as connected.
  return succeeded;
}

}  // namespace tarvish::cli
