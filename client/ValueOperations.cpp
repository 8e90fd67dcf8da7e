#include <algorithm>
#include <optional>
#include <string>

#include <tarvish/TarvishClient.h>
#include <tarvish/TextRules.h>
#include <tarvish/ValueBlock.h>

#include "ClientImpl.h"
#include "ReplyRules.h"

// The value operations that leave their value in a block of the caller's: the exchange receives
// a bulk body straight into it, and the reply rule is the one of the operation's plain form.

namespace tarvish {
namespace {

// An empty value still resizes the block, to 0 bytes.
void CopyInto(ValueBlock& into, std::string_view value) {
  char* const at = into.Resize(value.size(), value.size());
  std::copy(value.begin(), value.end(), at);
}

}  // namespace

bool TarvishClient::Impl::ValueInto(CommandName command,
                                    std::initializer_list<std::string_view> args, ValueBlock& into,
                                    bool optional) {
  RefuseIfReentered();
  if (optional) RefuseTryInPipelineMode();
  BeginCallerCalls();
  Response response;
  {
    // The block is where the exchange puts a body for as long as this call runs.
    valueBlock_ = &into;
    struct Reset {
      ValueBlock*& block;
      ~Reset() { block = nullptr; }
    } reset{valueBlock_};
    response = ExecuteTyped(command, args);
  }
  bool found = true;
  if (response.bodyAt != Response::BodyAt::kBlock) {
    // The exchange called the block while the reply arrived; this copies into it.
    const CallerCode block(*this, true);
    if (!optional) {
      CopyInto(into, ValueReply(ReplyTo(std::move(response))));
    } else {
      const std::optional<std::string> value = OptionalValueReply(ReplyTo(std::move(response)));
      if (value) CopyInto(into, *value);
      found = value.has_value();
    }
  }
  EndCallerCalls();
  return found;
}

void TarvishClient::StringGetInto(std::string_view key, ValueBlock& into) {
  impl_->ValueInto("GET", {key}, into, false);
}

void TarvishClient::HashGetInto(std::string_view key, std::string_view field, ValueBlock& into) {
  impl_->ValueInto("HGET", {key, field}, into, false);
}

void TarvishClient::ListIndexInto(std::string_view key, std::int32_t index, ValueBlock& into) {
  const std::string indexText = FormatInt32(index);
  impl_->ValueInto("LINDEX", {key, indexText}, into, false);
}

void TarvishClient::ListLeftPopInto(std::string_view key, ValueBlock& into) {
  impl_->ValueInto("LPOP", {key}, into, false);
}

void TarvishClient::ListRightPopInto(std::string_view key, ValueBlock& into) {
  impl_->ValueInto("RPOP", {key}, into, false);
}

bool TarvishClient::TryStringGetInto(std::string_view key, ValueBlock& into) {
  return impl_->ValueInto("GET", {key}, into, true);
}

bool TarvishClient::TryHashGetInto(std::string_view key, std::string_view field, ValueBlock& into) {
  return impl_->ValueInto("HGET", {key, field}, into, true);
}

bool TarvishClient::TryListIndexInto(std::string_view key, std::int32_t index, ValueBlock& into) {
  // Kept in a local because the argument list holds only a view of it.
  const std::string indexText = FormatInt32(index);
  return impl_->ValueInto("LINDEX", {key, indexText}, into, true);
}

// The server removes the element before its reply arrives, so a failure while receiving can lose
// it.
bool TarvishClient::TryListLeftPopInto(std::string_view key, ValueBlock& into) {
  return impl_->ValueInto("LPOP", {key}, into, true);
}

bool TarvishClient::TryListRightPopInto(std::string_view key, ValueBlock& into) {
  return impl_->ValueInto("RPOP", {key}, into, true);
}

}  // namespace tarvish
