#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tarvish/TarvishClient.h>
#include <tarvish/ValueBlock.h>

#include "BlockingWait.h"
#include "CommandEncoding.h"
#include "LineBuffer.h"
#include "ReplyFramer.h"
#include "ReplyIndex.h"
#include "ReplyRules.h"
#include "Socket.h"

namespace tarvish {

// A response text and where in it the reply to the last line written begins (its end when that
// reply never came). A command that was only queued has the placeholder reply, which is built
// as a text only for the callers that return the text (a typed operation reads it where it is).
// When a typed operation's reply is a bulk string, its body is received apart from the text,
// which then ends where the body begins: into the client's own body string, or into the block
// the operation gave. The structure holds no more than it must: the typed operations make one
// for every call, queued ones included.
struct Response {
  static constexpr std::string_view kQueuedReply = "+QUEUED\r\n";
  // The response of a line only queued. Made member by member: the typed operations make one
  // for every queued call, and filling the whole structure with zeros first costs more.
  static Response Queued() noexcept {
    Response response;
    response.queued = true;
    return response;
  }
  enum class BodyAt : std::uint8_t { kText, kBody, kBlock };
  std::string text;
  std::size_t lastReply = 0;
  bool queued = false;
  BodyAt bodyAt = BodyAt::kText;
  // A typed operation reads a reply that the client's receive buffer holds whole where it
  // arrived; the buffer keeps it until the next exchange: `text` then stays empty.
  std::string_view received{};

  bool InReceiveBuffer() const noexcept { return received.data() != nullptr; }
  // Every byte of the replies, less a body received apart.
  std::string_view Whole() const noexcept {
    return InReceiveBuffer() ? received : std::string_view(text);
  }
  std::string_view LastReply() const noexcept {
    return queued ? kQueuedReply : Whole().substr(lastReply);
  }
  std::string Text() && {
    if (queued) return std::string(kQueuedReply);
    return InReceiveBuffer() ? std::string(received) : std::move(text);
  }
};

// Everything a TarvishClient holds, behind its one pointer, and the steps of its exchanges. The
// public header shows none of it, so it may change without changing the class's layout. One
// block, allocated when the client is made; the socket lives in it. Hidden, although it is
// nested in an exported class: none of it is part of the shared library's interface.
struct __attribute__((visibility("hidden"))) TarvishClient::Impl {
  explicit Impl(Socket connected);

  // The steps after connecting that the settings ask for: the login, SELECT, CLIENT SETNAME;
  // throws when one is not answered "+OK".
  void SetUpSession(const ConnectionSettings& settings);

  // AUTH with the words as data; the outcome, also kept as authenticated_. *reply (when not
  // null) receives the reply.
  bool Authenticate(std::span<const std::string_view> args, std::string* reply);

  // A command of the session's set-up, its words as data, which must be answered "+OK"
  // (RequireOkReply); MisuseError in pipeline mode.
  void RequireOk(std::string_view command, std::span<const std::string_view> args);
  void SelectDatabase(std::int32_t database);
  void SetClientName(std::string_view name);

  // The command line of `command` and `args` in the given form, sent at once or queued. With
  // an index, the framer records in it the items of the reply to this line.
  // `wait`: what the line may block on the server by design (BlockingWait), which the time-out
  // of the exchange that writes it allows for.
  Response ExecuteLine(std::string_view command, std::span<const std::string_view> args,
                       ArgumentForm form, ReplyIndex* index = nullptr,
                       std::optional<std::chrono::milliseconds> wait = std::nullopt);

  // The line written alone at once, whatever the mode (queued lines stay queued), its exchange
  // bounded by `timeout` (zero: none) instead of the command time-out.
  Response ExecuteAlone(std::string_view command, std::span<const std::string_view> args,
                        ArgumentForm form, std::chrono::milliseconds timeout);

