// The exchange of the client: one logical write of command lines and the reads that bring back
// the reply to every one of them, and nothing else. The stream must hold exactly those
// replies: bytes before the write, bytes beyond the replies, the end of the stream before they
// are whole and a time-out all close the connection and raise, since any reply read after
// them would be taken for the answer to a later command.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include <tarvish/Errors.h>
#include <tarvish/TarvishClient.h>

#include "ClientImpl.h"
#include "Deadline.h"
#include "ReplyFramer.h"
#include "ReplyIndex.h"
#include "Socket.h"
#include "Utf8.h"

namespace tarvish {
namespace {

constexpr std::size_t kMaxBytes = ReplyFramer::kMaxResponseBytes;
static_assert(std::has_single_bit(kMaxBytes), "the growth of ArrivedBytes steps in powers of two");

// The bytes of one exchange. Every read goes to the receive buffer; as long as one read holds
// them all they stay there (the usual short exchange allocates nothing), and once a second read
// is needed they move to a string that grows with the bytes that arrive, never with what a
// reply header claims, and never past the ceiling of one exchange.
class ArrivedBytes {
 public:
  ArrivedBytes(char* buffer, std::size_t capacity) noexcept
      : buffer_(buffer), capacity_(capacity) {}

  // Where the next read goes.
  char* ReadTarget() {
    if (!spilled_ && inBuffer_ > 0) {
      spilled_ = true;
      text_.assign(buffer_, inBuffer_);
    }
    return buffer_;
  }

  // How much the next read may take: the buffer, less what would pass the ceiling. Above zero
  // as long as Size() is below the ceiling.
  std::size_t Capacity() const noexcept { return std::min(capacity_, kMaxBytes - Size()); }

  // Takes in the n bytes that the last read put at ReadTarget().
  void Commit(std::size_t n) {
    if (!spilled_) {
      inBuffer_ = n;
      return;
    }
    // Grown to powers of two, at most the ceiling (itself one): the step to the ceiling then
    // starts from half of it, so that while the bytes move, old and new string together hold
    // no more than the ceiling, and a flood cannot make the growth take more.
    if (text_.size() + n > text_.capacity()) {
      text_.reserve(
          std::min(std::bit_ceil(std::max(2 * text_.capacity(), text_.size() + n)), kMaxBytes));
    }
    text_.append(buffer_, n);
  }

  std::string_view View() const noexcept {
    return spilled_ ? std::string_view(text_) : std::string_view(buffer_, inBuffer_);
  }
  std::size_t Size() const noexcept { return spilled_ ? text_.size() : inBuffer_; }

  // The bytes as a string of their own (moved out when they already are one).
  std::string Take() { return spilled_ ? std::move(text_) : std::string(View()); }

 private:
  char* buffer_;
  std::size_t capacity_;
  std::size_t inBuffer_ = 0;
  bool spilled_ = false;
  std::string text_;
};

// Up to `limit` bytes for an error message, between double quotes: printable ASCII as it is,
// CR, LF, tab, backslash and double quote as C escapes, every other byte as \xHH; "..." after
// the quotes when bytes were left out.
std::string Quoted(std::string_view bytes, std::size_t limit = 32) {
  std::string shown = "\"";
  for (const char c : bytes.substr(0, limit)) {
    switch (c) {
      case '\r':
        shown += "\\r";
        break;
      case '\n':
        shown += "\\n";
        break;
      case '\t':
        shown += "\\t";
        break;
      case '\\':
        shown += "\\\\";
        break;
      case '"':
        shown += "\\\"";
        break;
      default:
        if (c >= 0x20 && c < 0x7F) {
          shown.push_back(c);
        } else {
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
          shown += hex;
        }
    }
  }
  shown += '"';
  if (bytes.size() > limit) shown += "...";
  return shown;
}

std::string Bytes(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

}  // namespace

// One exchange, step by step. Every failure closes the socket before it is raised; the caller
// marks the connection broken.
class TarvishClient::Impl::ExchangeRun {
 public:
  // With an index, the items of the last reply are recorded in it (see ReplyIndex).
  ExchangeRun(Socket& socket, char* buffer, std::size_t lines, std::chrono::milliseconds timeout,
              StreamEnd atEnd, ReplyIndex* index) noexcept
      : socket_(socket),
        arrived_(buffer, kReceiveBufferSize),
        framer_(lines, index != nullptr ? &index->items : nullptr),
        index_(index),
        lines_(lines),
        timeout_(timeout),
        deadline_(Deadline::After(timeout)),
        atEnd_(atEnd) {}

