// The C interface: every function of tarvish.h, each a few lines over the client. Every function
// is guarded: nothing but its neutral value leaves on failure, and the thread's last error tells
// why. Text that goes to the command line is passed on as the caller's bytes (LineText); text
// that this layer reads itself is decoded first (TextArgument).

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <tarvish.h>
#include <tarvish/TarvishClient.h>
#include <tarvish/TextRules.h>

#include "CHeapBlock.h"
#include "Guard.h"
#include "HandleRegistry.h"
#include "LastError.h"
#include "Marshal.h"
#include "ReplyMarshal.h"
#include "TextArguments.h"

using tarvish::TarvishClient;
using tarvish::native::ArgumentArray;
using tarvish::native::CHeapBlock;
using tarvish::native::Guarded;
using tarvish::native::HandleRegistry;
using tarvish::native::LineText;
using tarvish::native::MarshalDictionary;
using tarvish::native::MarshalJoinedLines;
using tarvish::native::MarshalReplies;
using tarvish::native::MarshalReply;
using tarvish::native::MarshalString;
using tarvish::native::MarshalStringList;
using tarvish::native::ParseFieldPairs;
using tarvish::native::StringListBuilder;
using tarvish::native::TextArgument;
using tarvish::native::WithClient;

namespace {

// The neutral results of the two functions that return structs by value. Both free functions
// return at once on a null pointer, so a caller may pass a failed result to them like any other.
constexpr NativeStringList kNoList{nullptr, 0};
constexpr NativeDictionary kNoDictionary{nullptr, 0};

// A value result: `receive(client, block)` fills a block of the C heap, which becomes the
// result string, or gives false for an absent value (NULL, not a failure). The clients raise
// ServerReplyError for an error reply (see CreateClient): for a Try function that is a failure,
// NULL; for a plain one, the empty value, with the server's text as the last error.
enum class ErrorReply : bool { kEmptyValue, kFailure };
// The function is noexcept because its callers are C functions. Whatever `receive` throws has to
// be caught inside WithClient, so work that can throw, such as copying the server's text, belongs
// in the lambda and not after it.
template <typename Receive>
char* ValueResult(void* handle, Receive&& receive,
                  ErrorReply errorReply = ErrorReply::kEmptyValue) noexcept {
  // Carries the server's text out of the lambda. It is set only when an error reply is turned into
  // the empty value, so it also tells the code after WithClient that there is an error to record.
  std::optional<std::string> serverText;
  // The result type is spelled out because a bare nullptr would be deduced as std::nullptr_t,
  // which cannot hold the string.
  char* const result = WithClient<char*>(handle, nullptr, [&](TarvishClient& c) -> char* {
    // Local to the call, so that its destructor frees a partly filled value when `receive` throws
    // or gives false. Only Release takes the memory out of its care.
    CHeapBlock value;
    try {
      // True with an untouched block still gives a string: Release then allocates one byte and
      // writes the NUL, so the caller gets "" and not NULL. Only false leads to NULL here.
      return receive(c, value) ? value.Release() : nullptr;
    } catch (const tarvish::ServerReplyError& error) {
      // Rethrown so that the guard around the lambda handles it like any other failure: the result
      // is nullptr and the guard records the error.
      if (errorReply == ErrorReply::kFailure) throw;
      serverText.emplace(error.what());
      // An allocated empty string, not a literal, because the caller releases each non-null result
      // with NativeFreeString.
      return MarshalString("");
    }
  });
  // Must come after WithClient: the lambda ended normally, which counts as a success and clears
  // the last error, so a text set inside it would be lost. The caller then sees "" together with
  // TARVISH_ERROR_SERVER_REPLY.
  if (serverText) tarvish::native::SetLastError(TARVISH_ERROR_SERVER_REPLY, serverText->c_str());
  return result;
}

// The words of NativeCommand: argvlen NULL, each runs to its NUL.
std::vector<std::string_view> CommandWords(int32_t argc, const char* const* argv,
                                           const size_t* argvlen) {
  // Checked before the cast below: an argc of -1 would turn into a huge size_t and make reserve
  // fail with a misleading error.
  if (argc < 1 || argv == nullptr) {
    throw std::invalid_argument("A command needs at least one word (argc 1 or more, argv set)");
  }
  // The words are views of the caller's memory, not copies, so argv and its strings must stay
  // unchanged until the command has returned.
  std::vector<std::string_view> words;
  words.reserve(static_cast<std::size_t>(argc));
  for (int32_t i = 0; i < argc; ++i) {
    // Refused even when argvlen gives this word a length of 0; an empty word has to be passed as a
    // non-null pointer.
    if (argv[i] == nullptr) throw std::invalid_argument("A word of the command is NULL");
    // With argvlen a word may hold NUL bytes: the bytes a, NUL, b with length 3 go out as three
    // bytes, while with argvlen NULL strlen stops at the first NUL and only "a" is sent.
    words.emplace_back(argv[i], argvlen != nullptr ? argvlen[i] : std::strlen(argv[i]));
  }
  return words;
}

// The elements of a command that needs at least one (LPUSH, RPUSH, HMSET): none is refused
// here rather than sent for the server to refuse.
std::vector<std::string_view> NonEmpty(std::vector<std::string_view> elements) {
  // Thrown while the arguments of the client call are still being built, so nothing has been
  // queued or sent when the caller gets the neutral value.
  if (elements.empty()) throw std::invalid_argument("At least one element is needed");
  return elements;
}

// The C codes are the C++ enum's values, one table.
using tarvish::ErrorCode;
// Compares as int32_t, the type in which NativeGetLastErrorCode hands codes to C callers.
constexpr bool SameCode(int32_t c, ErrorCode cpp) {
  return c == static_cast<int32_t>(cpp);
}
// A code renumbered on one side alone stops the build here. A code added to the enum without a
// line of its own goes unnoticed, so each new code needs its constant in tarvish.h and an
// assertion in this list.
static_assert(SameCode(TARVISH_OK, ErrorCode::kOk));
static_assert(SameCode(TARVISH_ERROR_NOT_CONNECTED, ErrorCode::kNotConnected));
static_assert(SameCode(TARVISH_ERROR_CONNECTION_CLOSED, ErrorCode::kConnectionClosed));
static_assert(SameCode(TARVISH_ERROR_TIMEOUT, ErrorCode::kTimeout));
static_assert(SameCode(TARVISH_ERROR_PROTOCOL, ErrorCode::kProtocolError));
static_assert(SameCode(TARVISH_ERROR_ARGUMENT, ErrorCode::kArgumentRefused));
static_assert(SameCode(TARVISH_ERROR_NAME_RESOLUTION, ErrorCode::kNameResolution));
static_assert(SameCode(TARVISH_ERROR_CONNECTION_REFUSED, ErrorCode::kConnectionRefused));
static_assert(SameCode(TARVISH_ERROR_OUT_OF_MEMORY, ErrorCode::kOutOfMemory));
static_assert(SameCode(TARVISH_ERROR_SERVER_REPLY, ErrorCode::kServerErrorReply));
static_assert(SameCode(TARVISH_ERROR_UNEXPECTED_REPLY, ErrorCode::kUnexpectedReply));
static_assert(SameCode(TARVISH_ERROR_INTERRUPTED, ErrorCode::kInterrupted));
static_assert(SameCode(TARVISH_ERROR_UNKNOWN_HANDLE, ErrorCode::kUnknownHandle));
static_assert(SameCode(TARVISH_ERROR_SYSTEM, ErrorCode::kSystemError));
static_assert(SameCode(TARVISH_ERROR_MISUSE, ErrorCode::kMisuse));
static_assert(SameCode(TARVISH_ERROR_TLS, ErrorCode::kTls));
static_assert(SameCode(TARVISH_ERROR_REPLY_TOO_LARGE, ErrorCode::kReplyTooLarge));

}  // namespace

