#include <tarvish/TarvishClient.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <tarvish/TextRules.h>
#include "ClientImpl.h"
#include "ClientName.h"
#include "CommandEncoding.h"
#include "Deadline.h"
#include "ReplyRules.h"
#include "Socket.h"

namespace tarvish {
namespace {

std::chrono::milliseconds CheckedTimeout(std::chrono::milliseconds timeout) {
  if (timeout.count() < 0) throw std::invalid_argument("Time-out must not be negative");
  return timeout;
}

ConnectionSettings HostAndPort(std::string_view host, std::int32_t port,
                               std::chrono::milliseconds connectTimeout) {
  ConnectionSettings settings;
  settings.host = std::string(host);
  settings.port = port;
  settings.connectTimeout = connectTimeout;
  return settings;
}

// The connection the settings ask for (checked already), keepalive set, the TLS handshake
// done within what the connect left of the connect time-out; a set *abandon gives the connect
// and the handshake up.
Socket Connect(const ConnectionSettings& settings, const std::atomic<bool>* abandon = nullptr) {
  if (!settings.unixPath.empty())
    return Socket::ConnectUnix(settings.unixPath, settings.connectTimeout, abandon);
  const Deadline deadline = Deadline::After(settings.connectTimeout);
  Socket socket = Socket::Connect(settings.host, static_cast<std::uint16_t>(settings.port),
                                  settings.connectTimeout, abandon);
  if (settings.keepalive.Enabled()) {
    socket.SetKeepalive(static_cast<int>(settings.keepalive.idle.count()),
                        static_cast<int>(settings.keepalive.interval.count()),
                        settings.keepalive.count);
  }
  if (settings.tls.enabled) {
    const std::string port = std::to_string(settings.port);
    const std::string where = settings.host.find(':') != std::string::npos
                                  ? "[" + settings.host + "]:" + port
                                  : settings.host + ":" + port;
    // At least a millisecond: a budget the connect used up still times out, never waits on.
    const auto left =
        std::chrono::milliseconds(deadline.IsSet() ? std::max(deadline.RemainingMs(), 1) : 0);
    if (abandon != nullptr) socket.WatchAbandon(abandon);
    socket.StartTls(settings.tls, settings.host, where, left);
  }
  return socket;
}

// The settings, checked before anything is dialled.
const ConnectionSettings& Checked(const ConnectionSettings& settings) {
  settings.Check();
  return settings;
}

}  // namespace

TarvishClient::TarvishClient(const ConnectionSettings& settings)
    : impl_(std::make_unique<Impl>(Connect(Checked(settings)))) {
  impl_->commandTimeout_ = settings.commandTimeout;
  impl_->SetUpSession(settings);
}

TarvishClient::TarvishClient(const ConnectionSettings& settings, const std::atomic<bool>& abandon)
    : impl_(std::make_unique<Impl>(Connect(Checked(settings), &abandon))) {
  impl_->commandTimeout_ = settings.commandTimeout;
  impl_->SetUpSession(settings);
}

TarvishClient::TarvishClient(std::string_view host, std::int32_t port)
    : TarvishClient(host, port, std::chrono::milliseconds(0)) {}

TarvishClient::TarvishClient(std::string_view host, std::int32_t port,
                             std::chrono::milliseconds connectTimeout)
    : TarvishClient(HostAndPort(host, port, connectTimeout)) {}

TarvishClient::Impl::Impl(Socket connected)
    : socket_(std::move(connected)),
      receiveBuffer_(std::make_unique_for_overwrite<char[]>(kReceiveBufferSize)) {
  socket_.WatchAbandon(&abandonRequested_);
  treeIndex_.wholeTrees = true;
}

void TarvishClient::Impl::SetUpSession(const ConnectionSettings& settings) {
  // Each step is an exchange of its own, so nothing follows a refused one. A failure throws
  // out of the constructor, whose Impl then closes the socket: the client never exists.
  if (!settings.password.empty()) {
    if (settings.user.empty()) {
      const std::string_view args[] = {settings.password};
      RequireOk("AUTH", args);
    } else {
      const std::string_view args[] = {settings.user, settings.password};
      RequireOk("AUTH", args);
    }
    authenticated_ = true;
  }
  if (settings.database != 0) SelectDatabase(settings.database);
  if (!settings.clientName.empty()) SetClientName(settings.clientName);
}

void TarvishClient::Impl::RequireOk(std::string_view command,
                                    std::span<const std::string_view> args) {
  // Its answer must be read, so it cannot wait in the queue.
  if (pipelineMode_) {
    throw MisuseError(std::string(command) + " cannot run in pipeline mode; nothing was sent");
  }
  RequireOkReply(ExecuteLine(command, args, ArgumentForm::kData).LastReply());
}

void TarvishClient::Impl::SelectDatabase(std::int32_t database) {
  if (database < 0) throw std::invalid_argument("The database must not be negative");
  const std::string number = FormatInt32(database);
  const std::string_view args[] = {number};
  RequireOk("SELECT", args);
}

void TarvishClient::Impl::SetClientName(std::string_view name) {
  CheckClientName(name);
  const std::string_view args[] = {"SETNAME", name};
  RequireOk("CLIENT", args);
}

void TarvishClient::SelectDatabase(std::int32_t database) {
  impl_->SelectDatabase(database);
}

void TarvishClient::SetClientName(std::string_view name) {
  impl_->SetClientName(name);
}

TarvishClient::~TarvishClient() = default;

void TarvishClient::Impl::Reentered() {
  reentered_ = true;
  throw MisuseError(
      "The client was called from inside an element sink or value block of its own call; "
      "nothing was sent");
}

void TarvishClient::Impl::OuterOfReentered() {
  reentered_ = false;
  throw MisuseError(
      "An element sink or value block called the client whose call it was part of; that call "
      "fails");
}

bool TarvishClient::Authenticate(std::string_view password) {
  const std::string_view args[] = {password};
  return impl_->Authenticate(args, nullptr);
}

bool TarvishClient::Authenticate(std::string_view password, std::string* reply) {
  const std::string_view args[] = {password};
  return impl_->Authenticate(args, reply);
}

bool TarvishClient::Authenticate(std::string_view user, std::string_view password,
                                 std::string* reply) {
  const std::string_view args[] = {user, password};
  return impl_->Authenticate(args, reply);
}

bool TarvishClient::Impl::Authenticate(std::span<const std::string_view> args, std::string* reply) {
  RefuseIfReentered();
  // The words are data: a password that looks quoted reaches the server with its quotes. A
  // failure leaves the flag false and the reply empty.
  authenticated_ = false;
  if (reply != nullptr) reply->clear();
  const Response response = ExecuteLine("AUTH", args, ArgumentForm::kData);
  authenticated_ = StatusReply(response.LastReply());
  if (reply != nullptr) *reply = response.LastReply();
  return authenticated_;
}

[[gnu::always_inline]] inline std::string TarvishClient::Impl::ExecuteRaw(
    std::string_view command, std::span<const std::string_view> args, ArgumentForm form) {
  const std::optional<std::chrono::milliseconds> wait = BlockingWaitOf(command, args);
  if (QueueWhileBatching(command, args, form, wait)) return std::string(Response::kQueuedReply);
  return ExecuteLine(command, args, form, nullptr, wait).Text();
}

std::string TarvishClient::ExecuteCommand(std::string_view command,
                                          std::span<const std::string_view> args) {
  return impl_->ExecuteRaw(command, args, ArgumentForm::kWords);
}

std::string TarvishClient::ExecuteCommand(std::string_view command,
                                          std::initializer_list<std::string_view> args) {
  return impl_->ExecuteRaw(command, std::span<const std::string_view>(args.begin(), args.size()),
                           ArgumentForm::kWords);
}

std::string TarvishClient::ExecuteCommand(std::string_view command,
                                          std::span<const std::string> args) {
  const std::vector<std::string_view> views(args.begin(), args.end());
  return impl_->ExecuteRaw(command, views, ArgumentForm::kWords);
}

std::string TarvishClient::ExecuteCommand(std::string_view command,
                                          std::span<const std::string_view> args,
                                          std::chrono::milliseconds timeout) {
  return impl_->ExecuteAlone(command, args, ArgumentForm::kWords, CheckedTimeout(timeout)).Text();
}

std::string TarvishClient::ExecuteCommand(std::string_view command,
                                          std::initializer_list<std::string_view> args,
                                          std::chrono::milliseconds timeout) {
  return ExecuteCommand(command, std::span<const std::string_view>(args.begin(), args.size()),
                        timeout);
}

std::string TarvishClient::ExecuteCommandArgv(std::string_view command,
                                              std::span<const std::string_view> args) {
  return impl_->ExecuteRaw(command, args, ArgumentForm::kData);
}

std::string TarvishClient::ExecuteCommandArgv(std::string_view command,
                                              std::initializer_list<std::string_view> args) {
  return ExecuteCommandArgv(command, std::span<const std::string_view>(args.begin(), args.size()));
}

Response TarvishClient::Impl::ExecuteTypedLine(CommandName command,
                                               std::span<const std::string_view> args) {
  // Apart when error replies raise, so that the usual line passes straight on.
  if (errorRepliesRaise_) return ExecuteTypedLineRaising(command, args);
  return ExecuteLine(command.View(), args, ArgumentForm::kData, &replyIndex_);
}

Response TarvishClient::Impl::ExecuteTypedLineRaising(CommandName command,
                                                      std::span<const std::string_view> args) {
  Response response = ExecuteLine(command.View(), args, ArgumentForm::kData, &replyIndex_);
  // Only the first byte of the reply is looked at, unless it is the mark of an error reply.
  const std::string_view whole = response.Whole();
  if (!response.queued && response.lastReply < whole.size() && whole[response.lastReply] == '-')
      [[unlikely]] {
    RaiseIfErrorReply(whole.substr(response.lastReply));
  }
  return response;
}

OwnReply TarvishClient::Impl::ReplyTo(Response&& response) noexcept {
  // A line only queued has its placeholder; an exchange that recorded no items (QUIT's end of
  // the stream) has nothing: the text rules read those.
  if (response.queued || replyIndex_.items.empty()) return {response.LastReply(), nullptr, {}};
  return {response.LastReply(), &replyIndex_,
          replyIndex_.decodeEach ? std::string_view(replyIndex_.raw) : response.Whole(),
          response.bodyAt == Response::BodyAt::kBody ? &ownBody_ : nullptr};
}

Response TarvishClient::Impl::ExecuteLine(std::string_view command,
                                          std::span<const std::string_view> args, ArgumentForm form,
                                          ReplyIndex* index,
                                          std::optional<std::chrono::milliseconds> wait) {
  if (!IsConnected()) throw NotConnectedError();
  RefuseIfReentered();
  if (IsQueueBypassCommand(command)) {
    // Written alone; lines waiting in the queue stay there and go out after it.
    sendBuffer_.Clear();
    AppendCommandLine(sendBuffer_, command, args, form);
    // Closing is what QUIT asks for: the end of the stream is its answer.
    return SendCommandInternal(sendBuffer_.View(), 1,
                               IsQuitCommand(command) ? StreamEnd::kAnswer : StreamEnd::kFailure,
                               index, commandTimeout_);
  }
  AppendCommandLine(commandQueue_, command, args, form);
  ++queuedCount_;
  queuedWait_ = CombinedWait(queuedWait_, wait);
  if (pipelineMode_ && queuedCount_ < batchSize_) return Response::Queued();
  return FlushQueue(index);
}

Response TarvishClient::Impl::ExecuteAlone(std::string_view command,
                                           std::span<const std::string_view> args,
                                           ArgumentForm form, std::chrono::milliseconds timeout) {
  if (!IsConnected()) throw NotConnectedError();
  RefuseIfReentered();
  sendBuffer_.Clear();
  AppendCommandLine(sendBuffer_, command, args, form);
  return SendCommandInternal(sendBuffer_.View(), 1,
                             IsQuitCommand(command) ? StreamEnd::kAnswer : StreamEnd::kFailure,
                             nullptr, timeout);
}

std::string TarvishClient::ProcessCommandQueue() {
  impl_->RefuseIfReentered();
  if (impl_->queuedCount_ == 0) return {};
  // Lines left waiting when the connection was lost or closed stay queued: nothing is written
  // to a socket that is gone, and the reason is the connection's state.
  if (!impl_->IsConnected()) throw NotConnectedError();
  return impl_->FlushQueue().Text();
}

Response TarvishClient::Impl::FlushQueue(ReplyIndex* index) {
  // The queue is emptied before the write: lines of a failing flush are lost. Swapping keeps
  // the capacity of both buffers, so a steady flow of batches allocates nothing.
  const auto lines = static_cast<std::size_t>(queuedCount_);
  const std::chrono::milliseconds timeout = ExchangeTimeout(commandTimeout_, queuedWait_);
  sendBuffer_.swap(commandQueue_);
  commandQueue_.Clear();
  queuedCount_ = 0;
  queuedWait_.reset();
  return SendCommandInternal(sendBuffer_.View(), lines, StreamEnd::kFailure, index, timeout);
}

Response TarvishClient::Impl::SendCommandInternal(std::string_view text, std::size_t lines,
                                                  StreamEnd atEnd, ReplyIndex* index,
                                                  std::chrono::milliseconds timeout) {
  // A request to abandon is for the exchange in progress: one made before this one is void.
  abandonRequested_.store(false, std::memory_order_relaxed);
  try {
    return Exchange(text, lines, atEnd, index, timeout);
  } catch (...) {
    broken_ = true;
    throw;
  }
}

void TarvishClient::SetBatchSize(std::int32_t size) {
  impl_->RefuseIfReentered();
  if (size <= 0) throw std::invalid_argument("Batch size must be greater than 0");
  impl_->batchSize_ = std::min(size, kMaxBatchSize);
}

std::int32_t TarvishClient::GetBatchSize() const noexcept {
  return impl_->batchSize_;
}

void TarvishClient::SetPipelineMode(bool enabled) noexcept {
  if (impl_->IgnoreIfReentered()) return;
  impl_->pipelineMode_ = enabled;
}

bool TarvishClient::IsPipelineMode() const noexcept {
  return impl_->pipelineMode_;
}

std::int32_t TarvishClient::GetQueuedCommandCount() const noexcept {
  return impl_->queuedCount_;
}

namespace {

std::uint64_t CheckedLimit(std::int64_t bytes, const char* refusal) {
  if (bytes <= 0) throw std::invalid_argument(refusal);
  return static_cast<std::uint64_t>(std::min(bytes, TarvishClient::kMostExchangeBytes));
}

}  // namespace

void TarvishClient::SetMaxReplyBytes(std::int64_t bytes) {
  impl_->limits_.reply = CheckedLimit(bytes, "Reply limit must be greater than 0");
}

std::int64_t TarvishClient::GetMaxReplyBytes() const noexcept {
  return static_cast<std::int64_t>(impl_->limits_.reply);
}

void TarvishClient::SetMaxExchangeBytes(std::int64_t bytes) {
  impl_->limits_.exchange = CheckedLimit(bytes, "Exchange limit must be greater than 0");
}

std::int64_t TarvishClient::GetMaxExchangeBytes() const noexcept {
  return static_cast<std::int64_t>(impl_->limits_.exchange);
}

void TarvishClient::SetCommandTimeout(std::chrono::milliseconds timeout) {
  impl_->RefuseIfReentered();
  impl_->commandTimeout_ = CheckedTimeout(timeout);
}

std::chrono::milliseconds TarvishClient::GetCommandTimeout() const noexcept {
  return impl_->commandTimeout_;
}

bool TarvishClient::IsAuthenticated() const noexcept {
  return impl_->authenticated_;
}

bool TarvishClient::IsConnected() const noexcept {
  return impl_->IsConnected();
}

void TarvishClient::RequestAbandon() noexcept {
  // Only a store to a lock-free atomic: safe in a signal handler.
  impl_->abandonRequested_.store(true, std::memory_order_relaxed);
}

void TarvishClient::Dispose() noexcept {
  // From inside a sink or block the socket would close under the exchange that called it.
  if (impl_->IgnoreIfReentered()) return;
  if (IsConnected()) {
    try {
      ExecuteCommand("QUIT", {});
    } catch (...) {
      // The connection is closed below whatever QUIT met.
    }
  }
  // The queue is left as it is: its count stays readable, and a flush of lines still waiting
  // fails as every later call does.
  impl_->socket_.ShutdownAndClose();
}

}  // namespace tarvish
