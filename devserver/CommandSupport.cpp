/*
 * Helpers the command handlers share: strict integer parsing, comparison that ignores ASCII case,
 * and the error replies for bad arguments.
 */
#include <charconv>
#include <string>

#include "Command.h"

namespace tarvish::devserver {
namespace {

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool ParseInteger(std::string_view text, std::int64_t& value) {
  const char* const end = text.data() + text.size();
  // Both tests are needed: from_chars stops at the first character it cannot use, so "12x" yields
  // 12 with ptr short of the end.
  const auto result = std::from_chars(text.data(), end, value);
  return result.ec == std::errc() && result.ptr == end;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// Reads args[0] unchecked, so the command name must be present.
void ReplyWrongArgumentCount(CommandContext& context) {
  std::string name;
  for (const char c : context.args[0]) name.push_back(AsciiLower(c));
  context.reply.Error("ERR wrong number of arguments for '" + name + "' command");
}

void ReplySyntaxError(CommandContext& context) {
  context.reply.Error("ERR syntax error");
}

void ReplyNotInteger(CommandContext& context) {
  context.reply.Error("ERR value is not an integer or out of range");
}

}  // namespace tarvish::devserver