extern "C" {

// ---- Clients, the raw exchange, the last error and the free functions ----

void* CreateClient(const char* host, int32_t port) {
  // Passes a connect timeout of 0 ms, so that both functions share one creation path, with the
  // same host default and the same handling of error replies.
  return NativeCreateClientWithTimeout(host, port, 0);
}

void* NativeCreateClientWithTimeout(const char* host, int32_t port, int32_t connectTimeoutMs) {
  return Guarded<void*>(nullptr, [&] {
    // Owned by the unique_ptr until Add takes it over, so an exception on the way frees the client
    // and leaves no handle behind.
    auto client = std::make_unique<TarvishClient>(TextArgument(host, "127.0.0.1"), port,
                                                  std::chrono::milliseconds(connectTimeoutMs));
    // Error replies reach the typed functions as ServerReplyError, which they turn into their
    // neutral value with the server's text as the last error.
    client->SetErrorRepliesRaise(true);
    // Registered last, when the client is fully set up: from here on other calls can find it
    // through its handle.
    return HandleRegistry::Instance().Add(std::move(client));
  });
}

void* NativeCreateClientFromUri(const char* uri) {
  return Guarded<void*>(nullptr, [&] {
    // Checked here so that a NULL gets a message of its own instead of whatever parsing a
    // replacement text would report.
    if (uri == nullptr) throw std::invalid_argument("Invalid URI: none was given (NULL)");
    auto client =
        std::make_unique<TarvishClient>(tarvish::ConnectionSettings::FromUri(TextArgument(uri)));
    return HandleRegistry::Instance().Add(std::move(client));
  });
}

bool NativeSetCommandTimeout(void* handle, int32_t timeoutMs) {
  return WithClient(handle, false, [&](TarvishClient& client) {
    // The setter returns nothing, so the true below only says that it did not throw. On false the
    // last error holds the reason; the same goes for the two byte limits that follow.
    client.SetCommandTimeout(std::chrono::milliseconds(timeoutMs));
    return true;
  });
}

bool NativeSetMaxReplyBytes(void* handle, int64_t bytes) {
  return WithClient(handle, false, [&](TarvishClient& client) {
    client.SetMaxReplyBytes(bytes);
    return true;
  });
}

bool NativeSetMaxExchangeBytes(void* handle, int64_t bytes) {
  return WithClient(handle, false, [&](TarvishClient& client) {
    client.SetMaxExchangeBytes(bytes);
    return true;
  });
}

// Not run through Guarded, unlike its neighbours: a guarded success clears the last error, so
// reading the message would erase it and a following NativeGetLastErrorCode would find nothing.
char* NativeGetLastError(void) {
  // Reads the slot without changing it; a copy that cannot be made gives NULL.
  const char* message = tarvish::native::LastErrorMessage();
  if (message == nullptr) return nullptr;
  // The copy may run out of memory, and no exception may cross into C. The failure is not recorded
  // either, so the original error stays readable.
  try {
    return MarshalString(message);
  } catch (...) {
    return nullptr;
  }
}

// Returns a plain number and allocates nothing, so it still works when NativeGetLastError cannot
// make its copy.
int32_t NativeGetLastErrorCode(void) {
  return tarvish::native::LastErrorCode();
}

// Compiled into the library, so a caller can compare it with the TARVISH_VERSION_NUMBER of its own
// header and notice that the two do not match.
int32_t NativeGetVersionNumber(void) {
  return TARVISH_VERSION_NUMBER;  // the value this library was built with
}

void DestroyClient(void* handle) {
  // Guarded needs a value to return, hence the 0, which is dropped. When Remove gives an empty
  // pointer, Dispose is skipped and the call does nothing more.
  Guarded(0, [&] {
    // Unregistered first, so no other call can find the client while it shuts down.
    if (const auto client = HandleRegistry::Instance().Remove(handle)) client->Dispose();
    return 0;
  });
}

bool NativeAuthenticate(void* handle, const char* password) {
  return WithClient(handle, false,
                    [&](TarvishClient& client) { return client.Authenticate(LineText(password)); });
}

char* NativeExecuteCommand(void* handle, const char* command, const char* arguments) {
  return WithClient<char*>(handle, nullptr, [&](TarvishClient& client) {
    // Kept in a named variable because the words are views, and the text they point into has to
    // outlive the ExecuteCommand call.
    const std::string_view argumentText = LineText(arguments);
    const std::vector<std::string_view> words = tarvish::native::SplitWords(argumentText);
    return MarshalString(client.ExecuteCommand(LineText(command), words));
  });
}

char* NativeExecuteCommandArgv(void* handle, const char* command, const char* const* args,
                               int32_t count) {
  return WithClient<char*>(handle, nullptr, [&](TarvishClient& client) {
    // Each array element is one argument and does not pass through SplitWords, so this is the form
    // to use for arguments that hold blanks.
    return MarshalString(client.ExecuteCommandArgv(LineText(command), ArgumentArray(args, count)));
  });
}

NativeReply* NativeCommand(void* handle, int32_t argc, const char* const* argv,
                           const size_t* argvlen) {
  return WithClient<NativeReply*>(handle, nullptr, [&](TarvishClient& client) {
    // The vector of words is a temporary that lives until the end of the whole expression, so it
    // is still there while Command runs and the reply is marshalled.
    return MarshalReply(client.Command(CommandWords(argc, argv, argvlen)));
  });
}

NativeReply* NativeCommandWithTimeout(void* handle, int32_t argc, const char* const* argv,
                                      const size_t* argvlen, int32_t timeoutMs) {
  return WithClient<NativeReply*>(handle, nullptr, [&](TarvishClient& client) {
    return MarshalReply(
        client.Command(CommandWords(argc, argv, argvlen), std::chrono::milliseconds(timeoutMs)));
  });
}

NativeReply* NativeFlushPipelineReplies(void* handle) {
  return WithClient<NativeReply*>(handle, nullptr, [&](TarvishClient& client) {
    // Gives the queued commands' replies as one reply tree, released with a single
    // NativeFreeReply; NativeFlushPipeline gives them as text instead.
    return MarshalReplies(client.ProcessCommandQueueReplies());
  });
}

void NativeFreeReply(NativeReply* reply) {
  // One block holds the whole tree (MarshalReply).
  std::free(reply);
}

void NativeFreeString(char* text) {
  // Must stay free(): value results come from CHeapBlock, which allocates with realloc, and delete
  // would not match that.
  std::free(text);
}

void NativeFreeStringList(NativeStringList list) {
  if (list.items == nullptr || list.count <= 0) return;
  // The strings go first, since the array holds the pointers to them. A list of 3 takes four calls
  // of free. The struct is passed by value, so the caller's copy keeps its old pointers and must
  // not be used or freed again.
  for (int32_t i = 0; i < list.count; ++i) std::free(list.items[i]);
  std::free(list.items);
}

void NativeFreeDictionary(NativeDictionary dictionary) {
  if (dictionary.entries == nullptr || dictionary.count <= 0) return;
  // Each entry owns two strings, so a dictionary of 2 entries takes five calls of free, the array
  // last.
  for (int32_t i = 0; i < dictionary.count; ++i) {
    std::free(dictionary.entries[i].key);
    std::free(dictionary.entries[i].value);
  }
  std::free(dictionary.entries);
}

// ---- Strings and keys ----

bool NativeStringSet(void* handle, const char* key, const char* value) {
  return WithClient(handle, false,
                    [&](TarvishClient& c) { return c.StringSet(LineText(key), LineText(value)); });
}

char* NativeStringGet(void* handle, const char* key) {
  // The lambda returns true whatever the server held, so an absent key gives "" and cannot be told
  // from an empty value; NativeTryStringGet keeps the two apart.
  return ValueResult(handle, [&](TarvishClient& c, CHeapBlock& value) {
    c.StringGetInto(LineText(key), value);
    return true;
  });
}

int32_t NativeDelete(void* handle, const char* key) {
  // 0 is also the neutral value, so a caller that needs to tell a failure from a count of 0 has to
  // read the last error code.
  return WithClient<int32_t>(handle, 0, [&](TarvishClient& c) { return c.Delete(LineText(key)); });
}

char* NativeKeys(void* handle, const char* pattern) {
  return WithClient<char*>(handle, nullptr, [&](TarvishClient& c) {
    // The throwing variant is used so that a failed command reaches the guard and becomes NULL
    // instead of looking like a pattern that matched no key.
    return MarshalJoinedLines(c.KeysOrThrow(LineText(pattern, "*")));
  });
}

// ---- The Try functions: NULL for nil, with the last error cleared as for any success ----

char* NativeTryStringGet(void* handle, const char* key) {
  // The client's own bool is passed on: false means absent, the block is dropped and the result is
  // NULL. As failures give NULL too, the last error code tells them apart.
  return ValueResult(
      handle,
      [&](TarvishClient& c, CHeapBlock& value) { return c.TryStringGetInto(LineText(key), value); },
      ErrorReply::kFailure);
}

char* NativeTryHashGet(void* handle, const char* key, const char* field) {
  return ValueResult(
      handle,
      [&](TarvishClient& c, CHeapBlock& value) {
        return c.TryHashGetInto(LineText(key), LineText(field), value);
      },
      ErrorReply::kFailure);
}

char* NativeTryListIndex(void* handle, const char* key, int32_t index) {
  return ValueResult(
      handle,
      [&](TarvishClient& c, CHeapBlock& value) {
        return c.TryListIndexInto(LineText(key), index, value);
      },
      ErrorReply::kFailure);
}

char* NativeTryListLeftPop(void* handle, const char* key) {
  // Once the block has been sized, Release allocates nothing, because the byte for the NUL was
  // reserved with it. A value already popped from the list is therefore not lost to a failed
  // allocation at that last step.
  return ValueResult(
      handle,
      [&](TarvishClient& c, CHeapBlock& value) {
        return c.TryListLeftPopInto(LineText(key), value);
      },
      ErrorReply::kFailure);
}

char* NativeTryListRightPop(void* handle, const char* key) {
  return ValueResult(
      handle,
      [&](TarvishClient& c, CHeapBlock& value) {
        return c.TryListRightPopInto(LineText(key), value);
      },
      ErrorReply::kFailure);
}

// ---- Lists ----

int32_t NativeListLeftPush(void* handle, const char* key, const char* value) {
  return WithClient<int32_t>(handle, 0, [&](TarvishClient& c) {
    // The braces make a list of exactly one element, so NonEmpty is not needed here as it is in
    // the Argv functions.
    return c.ListLeftPush(LineText(key), {LineText(value)});
  });
}

int32_t NativeListRightPush(void* handle, const char* key, const char* value) {
  return WithClient<int32_t>(handle, 0, [&](TarvishClient& c) {
    return c.ListRightPush(LineText(key), {LineText(value)});
  });
}

int32_t NativeListLeftPushArgv(void* handle, const char* key, const char* const* elements,
                               int32_t count) {
  return WithClient<int32_t>(handle, 0, [&](TarvishClient& c) {
    // ArgumentArray turns the C array into views and NonEmpty then refuses an empty result, so a
    // count of 0 gives 0 with the last error set, and no command is sent.
    return c.ListLeftPush(LineText(key), NonEmpty(ArgumentArray(elements, count)));
  });
}

int32_t NativeListRightPushArgv(void* handle, const char* key, const char* const* elements,
                                int32_t count) {
  return WithClient<int32_t>(handle, 0, [&](TarvishClient& c) {
    return c.ListRightPush(LineText(key), NonEmpty(ArgumentArray(elements, count)));
  });
}

char* NativeListLeftPop(void* handle, const char* key) {
  return ValueResult(handle, [&](TarvishClient& c, CHeapBlock& value) {
    c.ListLeftPopInto(LineText(key), value);
    return true;
  });
}

char* NativeListRightPop(void* handle, const char* key) {
  return ValueResult(handle, [&](TarvishClient& c, CHeapBlock& value) {
    c.ListRightPopInto(LineText(key), value);
    return true;
  });
}

int32_t NativeListLength(void* handle, const char* key) {
  return WithClient<int32_t>(handle, 0,
                             [&](TarvishClient& c) { return c.ListLength(LineText(key)); });
}

NativeStringList NativeListRange(void* handle, const char* key, int32_t start, int32_t end) {
  // An error reply is not turned into an empty value here as ValueResult does: the exception goes
  // to the guard, and the caller gets kNoList with the last error set.
  return WithClient(handle, kNoList, [&](TarvishClient& c) {
    // The elements go straight from the reply into their result strings.
    StringListBuilder list;
    c.ListRangeInto(LineText(key), start, end, list);
    return list.Take();
  });
}

char* NativeListIndex(void* handle, const char* key, int32_t index) {
  return ValueResult(handle, [&](TarvishClient& c, CHeapBlock& value) {
    c.ListIndexInto(LineText(key), index, value);
    return true;
  });
}

bool NativeListSet(void* handle, const char* key, int32_t index, const char* value) {
  return WithClient(handle, false, [&](TarvishClient& c) {
    return c.ListSet(LineText(key), index, LineText(value));
  });
}

int32_t NativeListPosition(void* handle, const char* key, const char* element, int32_t rank,
                           int32_t maxlen) {
  // The neutral value is -1 and not 0, since 0 is the position of the first element.
  return WithClient<int32_t>(handle, -1, [&](TarvishClient& c) {
    return c.ListPosition(LineText(key), LineText(element), rank, maxlen);
  });
}

bool NativeListTrim(void* handle, const char* key, int32_t start, int32_t end) {
  return WithClient(handle, false,
                    [&](TarvishClient& c) { return c.ListTrim(LineText(key), start, end); });
}

int32_t NativeListRemove(void* handle, const char* key, int32_t count, const char* value) {
  return WithClient<int32_t>(handle, 0, [&](TarvishClient& c) {
    return c.ListRemove(LineText(key), count, LineText(value));
  });
}

// ---- Hashes ----

bool NativeHashSet(void* handle, const char* key, const char* field, const char* value) {
  return WithClient(handle, false, [&](TarvishClient& c) {
    return c.HashSet(LineText(key), LineText(field), LineText(value));
  });
}

char* NativeHashGet(void* handle, const char* key, const char* field) {
  return ValueResult(handle, [&](TarvishClient& c, CHeapBlock& value) {
    c.HashGetInto(LineText(key), LineText(field), value);
    return true;
  });
}

bool NativeHashDelete(void* handle, const char* key, const char* field) {
  return WithClient(handle, false,
                    [&](TarvishClient& c) { return c.HashDelete(LineText(key), LineText(field)); });
}

bool NativeHashFieldExists(void* handle, const char* key, const char* field) {
  return WithClient(handle, false, [&](TarvishClient& c) {
    return c.HashFieldExists(LineText(key), LineText(field));
  });
}

bool NativeHashMultiSet(void* handle, const char* key, const char* pairs) {
  return WithClient(handle, false, [&](TarvishClient& c) {
    // An odd number of words is refused before anything is sent.
    // Decoded first: fields that differ only in ill-formed bytes are the same field.
    const auto fields = ParseFieldPairs(TextArgument(pairs));
    if (!fields) throw std::invalid_argument("Field and value words must come in pairs");
    return c.HashMultiSet(LineText(key), *fields);
  });
}

bool NativeHashMultiSetArgv(void* handle, const char* key, const char* const* fields,
                            const char* const* values, int32_t count) {
  return WithClient(handle, false, [&](TarvishClient& c) {
    // Taken in a statement of its own, so that a count of 0 is refused before the values are
    // looked at. Both arrays share one count, and fields[i] belongs to values[i].
    const std::vector<std::string_view> names = NonEmpty(ArgumentArray(fields, count));
    return c.HashMultiSet(LineText(key), names, ArgumentArray(values, count));
  });
}

NativeDictionary NativeHashGetAll(void* handle, const char* key) {
  return WithClient(handle, kNoDictionary, [&](TarvishClient& c) {
    return MarshalDictionary(c.HashGetAll(LineText(key)));
  });
}

// ---- Pipeline ----

bool NativeSetPipelineMode(void* handle, bool enabled) {
  return WithClient(handle, false, [&](TarvishClient& c) {
    // The mode is switched before the queue is processed, so if processing throws, the function
    // gives false although SetPipelineMode(false) has already run.
    c.SetPipelineMode(enabled);
    if (!enabled) c.ProcessCommandQueue();  // the reply is dropped
    return true;
  });
}

bool NativeSetBatchSize(void* handle, int32_t size) {
  // The client refuses a size of 0 or less with an exception, which the guard turns into false.
  return WithClient(handle, false, [&](TarvishClient& c) {
    c.SetBatchSize(size);
    return true;
  });
}

char* NativeFlushPipeline(void* handle) {
  // The text is a new string that the caller releases with NativeFreeString. An exception from
  // processing the queue gives NULL, not an empty text.
  return WithClient<char*>(
      handle, nullptr, [&](TarvishClient& c) { return MarshalString(c.ProcessCommandQueue()); });
}

NativeStringList NativeSplitReplies(const char* text) {
  // Works on text alone, with no handle, hence Guarded in place of WithClient. The result is
  // released with NativeFreeStringList.
  return Guarded(kNoList,
                 [&] { return MarshalStringList(tarvish::SplitReplies(TextArgument(text))); });
}

int32_t NativeGetQueuedCommandCount(void* handle) {
  return WithClient<int32_t>(handle, 0,
                             [&](TarvishClient& c) { return c.GetQueuedCommandCount(); });
}

bool NativeIsPipelineMode(void* handle) {
  // False is also the neutral value: for an unknown handle it comes with the last error set and
  // says nothing about the mode.
  return WithClient(handle, false, [&](TarvishClient& c) { return c.IsPipelineMode(); });
}

int32_t NativeGetBatchSize(void* handle) {
  // SetBatchSize refuses sizes of 0 or less, so a size set through it cannot be confused with the
  // 0 returned on failure.
  return WithClient<int32_t>(handle, 0, [&](TarvishClient& c) { return c.GetBatchSize(); });
}

}  // extern "C"
