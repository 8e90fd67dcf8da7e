/*
 * Turns one typed line into one client call; the split words stay owned here while a span over
 * them is passed on.
 */
#include "CommandLine.h"

#include <span>
#include <vector>

#include "SplitCommandLine.h"

namespace tarvish::cli {

std::optional<std::string> SendCommandLine(TarvishClient& client, std::string_view line) {
  const std::vector<std::string> words = SplitCommandLine(line);
  if (words.empty()) return std::nullopt;
  return client.ExecuteCommand(words.front(), std::span<const std::string>(words).subspan(1));
}

}  // namespace tarvish::cli
