// The typed functions of the C interface: each runs one operation of the client on the client
// that the handle names and hands its result back in C form, or its neutral value.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <tarvish.h>
#include <tarvish/TarvishClient.h>

#include "Guard.h"
#include "Marshal.h"
#include "TextArguments.h"

using tarvish::TarvishClient;
using tarvish::native::MarshalDictionary;
using tarvish::native::MarshalJoinedLines;
using tarvish::native::MarshalString;
using tarvish::native::MarshalStringList;
using tarvish::native::WithClient;

namespace {

// A text argument that goes to the command line: the caller's bytes, in place.
std::string_view Text(const char* text) noexcept {
  // A null pointer becomes the empty text. The view owns nothing, so it may be used only while the
  // C caller's string lives, which covers the client call made inside each lambda.
  return tarvish::native::LineText(text);
}

// A result of no elements has this same form, so a C caller tells an empty list from a failed call
// by the last error code alone.
constexpr NativeStringList kNoList{nullptr, 0};
constexpr NativeDictionary kNoDictionary{nullptr, 0};

}  // namespace

extern "C" {

// ---- Strings and keys ----

bool NativeStringSet(void* handle, const char* key, const char* value) {
  return WithClient(handle, false,
                    [&](TarvishClient& c) { return c.StringSet(Text(key), Text(value)); });
}

char* NativeStringGet(void* handle, const char* key) {
  // The copy for the caller is made inside the guarded call, so running out of memory there also
  // ends as NULL instead of an exception crossing into C.
  return WithClient<char*>(handle, nullptr,
                           [&](TarvishClient& c) { return MarshalString(c.StringGet(Text(key))); });
}

int32_t NativeDelete(void* handle, const char* key) {
  return WithClient<int32_t>(handle, 0, [&](TarvishClient& c) { return c.Delete(Text(key)); });
}

char* NativeKeys(void* handle, const char* pattern) {
  return WithClient<char*>(handle, nullptr, [&](TarvishClient& c) {
    // Only a null pattern becomes "*". An empty pattern stays empty and goes out as an empty
    // argument.
    return MarshalJoinedLines(c.Keys(tarvish::native::LineText(pattern, "*")));
  });
}

// ---- Lists ----

int32_t NativeListLeftPush(void* handle, const char* key, const char* value) {
  // The braces build a list of one element, so "a b" is pushed as a single value and is not split
  // at the blank.
  return WithClient<int32_t>(
      handle, 0, [&](TarvishClient& c) { return c.ListLeftPush(Text(key), {Text(value)}); });
}

int32_t NativeListRightPush(void* handle, const char* key, const char* value) {
  return WithClient<int32_t>(
      handle, 0, [&](TarvishClient& c) { return c.ListRightPush(Text(key), {Text(value)}); });
}

char* NativeListLeftPop(void* handle, const char* key) {
  // NULL does not prove that the list is unchanged: the server may have removed the element before
  // the reply was lost.
  return WithClient<char*>(
      handle, nullptr, [&](TarvishClient& c) { return MarshalString(c.ListLeftPop(Text(key))); });
}

char* NativeListRightPop(void* handle, const char* key) {
  return WithClient<char*>(
      handle, nullptr, [&](TarvishClient& c) { return MarshalString(c.ListRightPop(Text(key))); });
}

int32_t NativeListLength(void* handle, const char* key) {
  return WithClient<int32_t>(handle, 0, [&](TarvishClient& c) { return c.ListLength(Text(key)); });
}

NativeStringList NativeListRange(void* handle, const char* key, int32_t start, int32_t end) {
  return WithClient(handle, kNoList, [&](TarvishClient& c) {
    // Both bounds go on unchanged, so 0 and -1 ask for the whole list.
    return MarshalStringList(c.ListRange(Text(key), start, end));
  });
}

char* NativeListIndex(void* handle, const char* key, int32_t index) {
  return WithClient<char*>(handle, nullptr, [&](TarvishClient& c) {
    return MarshalString(c.ListIndex(Text(key), index));
  });
}

bool NativeListSet(void* handle, const char* key, int32_t index, const char* value) {
  // An index beyond the list brings an error reply, which reads as false with no last error set.
  return WithClient(handle, false,
                    [&](TarvishClient& c) { return c.ListSet(Text(key), index, Text(value)); });
}

int32_t NativeListPosition(void* handle, const char* key, const char* element, int32_t rank,
                           int32_t maxlen) {
  // The neutral value is -1 because 0 is a real answer: looking for a in the list a, b gives
  // position 0.
  return WithClient<int32_t>(handle, -1, [&](TarvishClient& c) {
    return c.ListPosition(Text(key), Text(element), rank, maxlen);
  });
}

bool NativeListTrim(void* handle, const char* key, int32_t start, int32_t end) {
  return WithClient(handle, false,
                    [&](TarvishClient& c) { return c.ListTrim(Text(key), start, end); });
}

int32_t NativeListRemove(void* handle, const char* key, int32_t count, const char* value) {
  // The sign of count picks the direction: 2 removes up to two matches from the head, -2 from the
  // tail, and 0 removes every match.
  return WithClient<int32_t>(
      handle, 0, [&](TarvishClient& c) { return c.ListRemove(Text(key), count, Text(value)); });
}

// ---- Hashes ----

bool NativeHashSet(void* handle, const char* key, const char* field, const char* value) {
  return WithClient(handle, false, [&](TarvishClient& c) {
    // Overwriting an existing field makes the server answer 0, so false can come back although the
    // value was stored. The last error tells that case from a failure.
    return c.HashSet(Text(key), Text(field), Text(value));
  });
}

char* NativeHashGet(void* handle, const char* key, const char* field) {
  return WithClient<char*>(handle, nullptr, [&](TarvishClient& c) {
    return MarshalString(c.HashGet(Text(key), Text(field)));
  });
}

bool NativeHashDelete(void* handle, const char* key, const char* field) {
  return WithClient(handle, false,
                    [&](TarvishClient& c) { return c.HashDelete(Text(key), Text(field)); });
}

bool NativeHashFieldExists(void* handle, const char* key, const char* field) {
  // False means either an absent field or a failed call; only the last error separates them.
  return WithClient(handle, false,
                    [&](TarvishClient& c) { return c.HashFieldExists(Text(key), Text(field)); });
}

bool NativeHashMultiSet(void* handle, const char* key, const char* pairs) {
  return WithClient(handle, false, [&](TarvishClient& c) {
    // An odd number of words is refused before anything is sent.
    // Decoded first: fields that differ only in ill-formed bytes are the same field.
    const auto fields = tarvish::native::ParseFieldPairs(tarvish::native::TextArgument(pairs));
    // Thrown rather than returned, so that the guard records a reason along with the false. "name
    // Ann city" has three words and ends here; a null or blank text has none, which is even, and
    // goes on as an empty map.
    if (!fields) throw std::invalid_argument("Field and value words must come in pairs");
    return c.HashMultiSet(Text(key), *fields);
  });
}

NativeDictionary NativeHashGetAll(void* handle, const char* key) {
  return WithClient(handle, kNoDictionary,
                    [&](TarvishClient& c) { return MarshalDictionary(c.HashGetAll(Text(key))); });
}

// ---- Pipeline ----

bool NativeSetPipelineMode(void* handle, bool enabled) {
  return WithClient(handle, false, [&](TarvishClient& c) {
    // The mode changes before the queue is sent, so it is already off if the send throws.
    c.SetPipelineMode(enabled);
    if (!enabled) c.ProcessCommandQueue();  // the reply is dropped
    // Reached when nothing threw. Error replies to the queued commands are dropped with the rest
    // and do not turn this into false.
    return true;
  });
}

bool NativeSetBatchSize(void* handle, int32_t size) {
  // The client refuses a size of 0 or less with an exception, which the guard turns into false.
  return WithClient(handle, false, [&](TarvishClient& c) {
    // A size above the client's limit is still a success: asking for 20000 gives true and a batch
    // size of 10000, which NativeGetBatchSize shows.
    c.SetBatchSize(size);
    return true;
  });
}

char* NativeFlushPipeline(void* handle) {
  // The replies come back as one raw text, so two queued SET commands that succeed give
  // "+OK\r\n+OK\r\n".
  return WithClient<char*>(
      handle, nullptr, [&](TarvishClient& c) { return MarshalString(c.ProcessCommandQueue()); });
}

int32_t NativeGetQueuedCommandCount(void* handle) {
  return WithClient<int32_t>(handle, 0,
                             [&](TarvishClient& c) { return c.GetQueuedCommandCount(); });
}

bool NativeIsPipelineMode(void* handle) {
  return WithClient(handle, false, [&](TarvishClient& c) { return c.IsPipelineMode(); });
}

int32_t NativeGetBatchSize(void* handle) {
  // No client can have a batch size of 0, since the setter refuses it, so 0 here means that the
  // call failed.
  return WithClient<int32_t>(handle, 0, [&](TarvishClient& c) { return c.GetBatchSize(); });
}

}  // extern "C"
