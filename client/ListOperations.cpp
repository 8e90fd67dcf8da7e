/*
 * Each operation gathers its arguments as views, sends them through ExecuteTyped and passes the
 * reply to the rule for its result type. The views own nothing, so number texts and view vectors
 * are kept in named locals that outlive the call. The push overloads all end in the one that takes
 * a span of views. ListRangeInto alone runs the caller's code, and brackets it with calls on
 * impl_.
 */
#include <array>
#include <vector>

#include <tarvish/TarvishClient.h>

#include "ClientImpl.h"
#include "IntegerText.h"
#include "ReplyRules.h"

// The typed operations on lists: one command each, one reply rule each. Integer arguments go
// out in the locale-free integer text form of FormatInt32 (short enough never to allocate).

namespace tarvish {
namespace {

// key followed by values, the arguments of LPUSH and RPUSH.
std::vector<std::string_view> KeyThenValues(std::string_view key,
                                            std::span<const std::string_view> values) {
  // Reserving the full size first makes this one allocation. With no values the result is the key
  // alone, and the command is still sent.
  std::vector<std::string_view> args;
  args.reserve(1 + values.size());
  args.push_back(key);
  args.insert(args.end(), values.begin(), values.end());
  return args;
}

// Copies no text: the strings in `values` must outlive the result and stay unchanged while it is
// used.
std::vector<std::string_view> ViewsOf(std::span<const std::string> values) {
  return std::vector<std::string_view>(values.begin(), values.end());
}

}  // namespace

std::int32_t TarvishClient::ListLeftPush(std::string_view key,
                                         std::span<const std::string_view> values) {
  // The server pushes the values one after the other at the head, so "a", "b" leaves b in front of
  // a.
  const std::vector<std::string_view> args = KeyThenValues(key, values);
  return IntegerReply(
      impl_->ExecuteTyped("LPUSH", std::span<const std::string_view>(args)).LastReply(), 0);
}

std::int32_t TarvishClient::ListLeftPush(std::string_view key,
                                         std::initializer_list<std::string_view> values) {
  // The list's backing array lives until the caller's full expression ends, so the span stays
  // valid throughout this call.
  return ListLeftPush(key, std::span<const std::string_view>(values.begin(), values.size()));
}

std::int32_t TarvishClient::ListLeftPush(std::string_view key,
                                         std::span<const std::string> values) {
  const std::vector<std::string_view> views = ViewsOf(values);
  return ListLeftPush(key, std::span<const std::string_view>(views));
}

std::int32_t TarvishClient::ListRightPush(std::string_view key,
                                          std::span<const std::string_view> values) {
  // Pushed one by one at the tail, the values keep their order: "a", "b" ends the list with a,
  // then b.
  const std::vector<std::string_view> args = KeyThenValues(key, values);
  return IntegerReply(
      impl_->ExecuteTyped("RPUSH", std::span<const std::string_view>(args)).LastReply(), 0);
}

std::int32_t TarvishClient::ListRightPush(std::string_view key,
                                          std::initializer_list<std::string_view> values) {
  return ListRightPush(key, std::span<const std::string_view>(values.begin(), values.size()));
}

std::int32_t TarvishClient::ListRightPush(std::string_view key,
                                          std::span<const std::string> values) {
  const std::vector<std::string_view> views = ViewsOf(values);
  return ListRightPush(key, std::span<const std::string_view>(views));
}

std::string TarvishClient::ListLeftPop(std::string_view key) {
  // No count is sent, so the server answers with a single element or a nil, not with an array.
  return ValueReply(impl_->ReplyTo(impl_->ExecuteTyped("LPOP", {key})));
}

std::string TarvishClient::ListRightPop(std::string_view key) {
  return ValueReply(impl_->ReplyTo(impl_->ExecuteTyped("RPOP", {key})));
}

std::int32_t TarvishClient::ListLength(std::string_view key) {
  return IntegerReply(impl_->ExecuteTyped("LLEN", {key}).LastReply(), 0);
}

std::vector<std::string> TarvishClient::ListRange(std::string_view key, std::int32_t start,
                                                  std::int32_t end) {
  // Both ends are inclusive and negative ones count from the tail: 0 and -1 ask for the whole
  // list.
  const std::string startText = FormatInt32(start);
  const std::string endText = FormatInt32(end);
  return ArrayReply(impl_->ReplyTo(impl_->ExecuteTyped("LRANGE", {key, startText, endText})));
}

void TarvishClient::ListRangeInto(std::string_view key, std::int32_t start, std::int32_t end,
                                  ElementSink& sink) {
  const std::string startText = FormatInt32(start);
  const std::string endText = FormatInt32(end);
  impl_->BeginCallerCalls();
  // Kept for as long as the reply's views point into it.
  Response response = impl_->ExecuteTyped("LRANGE", {key, startText, endText});
  const OwnReply reply = impl_->ReplyTo(std::move(response));
  {
    // The sink is code of the caller's, called once the reply is whole.
    const TarvishClient::Impl::CallerCode elements(*impl_, true);
    ArrayReplyInto(reply, sink);
  }
  // The inner braces have destroyed `elements` by now, so the sink's part is over before the calls
  // are closed.
  impl_->EndCallerCalls();
}

std::string TarvishClient::ListIndex(std::string_view key, std::int32_t index) {
  // Negative indexes count from the tail, -1 being the last element; the server answers an index
  // outside the list with a nil.
  const std::string indexText = FormatInt32(index);
  return ValueReply(impl_->ReplyTo(impl_->ExecuteTyped("LINDEX", {key, indexText})));
}

bool TarvishClient::ListSet(std::string_view key, std::int32_t index, std::string_view value) {
  const std::string indexText = FormatInt32(index);
  return StatusReply(impl_->ExecuteTyped("LSET", {key, indexText, value}).LastReply());
}

std::int32_t TarvishClient::ListPosition(std::string_view key, std::string_view element,
                                         std::int32_t rank, std::int32_t maxlen) {
  // Rank 1 and no length limit are what the server assumes anyway, so they are left out.
  const std::string rankText = FormatInt32(rank);
  // Both texts are made even when left out, because args may hold views of them beyond the if
  // blocks below.
  const std::string maxlenText = FormatInt32(maxlen);
  // Six places fit the longest form: key, element and two option pairs. Rank -1 with maxlen 0
  // fills four, and count keeps the empty rest from being sent.
  std::array<std::string_view, 6> args{key, element};
  std::size_t count = 2;
  if (rank != 1) {
    args[count++] = "RANK";
    args[count++] = rankText;
  }
  // A negative maxlen is left out like 0, so it also means no limit.
  if (maxlen > 0) {
    args[count++] = "MAXLEN";
    args[count++] = maxlenText;
  }
  // Position 0 is the head of the list, so the second argument is -1 here and not the 0 of the
  // other integer operations.
  return IntegerReply(
      impl_->ExecuteTyped("LPOS", std::span<const std::string_view>(args.data(), count))
          .LastReply(),
      -1);
}

bool TarvishClient::ListTrim(std::string_view key, std::int32_t start, std::int32_t end) {
  // The range names what stays, not what goes: 0 and 99 keep the first hundred elements.
  const std::string startText = FormatInt32(start);
  const std::string endText = FormatInt32(end);
  return StatusReply(impl_->ExecuteTyped("LTRIM", {key, startText, endText}).LastReply());
}

std::int32_t TarvishClient::ListRemove(std::string_view key, std::int32_t count,
                                       std::string_view value) {
  // The sign picks the direction: 2 removes the first two matches from the head, -2 the last two
  // from the tail, 0 all of them.
  const std::string countText = FormatInt32(count);
  return IntegerReply(impl_->ExecuteTyped("LREM", {key, countText, value}).LastReply(), 0);
}

}  // namespace tarvish