  // The usual call in pipeline mode, inline: queues the line when it is to wait for a flush (a
  // command that does not pass the queue by, on a connection that is usable, while the batch
  // is not full) and returns true. False, with nothing queued, for every other line, which
  // ExecuteLine then runs. Throws as ExecuteLine does for a line that cannot be built.
  bool QueueWhileBatching(std::string_view command, std::span<const std::string_view> args,
                          ArgumentForm form, std::optional<std::chrono::milliseconds> wait) {
    if (!Batching() || IsQueueBypassCommand(command)) return false;
    AppendCommandLine(commandQueue_, command, args, form);
    ++queuedCount_;
    if (wait) [[unlikely]] queuedWait_ = CombinedWait(queuedWait_, wait);
    return true;
  }
  // The same for a typed operation, whose name never passes the queue by.
  bool QueueWhileBatching(CommandName command, std::span<const std::string_view> args) {
    if (!Batching()) return false;
    AppendCommandLine(commandQueue_, TypedWords{command, args});
    ++queuedCount_;
    return true;
  }
  // True when a line now goes to the queue and waits there (never from inside a sink or block
  // of the caller's: ExecuteLine refuses that call).
  bool Batching() const noexcept {
    return pipelineMode_ && queuedCount_ + 1 < batchSize_ && IsConnected() && !inCallerCode_;
  }

  // Refuses a call made from inside an element sink or value block of this client's own call:
  // MisuseError, nothing sent or changed, and the outer call is marked to fail too.
  void RefuseIfReentered() {
    if (inCallerCode_) [[unlikely]] {
      Reentered();
    }
  }
  [[noreturn]] void Reentered();
  // For the calls that cannot raise (SetPipelineMode, Dispose): true, with the outer call
  // marked to fail and nothing changed, when made from inside a sink or block.
  bool IgnoreIfReentered() noexcept {
    if (!inCallerCode_) [[likely]] {
      return false;
    }
    reentered_ = true;
    return true;
  }
  // In force while code of the caller's (an element sink, a value block) runs inside one of
  // this client's calls: a call into the client from that code is refused (see
  // RefuseIfReentered).
  class CallerCode {
   public:
    CallerCode(Impl& impl, bool inForce) noexcept : impl_(impl) { impl.inCallerCode_ = inForce; }
    ~CallerCode() { impl_.inCallerCode_ = false; }
    CallerCode(const CallerCode&) = delete;
    CallerCode& operator=(const CallerCode&) = delete;

   private:
    Impl& impl_;
  };
  // Around a call that runs code of the caller's: Begin at its start, End once its result is
  // made, which raises MisuseError when that code called the client, even if it caught the
  // error, since the result was made around the refused call.
  void BeginCallerCalls() noexcept { reentered_ = false; }
  void EndCallerCalls() {
    if (reentered_) [[unlikely]] {
      OuterOfReentered();
    }
  }
  [[noreturn]] void OuterOfReentered();

  // What the raw commands send through: the text they return, the placeholder reply of a line
  // only queued, else the replies of every line the exchange wrote. Defined inline where the
  // raw commands are, its one caller.
  std::string ExecuteRaw(std::string_view command, std::span<const std::string_view> args,
                         ArgumentForm form);

  // What the typed operations send through: their arguments are data, sent so that the server
  // stores exactly them, and their reply rule reads LastReply(), the reply to their own line
  // even when queued lines went out before it, or ReplyTo, that reply as the framer walked it.
  Response ExecuteTyped(CommandName command, std::initializer_list<std::string_view> args) {
    return ExecuteTyped(command, std::span<const std::string_view>(args.begin(), args.size()));
  }
  Response ExecuteTyped(CommandName command, std::span<const std::string_view> args) {
    if (QueueWhileBatching(command, args)) return Response::Queued();
    return ExecuteTypedLine(command, args);
  }
  // ExecuteLine for a typed operation's line, out of line: the name goes in registers, so the
  // inline path above keeps no copy of it in memory.
  Response ExecuteTypedLine(CommandName command, std::span<const std::string_view> args);
  // The same, raising ServerReplyError when the reply to the line is an error reply.
  Response ExecuteTypedLineRaising(CommandName command, std::span<const std::string_view> args);
  OwnReply ReplyTo(Response&& response) noexcept;

  // A Try operation's exchange and reply rule; MisuseError in pipeline mode.
  std::optional<std::string> ExecuteTry(CommandName command,
                                        std::initializer_list<std::string_view> args);
  // Raises MisuseError in pipeline mode, where a Try operation's reply could not be its own.
  void RefuseTryInPipelineMode() const;

