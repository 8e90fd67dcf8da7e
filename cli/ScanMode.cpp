#include "ScanMode.h"

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <tarvish/Reply.h>
#include <tarvish/TarvishClient.h>
#include "ServerSession.h"
#include "VisibleControls.h"

namespace tarvish::cli {
namespace {

bool IsString(const Reply& reply) noexcept {
  return reply.Kind() == ReplyKind::Bulk || reply.Kind() == ReplyKind::Status;
}

// A cursor is decimal digits; the walk ends at "0".
bool IsCursor(std::string_view text) noexcept {
  if (text.empty() || text.size() > 20) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Whether the reply is one step of a walk: a cursor and the keys.
bool IsScanStep(const Reply& reply) {
  if (reply.Kind() != ReplyKind::Array || reply.Elements().size() != 2) return false;
  const Reply& cursor = reply.Elements()[0];
  const Reply& keys = reply.Elements()[1];
  if (!IsString(cursor) || !IsCursor(cursor.Bytes()) || keys.Kind() != ReplyKind::Array) {
    return false;
  }
  for (const Reply& key : keys.Elements()) {
    if (!IsString(key)) return false;
  }
  return true;
}

}  // namespace

bool RunScanMode(const ConnectionSettings& settings, Output& output) {
  ServerSession session(settings);
  TarvishClient& client = session.Client();
  if (!session.LogInWithSettings(output)) return false;
  const std::string count = std::to_string(settings.scanCount);
  const Controls controls = output.SessionControls();
  std::string cursor = "0";
  bool succeeded = true;
  try {
    do {
      std::vector<std::string_view> words{"SCAN", cursor};
      if (!settings.scanPattern.empty()) words.insert(words.end(), {"MATCH", settings.scanPattern});
      if (settings.scanCount != 0) words.insert(words.end(), {"COUNT", count});
      const Reply step = client.Command(words);
      if (step.Kind() == ReplyKind::Error) {
        output.WriteFailure("Error: " + std::string(step.Bytes()));
        succeeded = false;
        break;
      }
      if (!IsScanStep(step)) {
        output.WriteFailure("Error: the reply to SCAN is no cursor and list of keys (" +
                            std::string(ReplyKindName(step.Kind())) + ")");
        succeeded = false;
        break;
      }
      for (const Reply& key : step.Elements()[1].Elements()) {
        output.Stream() << ShownMessage(key.Bytes(), controls) << '\n';
      }
      output.Check();
      cursor = step.Elements()[0].Bytes();
    } while (cursor != "0");
  } catch (const std::exception& error) {
    output.WriteFailure(std::string("Error: ") + error.what());
    succeeded = false;
  }
  try {
    client.ExecuteCommand("QUIT");
  } catch (const std::exception& error) {
    output.WriteFailure(std::string("Error while quitting: ") + error.what());
    succeeded = false;
  }
  return succeeded;
}

}  // namespace tarvish::cli
