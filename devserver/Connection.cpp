#include "Connection.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <string_view>

#include "Reply.h"

namespace tarvish::devserver {

short Connection::WantedEvents() const {
  const bool pending = outputSent_ < output_.size();
  switch (state_) {
    case State::Open:
      return static_cast<short>(POLLIN | (pending ? POLLOUT : 0));
    case State::Closing:
    case State::PeerClosed:
      return POLLOUT;
    case State::Lingering:
      return POLLIN;
    case State::Done:
      break;
  }
  return 0;
}

void Connection::OnReadable(CommandProcessor& processor, std::span<char> scratch) {
  if (state_ != State::Open && state_ != State::Lingering) return;
  const ssize_t received = ::recv(socket_.Get(), scratch.data(), scratch.size(), 0);
  if (received < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
    state_ = State::Done;
    return;
  }
  if (state_ == State::Lingering) {
    // Input after the final reply is dropped; the peer's close ends the connection.
    if (received == 0) state_ = State::Done;
    return;
  }
  if (received == 0) {
    state_ = State::PeerClosed;
  } else {
    input_.Append(std::string_view(scratch.data(), static_cast<std::size_t>(received)));
    AnswerLines(processor);
  }
  Flush();
}

void Connection::OnWritable() {
  if (state_ == State::Open || state_ == State::Closing || state_ == State::PeerClosed) Flush();
}

void Connection::AnswerLines(CommandProcessor& processor) {
  while (!session_.closeAfterReply) {
    const LineFramer::Result next = input_.Next();
    if (next.status == LineFramer::Status::Incomplete) break;
    if (next.status == LineFramer::Status::TooLong) {
      Reply(output_).Error("ERR Protocol error: too big inline request");
      session_.closeAfterReply = true;
      break;
    }
    processor.HandleLine(next.line, session_, output_);
  }
  if (session_.closeAfterReply) state_ = State::Closing;
}

void Connection::Flush() {
  while (outputSent_ < output_.size()) {
    const std::string_view rest = std::string_view(output_).substr(outputSent_);
    const ssize_t sent = ::send(socket_.Get(), rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      state_ = State::Done;
      return;
    }
    outputSent_ += static_cast<std::size_t>(sent);
  }
  // Everything went out: reuse the buffer's storage for the next replies.
  output_.clear();
  outputSent_ = 0;
  AfterFlush();
}

void Connection::AfterFlush() {
  if (state_ == State::PeerClosed) {
    state_ = State::Done;
  } else if (state_ == State::Closing) {
    ::shutdown(socket_.Get(), SHUT_WR);
    state_ = State::Lingering;
    lingerDeadline_ = Clock::now() + kLingerTime;
  }
}

}  // namespace tarvish::devserver