  // A value operation's exchange with a bulk body received into `into` (Response::BodyAt
  // kBlock), and its reply rule, the value left in `into`: the plain rule, or with `optional`
  // the Try rule (false for an absent value).
  bool ValueInto(CommandName command, std::initializer_list<std::string_view> args,
                 ValueBlock& into, bool optional);

  // Sends the queue (not empty) in one write and reads the replies to all of its lines.
  Response FlushQueue(ReplyIndex* index = nullptr);

  // Command's steps: the words sent (or queued), and the trees of an exchange that recorded
  // them whole in treeIndex_ (the connection is closed when they cannot be built). With a
  // time-out the line is written alone at once and the exchange bounded by it (zero: none).
  Reply Command(std::span<const std::string_view> words,
                std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  Reply CommandAlone(std::span<const std::string_view> words, std::chrono::milliseconds timeout);
  std::vector<Reply> Trees(Response&& response, std::size_t lines);
  std::vector<Reply> FlushReplies();

  // What the end of the stream is to an exchange: a failure, or its answer (QUIT asks for it).
  enum class StreamEnd : bool { kFailure, kAnswer };

  // The exchange: checks that nothing waits to be read, writes text (`lines` whole command
  // lines, each ended by CR LF) and reads until `lines` replies are whole, and no more.
  // SendCommandInternal marks the connection broken when it raises.
  // `timeout` bounds the exchange (zero: no bound).
  Response SendCommandInternal(std::string_view text, std::size_t lines, StreamEnd atEnd,
                               ReplyIndex* index, std::chrono::milliseconds timeout);
  Response Exchange(std::string_view text, std::size_t lines, StreamEnd atEnd, ReplyIndex* index,
                    std::chrono::milliseconds timeout);
  class ExchangeRun;  // the steps of one exchange

  bool IsConnected() const noexcept { return socket_.IsOpen() && !broken_; }

  Socket socket_;
  // Every read goes here first; allocated once, its pages untouched until a read needs them.
  std::unique_ptr<char[]> receiveBuffer_;
  std::int32_t batchSize_ = kDefaultBatchSize;
  // Ready-to-send lines, each already ended by CR LF, so a flush writes the buffer as it is.
  LineBuffer commandQueue_;
  std::int32_t queuedCount_ = 0;
  // What the queued lines may block on the server by design, all together (see BlockingWait).
  std::optional<std::chrono::milliseconds> queuedWait_;
  // Reused for lines that bypass the queue and for the batch taken out of the queue.
  LineBuffer sendBuffer_;
  // The items of the reply to the last typed line, recorded by the framer.
  ReplyIndex replyIndex_;
  // The items of every reply of an exchange of Command's, recorded whole.
  ReplyIndex treeIndex_;
  // The replies Command kept for ProcessCommandQueueReplies.
  std::vector<Reply> keptReplies_;
  // Where the body of a typed line's bulk reply goes, while a value operation that keeps its
  // value in a block of its own runs (null: into ownBody_).
  ValueBlock* valueBlock_ = nullptr;
  // The body of the last typed line's bulk reply (decoded), when it went to no block of the
  // caller's (Response::BodyAt::kBody): the value rule moves it out.
  std::string ownBody_;
  std::chrono::milliseconds commandTimeout_{0};
  ReplyFramer::Limits limits_;
  bool pipelineMode_ = false;
  bool authenticated_ = false;
  bool errorRepliesRaise_ = false;
  // Set by the first failed send or receive; the connection is unusable from then on.
  bool broken_ = false;
  // Set while code of the caller's runs inside one of this client's calls (CallerCodeScope),
  // and when a call into the client was made from there.
  bool inCallerCode_ = false;
  bool reentered_ = false;
  // Set by RequestAbandon, possibly from a signal handler; the socket looks at it in its waits.
  std::atomic<bool> abandonRequested_{false};
  static_assert(std::atomic<bool>::is_always_lock_free, "RequestAbandon must be signal-safe");
};

}  // namespace tarvish