  // One look that does not wait, before anything is written: what arrived by now was sent
  // before the command, so it answers none of its lines. False when the stream has ended and
  // that is the answer (QUIT): nothing is to be written then.
  bool FindNothingWaiting() {
    const Socket::Waiting waiting = socket_.Peek();
    if (waiting == Socket::Waiting::kNothing) [[likely]] {
      return true;
    }
    return FoundWaiting(waiting);
  }

  // Writes the text. Replies that arrive meanwhile are read too, so that neither side can fill
  // its buffers and wait for the other for good.
  void Write(std::string_view text) {
    std::size_t sent = socket_.SendAvailable(text);
    while (sent < text.size()) {
      CheckDeadline();
      const Socket::Readiness ready = socket_.Wait(true, true, deadline_.RemainingMs());
      if (!ready.readable && !ready.writable) throw TimedOut();
      if (ready.readable) {
        if (const auto received =
                socket_.ReceiveAvailable(arrived_.ReadTarget(), arrived_.Capacity())) {
          TakeIn(*received);
          if (ended_) throw ClosedBeforeWhole();  // the rest of the lines cannot be answered
          if (state_ != ReplyFramer::State::kIncomplete) {
            throw Fail<ProtocolError>(
                "Server sent every reply awaited before the command lines "
                "were all written; connection closed");
          }
        }
      }
      if (ready.writable) sent += socket_.SendAvailable(text.substr(sent));
    }
  }

  // Reads until every reply is whole (or, for QUIT, until the stream ended).
  void ReadUntilWhole() {
    while (state_ == ReplyFramer::State::kIncomplete && !ended_) {
      if (!deadline_.IsSet()) {
        TakeIn(socket_.ReceiveSome(arrived_.ReadTarget(), arrived_.Capacity()));
      } else if (!socket_.Wait(true, false, deadline_.RemainingMs()).readable) {
        throw TimedOut();
      } else if (const auto received =
                     socket_.ReceiveAvailable(arrived_.ReadTarget(), arrived_.Capacity())) {
        TakeIn(*received);
      }
    }
  }

  // The replies as a response text, decoded once over all of them, so that no character is
  // cut where a read ended.
  Response Decoded() {
    const std::string_view bytes = arrived_.View();
    const std::size_t lastReply = std::min(framer_.LastReplyStart(), bytes.size());
    Response response;
    if (IsValidUtf8(bytes)) {
      response.lastReply = lastReply;
      response.text = arrived_.Take();
    } else {
      // The recorded items count the bytes as they came: the last reply's bytes are kept for
      // them, and each value is decoded on its own.
      if (index_ != nullptr) {
        index_->decodeEach = true;
        index_->base = lastReply;
        index_->raw.assign(bytes.substr(lastReply));
      }
      // Replies begin after a CR LF, so decoding up to one on its own changes nothing; the
      // offset of the last reply is taken in the decoded text.
      AppendDecodedUtf8(response.text, bytes.substr(0, lastReply));
      response.lastReply = response.text.size();
      AppendDecodedUtf8(response.text, bytes.substr(lastReply));
    }
    return response;
  }

 private:
  // The end of the stream, or bytes, found before the write: false for the end that is the
  // answer (QUIT), otherwise raises.
  [[gnu::noinline]] bool FoundWaiting(Socket::Waiting waiting) {
    if (waiting == Socket::Waiting::kEnd) {
      if (atEnd_ == StreamEnd::kAnswer) return false;
      throw Fail<ConnectionClosedError>("Server closed the connection; the command was not sent");
    }
    char* const target = arrived_.ReadTarget();
    const std::size_t count = socket_.ReceiveAvailable(target, arrived_.Capacity()).value_or(0);
    throw Fail<ProtocolError>("Server sent " + Bytes(count) + " that no command asked for (" +
                              Quoted(std::string_view(target, count)) +
                              "); the command was not sent; connection closed");
  }

