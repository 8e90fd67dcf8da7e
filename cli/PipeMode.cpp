#include "PipeMode.h"

#include <unistd.h>

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <tarvish/Reply.h>
#include <tarvish/TarvishClient.h>
#include <tarvish/TextRules.h>
#include "PipeInput.h"
#include "ServerSession.h"

namespace tarvish::cli {
namespace {

struct Counts {
  std::int64_t sent = 0;
  std::int64_t replies = 0;
  std::int64_t errors = 0;

  void Add(const std::vector<Reply>& batch) noexcept {
    replies += static_cast<std::int64_t>(batch.size());
    for (const Reply& reply : batch) {
      if (reply.Kind() == ReplyKind::Error) ++errors;
    }
  }
};

// The commands the client sends at once instead of queueing them (see TarvishClient::Command):
// the queue goes before them, so that the replies keep the order of the input.
bool PassesTheQueueBy(std::string_view name) noexcept {
  return EqualsIgnoringAsciiCase(name, "PING") || EqualsIgnoringAsciiCase(name, "AUTH") ||
         EqualsIgnoringAsciiCase(name, "QUIT");
}

}  // namespace

bool RunPipeMode(const ConnectionSettings& settings, Output& output) {
  ServerSession session(settings);
  TarvishClient& client = session.Client();
  if (!session.LogInWithSettings(output)) return false;
  Counts counts;
  bool succeeded = true;
  try {
    client.SetBatchSize(settings.pipeWindow);
    client.SetPipelineMode(true);
    PipeInput input(STDIN_FILENO);
    std::vector<std::string> words;
    std::vector<std::string_view> views;
    while (input.Next(words)) {
      views.assign(words.begin(), words.end());
      ++counts.sent;
      if (PassesTheQueueBy(views.front())) {
        counts.Add(client.ProcessCommandQueueReplies());
        counts.Add({client.Command(views)});
        continue;
      }
      client.Command(views);
      // The command that filled the window sent it and took its replies.
      if (client.GetQueuedCommandCount() == 0) counts.Add(client.ProcessCommandQueueReplies());
    }
    counts.Add(client.ProcessCommandQueueReplies());
    client.SetPipelineMode(false);
  } catch (const std::exception& error) {
    output.WriteFailure(std::string("Error: ") + error.what());
    succeeded = false;
  }
  output.Stream() << "Sent " << counts.sent << " commands: " << counts.replies << " replies, "
                  << counts.errors << " errors.\n";
  output.Check();
  try {
    if (client.IsConnected()) client.ExecuteCommand("QUIT");
  } catch (const std::exception& error) {
    output.WriteFailure(std::string("Error while quitting: ") + error.what());
    succeeded = false;
  }
  return succeeded && counts.errors == 0;
}

}  // namespace tarvish::cli
