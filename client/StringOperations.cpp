#include <tarvish/TarvishClient.h>

#include "ClientImpl.h"
#include "ReplyRules.h"

// The typed operations on strings and keys: one command each, one reply rule each.

namespace tarvish {

bool TarvishClient::StringSet(std::string_view key, std::string_view value) {
  return StatusReply(impl_->ExecuteTyped("SET", {key, value}).LastReply());
}

std::string TarvishClient::StringGet(std::string_view key) {
  return ValueReply(impl_->ReplyTo(impl_->ExecuteTyped("GET", {key})));
}

std::int32_t TarvishClient::Delete(std::string_view key) {
  return IntegerReply(impl_->ExecuteTyped("DEL", {key}).LastReply(), 0);
}

std::vector<std::string> TarvishClient::KeysOrThrow(std::string_view pattern) {
  return KeyListReply(impl_->ReplyTo(impl_->ExecuteTyped("KEYS", {pattern})));
}

std::vector<std::string> TarvishClient::Keys(std::string_view pattern) {
  // A key listing is allowed to fail quietly: not connected, a broken connection, a line break
  // in the pattern and even running out of memory all give the empty list.
  try {
    return KeysOrThrow(pattern);
  } catch (...) {
    return {};
  }
}

std::vector<std::string> TarvishClient::ParseArrayResponse(std::string_view response) {
  return ArrayReply(response);
}

}  // namespace tarvish
