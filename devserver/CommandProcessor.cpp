#include "CommandProcessor.h"

#include <span>
#include <string>
#include <utility>

#include "InlineParser.h"

namespace tarvish::devserver {
namespace {

std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// Commands a client may send before it has authenticated.
bool AllowedBeforeAuth(std::string_view upperName) {
  return upperName == "AUTH" || upperName == "QUIT";
}

// Long names are cut in the error reply so it stays short.
constexpr std::size_t kMaxNameInError = 128;

// Values go back as '+' lines, which end at their CR LF: an argument holding CR or LF (through
// the escapes of a quoted word) could be stored, then read back as several replies, forged for
// whichever client reads it. No command takes one while values go out so, so nothing such is
// stored or echoed. (Bulk strings carry any bytes: in that form they are taken.)
bool HoldsLineBreak(std::span<const std::string> args) {
  for (const std::string& arg : args.subspan(1)) {
    if (arg.find_first_of("\r\n") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

CommandProcessor::CommandProcessor(std::string requirePass, ValueForm valueForm)
    : CommandProcessor(Credentials(std::move(requirePass)), valueForm) {}

CommandProcessor::CommandProcessor(Credentials credentials, ValueForm valueForm)
    : credentials_(std::move(credentials)), valueForm_(valueForm) {
  for (const auto family : {StringCommands(), HashCommands(), ListCommands(), ServerCommands()}) {
    for (const CommandDefinition& definition : family)
      commands_.emplace(std::string(definition.name), &definition);
  }
}

void CommandProcessor::HandleLine(std::string_view line, Session& session, OutputBuffer& out) {
  Reply reply(out, valueForm_);
  // The grammar ends a line at NUL; answering instead of dropping the line keeps a client that
  // waits for one reply per line from waiting for ever.
  if (line.find('\0') != std::string_view::npos) {
    return reply.Error("ERR Protocol error: NUL byte in request");
  }
  const auto args = SplitInlineArguments(line);
  if (!args) {
    reply.Error("ERR Protocol error: unbalanced quotes in request");
    session.closeAfterReply = true;
    return;
  }
  if (args->empty()) return;
  Execute(*args, session, out);
}

void CommandProcessor::HandleWords(std::span<const std::string> words, Session& session,
                                   OutputBuffer& out) {
  if (!words.empty()) Execute(words, session, out);
}

void CommandProcessor::Execute(std::span<const std::string> args, Session& session,
                               OutputBuffer& out) {
  CommandContext context{args, stores_[static_cast<std::size_t>(session.database)], session,
                         Reply(out, valueForm_), credentials_, readied_};
  const std::string name = AsciiUpper(args[0]);
  if (credentials_.Required() && !session.authenticated && !AllowedBeforeAuth(name)) {
    return context.reply.Error("NOAUTH Authentication required.");
  }
  const auto found = commands_.find(name);
  if (found == commands_.end()) {
    return context.reply.Error("ERR unknown command '" + args[0].substr(0, kMaxNameInError) + "'");
  }
  const CommandDefinition& definition = *found->second;
  const auto count = static_cast<int>(args.size());
  if (count < definition.minArgs || (definition.maxArgs >= 0 && count > definition.maxArgs)) {
    return ReplyWrongArgumentCount(context);
  }
  if (valueForm_ == ValueForm::kSimple && HoldsLineBreak(args)) {
    return context.reply.Error("ERR arguments holding CR or LF are refused: replies are + lines");
  }
  definition.run(context);
}

}  // namespace tarvish::devserver

namespace tarvish::devserver {

bool CommandProcessor::ListHasElements(int database, std::string_view key) {
  const auto found = stores_[static_cast<std::size_t>(database)].Find<ListValue>(key);
  return found.value != nullptr && !found.value->empty();
}

}  // namespace tarvish::devserver
