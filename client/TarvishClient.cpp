#include <tarvish/TarvishClient.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "CommandEncoding.h"
#include "ReplyRules.h"
#include "Socket.h"

namespace tarvish {
namespace {

std::uint16_t CheckedPort(std::int32_t port) {
  if (port < 0 || port > 65535) throw std::invalid_argument("Port must be between 0 and 65535");
  return static_cast<std::uint16_t>(port);
}

std::chrono::milliseconds CheckedTimeout(std::chrono::milliseconds timeout) {
  if (timeout.count() < 0) throw std::invalid_argument("Time-out must not be negative");
  return timeout;
}

}  // namespace

TarvishClient::TarvishClient(std::string_view host, std::int32_t port)
    : TarvishClient(host, port, std::chrono::milliseconds(0)) {}

TarvishClient::TarvishClient(std::string_view host, std::int32_t port,
                             std::chrono::milliseconds connectTimeout)
    : socket_(std::make_unique<Socket>(
          Socket::Connect(host, CheckedPort(port), CheckedTimeout(connectTimeout)))),
      receiveBuffer_(std::make_unique_for_overwrite<char[]>(kReceiveBufferSize)) {}

TarvishClient::~TarvishClient() = default;

bool TarvishClient::Authenticate(std::string_view password) {
  // The password is data: one that looks quoted reaches the server with its quotes. A failure
  // leaves the flag false.
  authenticated_ = false;
  const std::string_view args[] = {password};
  authenticated_ = StatusReply(ExecuteLine("AUTH", args, ArgumentForm::kData).LastReply());
  return authenticated_;
}

std::string TarvishClient::ExecuteCommand(std::string_view command,
                                          std::span<const std::string_view> args) {
  return ExecuteLine(command, args, ArgumentForm::kWords).Text();
}

std::string TarvishClient::ExecuteCommand(std::string_view command,
                                          std::initializer_list<std::string_view> args) {
  return ExecuteLine(command, std::span<const std::string_view>(args.begin(), args.size()),
                     ArgumentForm::kWords)
      .Text();
}

std::string TarvishClient::ExecuteCommand(std::string_view command,
                                          std::span<const std::string> args) {
  const std::vector<std::string_view> views(args.begin(), args.end());
  return ExecuteLine(command, views, ArgumentForm::kWords).Text();
}

std::string TarvishClient::ExecuteCommandArgv(std::string_view command,
                                              std::span<const std::string_view> args) {
  return ExecuteLine(command, args, ArgumentForm::kData).Text();
}

std::string TarvishClient::ExecuteCommandArgv(std::string_view command,
                                              std::initializer_list<std::string_view> args) {
  return ExecuteCommandArgv(command, std::span<const std::string_view>(args.begin(), args.size()));
}

TarvishClient::Response TarvishClient::ExecuteTyped(std::string_view command,
                                                    std::initializer_list<std::string_view> args) {
  return ExecuteLine(command, std::span<const std::string_view>(args.begin(), args.size()),
                     ArgumentForm::kData);
}

TarvishClient::Response TarvishClient::ExecuteTyped(std::string_view command,
                                                    std::span<const std::string_view> args) {
  return ExecuteLine(command, args, ArgumentForm::kData);
}

TarvishClient::Response TarvishClient::ExecuteLine(std::string_view command,
                                                   std::span<const std::string_view> args,
                                                   ArgumentForm form) {
  if (!IsConnected()) throw NotConnectedError();
  if (IsQueueBypassCommand(command)) {
    // Written alone; lines waiting in the queue stay there and go out after it.
    sendBuffer_.clear();
    AppendCommandLine(sendBuffer_, command, args, form);
    // Closing is what QUIT asks for: the end of the stream is its answer.
    return SendCommandInternal(sendBuffer_, 1,
                               IsQuitCommand(command) ? StreamEnd::kAnswer : StreamEnd::kFailure);
  }
  AppendCommandLine(commandQueue_, command, args, form);
  ++queuedCount_;
  if (pipelineMode_ && queuedCount_ < batchSize_) return {{}, 0, true};
  return FlushQueue();
}

std::string TarvishClient::ProcessCommandQueue() {
  if (queuedCount_ == 0) return {};
  return FlushQueue().text;
}

TarvishClient::Response TarvishClient::FlushQueue() {
  // The queue is emptied before the write: lines of a failing flush are lost. Swapping keeps
  // the capacity of both buffers, so a steady flow of batches allocates nothing.
  const auto lines = static_cast<std::size_t>(queuedCount_);
  sendBuffer_.swap(commandQueue_);
  commandQueue_.clear();
  queuedCount_ = 0;
  return SendCommandInternal(sendBuffer_, lines);
}

TarvishClient::Response TarvishClient::SendCommandInternal(std::string_view text, std::size_t lines,
                                                           StreamEnd atEnd) {
  try {
    return Exchange(text, lines, atEnd);
  } catch (const std::system_error&) {
    broken_ = true;
    throw;
  }
}

void TarvishClient::SetBatchSize(std::int32_t size) {
  if (size <= 0) throw std::invalid_argument("Batch size must be greater than 0");
  batchSize_ = std::min(size, kMaxBatchSize);
}

void TarvishClient::SetCommandTimeout(std::chrono::milliseconds timeout) {
  commandTimeout_ = CheckedTimeout(timeout);
}

bool TarvishClient::IsConnected() const noexcept {
  return socket_->IsOpen() && !broken_;
}

void TarvishClient::Dispose() noexcept {
  if (IsConnected()) {
    try {
      ExecuteCommand("QUIT", {});
    } catch (...) {
      // The connection is closed below whatever QUIT met.
    }
  }
  socket_->ShutdownAndClose();
  commandQueue_.clear();
  queuedCount_ = 0;
}

}  // namespace tarvish
