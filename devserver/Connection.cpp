#include "Connection.h"

#include <netdb.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Reply.h"

namespace tarvish::devserver {
namespace {

// The peer's address and port as "address port", for messages.
std::string PeerName(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  char host[NI_MAXHOST];
  char port[NI_MAXSERV];
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, port,
                    sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return "an unknown peer";
  }
  return std::string(host) + " port " + port;
}

}  // namespace

std::uint32_t Connection::WantedEvents() const {
  const bool pending = Unsent() > 0;
  switch (state_) {
    case State::Open: {
      const bool handshakeWrites = tls_ && tls_->WantsWrite();
      return (ReadingPaused() ? 0U : std::uint32_t{EPOLLIN}) |
             (pending || handshakeWrites ? EPOLLOUT : 0U);
    }
    case State::Closing:
    case State::PeerClosed:
      return EPOLLOUT;
    case State::Lingering:
      return EPOLLIN;
    case State::Done:
      break;
  }
  return 0;
}

void Connection::OnReadable(CommandProcessor& processor, std::span<char> scratch) {
  Receive(processor, scratch);
  CountOutput();
}

void Connection::OnWritable(CommandProcessor& processor, std::span<char> scratch) {
  if (tls_ && tls_->WantsWrite()) {
    Receive(processor, scratch);  // the handshake goes on
  } else {
    SendAndAnswer(processor);
    if (tls_ && tls_->Pending() && state_ == State::Open && !ReadingPaused()) {
      Receive(processor, scratch);
    }
  }
  CountOutput();
}

ssize_t Connection::ReadSome(std::span<char> scratch) {
  if (tls_) return tls_->Receive(scratch.data(), scratch.size());
  return ::recv(socket_.Get(), scratch.data(), scratch.size(), 0);
}

