#include <optional>
#include <string>

#include <tarvish/Errors.h>
#include <tarvish/TarvishClient.h>
#include <tarvish/TextRules.h>

#include "ClientImpl.h"
#include "ReplyRules.h"

// The Try operations: the value operations with a result that tells an absent value from an
// empty one, and error replies raised rather than read as a value.

namespace tarvish {

void TarvishClient::Impl::RefuseTryInPipelineMode() const {
  // A queued line's reply would come back with a batch; the result could not be its own.
  if (pipelineMode_) {
    throw MisuseError("Try operations cannot run in pipeline mode; nothing was sent");
  }
}

std::optional<std::string> TarvishClient::Impl::ExecuteTry(
    CommandName command, std::initializer_list<std::string_view> args) {
  RefuseIfReentered();
  RefuseTryInPipelineMode();
  return OptionalValueReply(ReplyTo(ExecuteTyped(command, args)));
}

std::optional<std::string> TarvishClient::TryStringGet(std::string_view key) {
  return impl_->ExecuteTry("GET", {key});
}

std::optional<std::string> TarvishClient::TryHashGet(std::string_view key, std::string_view field) {
  return impl_->ExecuteTry("HGET", {key, field});
}

std::optional<std::string> TarvishClient::TryListIndex(std::string_view key, std::int32_t index) {
  const std::string indexText = FormatInt32(index);
  return impl_->ExecuteTry("LINDEX", {key, indexText});
}

std::optional<std::string> TarvishClient::TryListLeftPop(std::string_view key) {
  return impl_->ExecuteTry("LPOP", {key});
}

std::optional<std::string> TarvishClient::TryListRightPop(std::string_view key) {
  return impl_->ExecuteTry("RPOP", {key});
}

}  // namespace tarvish