  // Takes in one read of `received` bytes: 0 is the end of the stream. When that is the answer
  // the socket is left as it is: the next exchange finds the end again, before its write, and
  // takes it as its answer too (QUIT) or fails.
  void TakeIn(std::size_t received) {
    if (received == 0) {
      if (atEnd_ != StreamEnd::kAnswer) throw ClosedBeforeWhole();
      ended_ = true;
      return;
    }
    arrived_.Commit(received);
    const std::string_view bytes = arrived_.View();
    state_ = framer_.Advance(bytes);
    if (state_ == ReplyFramer::State::kComplete) {
      if (framer_.End() < bytes.size()) {
        const std::string_view surplus = bytes.substr(framer_.End());
        throw Fail<ProtocolError>("Server sent " + Bytes(surplus.size()) +
                                  " beyond the replies awaited (" + Quoted(surplus) +
                                  "); connection closed");
      }
      return;
    }
    if (state_ == ReplyFramer::State::kImpossible) throw CannotBeRight(bytes);
    if (bytes.size() >= kMaxBytes) {
      throw Fail<ProtocolError>(
          "Replies from server exceed 512 MiB for one exchange; connection closed");
    }
    // Checked after every read too: a server that keeps sending would never let a wait run out.
    CheckDeadline();
  }

  void CheckDeadline() {
    if (deadline_.HasPassed()) throw TimedOut();
  }

  // Closes the socket and builds the error to raise.
  template <typename Error>
  Error Fail(const std::string& what) {
    socket_.Close();
    return Error(what);
  }

  ConnectionClosedError ClosedBeforeWhole() {
    const std::size_t size = arrived_.Size();
    if (size == 0)
      return Fail<ConnectionClosedError>("Server closed the connection before replying");
    return Fail<ConnectionClosedError>("Server closed the connection; the " +
                                       std::string(lines_ > 1 ? "replies were" : "reply was") +
                                       " cut after " + Bytes(size));
  }

  ProtocolError CannotBeRight(std::string_view bytes) {
    const std::size_t at = framer_.FaultAt();
    if (framer_.GetFault() == ReplyFramer::Fault::kBodyEnd) {
      return Fail<ProtocolError>("Bulk reply from server is not followed by CR LF (" +
                                 Quoted(bytes.substr(at), 8) + "); connection closed");
    }
    const std::string_view rest = bytes.substr(at);
    const std::string_view header = rest.substr(0, rest.find("\r\n"));
    return Fail<ProtocolError>("Reply header " + Quoted(header, 40) +
                               " from server cannot be right; connection closed");
  }

  // When the time-out passes, replies still on their way would be taken for the answers to
  // later commands: the connection is closed instead.
  TimeoutError TimedOut() {
    return Fail<TimeoutError>("Timed out after " + std::to_string(timeout_.count()) +
                              " ms waiting for the server; the command may have run on the "
                              "server; connection closed");
  }

  Socket& socket_;
  ArrivedBytes arrived_;
  ReplyFramer framer_;
  ReplyIndex* index_;
  ReplyFramer::State state_ = ReplyFramer::State::kIncomplete;
  std::size_t lines_;
  std::chrono::milliseconds timeout_;
  // One deadline for the whole exchange.
  Deadline deadline_;
  StreamEnd atEnd_;
  bool ended_ = false;  // the stream ended, and that is the answer
};

Response TarvishClient::Impl::Exchange(std::string_view text, std::size_t lines, StreamEnd atEnd,
                                       ReplyIndex* index) {
  if (index != nullptr) index->Clear();
  ExchangeRun run(socket_, receiveBuffer_.get(), lines, commandTimeout_, atEnd, index);
  if (!run.FindNothingWaiting()) return {};
  run.Write(text);
  run.ReadUntilWhole();
  return run.Decoded();
}

}  // namespace tarvish