ssize_t Connection::WriteSome(std::string_view bytes) {
  if (tls_) return tls_->Send(bytes.data(), bytes.size());
  return ::send(socket_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void Connection::TlsFailed() {
  if (tls_->PeerSpeaksPlain()) {
    tls_.reset();
    return Refuse("ERR this port takes TLS connections only");
  }
  std::fprintf(stderr, "tarvish-devserver: TLS with %s failed: %s\n",
               PeerName(socket_.Get()).c_str(), tls_->Failure().c_str());
  // The session already sent its alert; the peer reads it before the close, which lingering
  // keeps from turning into a reset.
  tls_.reset();
  state_ = State::Closing;
  Flush();
}

void Connection::RetryBlocked(CommandProcessor& processor) {
  const std::vector<std::string> args = std::move(session_.blocked->args);
  session_.blocked.reset();
  processor.Execute(args, session_, output_);
  AnswerLines(processor);
  Flush();
  CountOutput();
}

void Connection::EndBlockedWait(CommandProcessor& processor) {
  session_.blocked.reset();
  output_.append("*-1\r\n");
  AnswerLines(processor);
  Flush();
  CountOutput();
}

void Connection::Refuse(std::string_view message) {
  Reply(output_).Error(message);
  state_ = State::Closing;
  Flush();
  CountOutput();
}

void Connection::Drop(std::string_view why) {
  std::fprintf(stderr, "tarvish-devserver: closing the connection of %s: %.*s\n",
               PeerName(socket_.Get()).c_str(), static_cast<int>(why.size()), why.data());
  state_ = State::Done;
  output_.Release();
  outputSent_ = 0;
  CountOutput();
}

void Connection::CountOutput() {
  // What the buffer takes from the memory while it holds replies.
  const std::size_t held = output_.empty() ? 0 : output_.Footprint();
  total_.held = total_.held - counted_ + held;
  counted_ = held;
}

void Connection::Receive(CommandProcessor& processor, std::span<char> scratch) {
  // Paused, only an error or hang-up brings the connection here; the send in OnWritable sees it.
  if (state_ == State::Open && ReadingPaused()) return;
  if (state_ != State::Open && state_ != State::Lingering) return;
  const ssize_t received = ReadSome(scratch);
  if (received < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
    if (tls_ && state_ == State::Open) return TlsFailed();
    state_ = State::Done;
    return;
  }
  if (state_ == State::Lingering) {
    // Input after the final reply is dropped; the peer's close ends the connection.
    if (received == 0) state_ = State::Done;
    return;
  }
  if (received == 0) {
    // Every complete line was answered before this read (reading pauses only while lines wait),
    // unless a blocking command waits: it and the lines behind it are given up.
    state_ = State::PeerClosed;
  } else {
    input_.Append(std::string_view(scratch.data(), static_cast<std::size_t>(received)));
    // A TLS record may hold more than one read took; epoll would not report the rest.
    while (tls_ && tls_->Pending()) {
      const ssize_t more = ReadSome(scratch);
      if (more <= 0) break;
      input_.Append(std::string_view(scratch.data(), static_cast<std::size_t>(more)));
    }
    if (session_.blocked && input_.Buffered() > kMaxInputWhileBlocked) {
      return Drop("it sent more than " + std::to_string(kMaxInputWhileBlocked) +
                  " bytes while a blocking command of its waited");
    }
    AnswerLines(processor);
  }
  Flush();
}

void Connection::SendAndAnswer(CommandProcessor& processor) {
  if (state_ != State::Open && state_ != State::Closing && state_ != State::PeerClosed) return;
  Flush();
  if (state_ == State::Open && !ReadingPaused()) {
    AnswerLines(processor);
    Flush();
  }
}

void Connection::AnswerLines(CommandProcessor& processor) {
  while (state_ == State::Open && !session_.closeAfterReply && !session_.blocked) {
    if (ReadingPaused()) {
      // The peer may have taken enough meanwhile; if not, the rest waits for POLLOUT.
      Flush();
      if (state_ != State::Open || ReadingPaused()) return;
    }
    const LineFramer::Result next = input_.Next();
    if (next.status == LineFramer::Status::Incomplete) break;
    if (next.status == LineFramer::Status::TooLong ||
        next.status == LineFramer::Status::Malformed) {
      Reply(output_).Error(next.status == LineFramer::Status::TooLong
                               ? std::string_view("ERR Protocol error: too big inline request")
                               : next.line);
      session_.closeAfterReply = true;
      break;
    }
    if (next.status == LineFramer::Status::Words) {
      processor.HandleWords(next.words, session_, output_);
    } else {
      processor.HandleLine(next.line, session_, output_);
    }
    if (limits_.closeAbove > 0 && Unsent() > limits_.closeAbove) {
      Flush();
      if (state_ == State::Open && Unsent() > limits_.closeAbove) {
        return Drop("its unsent replies passed the output limit of " +
                    std::to_string(limits_.closeAbove) + " bytes");
      }
    }
  }
  if (state_ == State::Open && session_.closeAfterReply) state_ = State::Closing;
}

void Connection::Flush() {
  if (state_ == State::Done) return;
  while (outputSent_ < output_.size()) {
    const std::string_view rest = output_.View().substr(outputSent_);
    const ssize_t sent = WriteSome(rest);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      state_ = State::Done;
      return;
    }
    outputSent_ += static_cast<std::size_t>(sent);
  }
  if (outputSent_ < output_.size()) {
    // Drop the sent front once it outweighs the rest, so a peer that keeps taking replies
    // without ever catching up does not keep them all; the bytes moved are fewer than those
    // dropped, and a large buffer gives the pages they took back.
    if (outputSent_ >= Unsent()) {
      output_.DropFront(outputSent_);
      outputSent_ = 0;
    }
    return;
  }
  // Everything went out: the buffer's storage serves the next replies, unless one large reply
  // made it a mapping, which clear() gives back.
  output_.clear();
  outputSent_ = 0;
  AfterFlush();
}

void Connection::AfterFlush() {
  if (state_ == State::PeerClosed) {
    state_ = State::Done;
  } else if (state_ == State::Closing) {
    if (tls_) tls_->Shutdown();
    ::shutdown(socket_.Get(), SHUT_WR);
    state_ = State::Lingering;
    lingerDeadline_ = Clock::now() + kLingerTime;
  }
}

}  // namespace tarvish::devserver
