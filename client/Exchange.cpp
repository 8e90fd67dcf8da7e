// The exchange of the client: one logical write of command lines and the reads that bring back
// the reply to every one of them, and nothing else. The stream must hold exactly those
// replies: bytes before the write, bytes beyond the replies, the end of the stream before they
// are whole and a time-out all close the connection and raise, since any reply read after
// them would be taken for the answer to a later command.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <tarvish/Errors.h>
#include <tarvish/TarvishClient.h>

#include "BlockFill.h"
#include "ClientImpl.h"
#include "Deadline.h"
#include "ReplyFramer.h"
#include "ReplyIndex.h"
#include "Socket.h"
#include "Utf8.h"

namespace tarvish {
namespace {

// Room kept after a body received apart, for its CR LF and for bytes that come beyond it.
constexpr std::size_t kAfterBodyRoom = 64;

// The bytes of one exchange, each read checked for UTF-8 as it comes in. The reads go to the
// receive buffer, one after the other (see FurtherReadsBound); as long as it holds them all
// they stay there (a short exchange allocates nothing and copies nothing, however the stream
// splits its reads), and after that they move to a string that grows with the bytes that
// arrive, never with what a reply header claims, and never past the limit of one exchange;
// later reads go straight into it. The body of a bulk string that is the last
// reply may be received apart, into a block of its own (the caller's result): the bytes before
// it stay where they are, and every later read goes into that block.
class ArrivedBytes {
 public:
  // watch: looked at while the bytes move to a larger string.
  ArrivedBytes(char* buffer, std::size_t capacity, std::size_t limit, MoveWatch& watch) noexcept
      : buffer_(buffer), capacity_(capacity), limit_(limit), watch_(watch) {}

  // Where the next read goes and how much it may take: above zero as long as Size() is below
  // the limit.
  std::span<char> ReadRoom() {
    if (body_) {
      room_ = body_->Room();
    } else if (text_) {
      room_ = text_->Room();
    } else if (inBuffer_ == 0) {
      room_ = {buffer_, std::min(capacity_, limit_)};
    } else if (inBuffer_ < FurtherReadsBound()) {
      room_ = {buffer_ + inBuffer_, FurtherReadsBound() - inBuffer_};
    } else {
      // The bytes move to a string of their own, grown to powers of two and never past the
      // limit, so that a flood cannot make the growth take more.
      textBytes_.emplace(&watch_);
      text_.emplace(textBytes_->block, limit_, 0);
      text_->Append(std::string_view(buffer_, inBuffer_));
      return ReadRoom();
    }
    return room_;
  }

  // Takes in the n bytes that the last read put at the start of ReadRoom().
  void Commit(std::size_t n) noexcept {
    utf8_.Add(std::string_view(room_.data(), n));
    if (body_) {
      body_->Commit(n);
    } else if (text_) {
      text_->Commit(n);
    } else {
      inBuffer_ += n;
    }
  }

  // The bytes in the order they came, less a body received apart and what came after it.
  std::string_view View() const noexcept {
    const std::string_view all = text_ ? text_->Bytes() : std::string_view(buffer_, inBuffer_);
    return body_ ? all.substr(0, head_) : all;
  }
  // Every byte received.
  std::size_t Size() const noexcept { return View().size() + (body_ ? body_->Filled() : 0); }
  bool ValidUtf8() const noexcept { return utf8_.Valid(); }

  // From now on the bytes from `begin` of View() on (a bulk body of `length` bytes, and what
  // comes after it) go into `block`; those that came already are moved there now.
  void ReceiveBodyApart(ValueBlock& block, std::size_t begin, std::size_t length) {
    const std::string_view came = View().substr(begin);
    // A body that came whole takes a block of its size (a short value stays in the string
    // itself); one still on its way, room for what may come after it too.
    const std::size_t limit =
        came.size() >= length + 2 ? came.size() : std::min(length + kAfterBodyRoom, limit_ - begin);
    body_.emplace(block, limit, length);
    body_->Append(came);
    head_ = begin;
  }
  bool BodyApart() const noexcept { return body_.has_value(); }
  // The bytes received apart: the body, then what came after it.
  std::string_view Body() const noexcept { return body_->Bytes(); }
  // Leaves the block apart holding the body alone.
  void FinishBody(std::size_t length) { body_->Finish(length); }

  // True while every byte is in the receive buffer, where the reads put it.
  bool InReceiveBuffer() const noexcept { return !text_; }

  // The bytes of View() as a string of their own (moved out when they already are one).
  std::string Take() {
    if (!text_) return std::string(View());
    text_->Finish(View().size());
    return std::move(textBytes_->bytes);
  }

 private:
  // How far into the buffer the reads after the first may fill it: a quarter. A reply that
  // the stream splits into a few reads stays where it arrived; one that needs more moves to a
  // string of its own early, before it has made the rest of the buffer resident and with
  // little to copy. (The first read may fill the whole buffer.)
  std::size_t FurtherReadsBound() const noexcept {
    return std::max<std::size_t>(std::min(capacity_, limit_) / 4, 1);
  }

  char* buffer_;
  std::size_t capacity_;
  std::size_t limit_;
  MoveWatch& watch_;
  std::size_t inBuffer_ = 0;
  std::span<char> room_;
  Utf8Check utf8_;
  std::optional<StringWithBlock> textBytes_;
  std::optional<BlockFill> text_;
  std::optional<BlockFill> body_;
  std::size_t head_ = 0;  // with a body apart, the bytes of View() before it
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
class TarvishClient::Impl::ExchangeRun final : private MoveWatch {
 public:
  // With an index, the items of the last reply are recorded in it (see ReplyIndex), and when
  // that reply is a bulk string its body is received apart: into `block`, or when that is null
  // into a string of the exchange's own, which the client keeps for the value rule
  // (TakeOwnBody).
  ExchangeRun(Socket& socket, char* buffer, std::size_t lines, std::chrono::milliseconds timeout,
              StreamEnd atEnd, ReplyIndex* index, ValueBlock* block,
              ReplyFramer::Limits limits) noexcept
      : socket_(socket),
        arrived_(buffer, kReceiveBufferSize, static_cast<std::size_t>(limits.exchange), *this),
        framer_(lines, index != nullptr ? &index->items : nullptr,
                index != nullptr && index->wholeTrees ? ReplyFramer::Recording::kWholeTrees
                                                      : ReplyFramer::Recording::kLastReplyElements,
                limits),
        limits_(limits),
        index_(index),
        block_(block),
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
  // Inline, as Decoded: every exchange runs through each once, and most exchanges are short.
  [[gnu::always_inline]] void Write(std::string_view text) {
    std::size_t sent = socket_.SendAvailable(text);
    while (sent < text.size()) {
      CheckDeadline();
      const Socket::Readiness ready = socket_.Wait(true, true, deadline_.RemainingMs());
      if (!ready.readable && !ready.writable) throw TimedOut();
      if (ready.readable) {
        const std::span<char> room = arrived_.ReadRoom();
        if (const auto received = socket_.ReceiveAvailable(room.data(), room.size())) {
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
        const std::span<char> room = arrived_.ReadRoom();
        TakeIn(socket_.ReceiveSome(room.data(), room.size()));
      } else if (!socket_.Wait(true, false, deadline_.RemainingMs()).readable) {
        throw TimedOut();
      } else {
        const std::span<char> room = arrived_.ReadRoom();
        if (const auto received = socket_.ReceiveAvailable(room.data(), room.size())) {
          TakeIn(*received);
        }
      }
    }
  }

  // The replies as a response text, decoded once over all of them, so that no character is
  // cut where a read ended; a body received apart is decoded on its own.
  [[gnu::always_inline]] Response Decoded() {
    Response response;
    const ReplyItem* const body = BodyOfLastReply();
    // A body that came whole in the reads before it was known moves apart now.
    if (body != nullptr && !arrived_.BodyApart()) {
      arrived_.ReceiveBodyApart(BodyTarget(), body->begin, body->length);
    }
    const std::string_view bytes = arrived_.View();
    const std::size_t lastReply = std::min(framer_.LastReplyStart(), bytes.size());
    if (index_ != nullptr && index_->wholeTrees) {
      // Trees hold the bytes as they came: a string of their own, nothing decoded.
      response.lastReply = lastReply;
      response.text = arrived_.Take();
      return response;
    }
    if (arrived_.ValidUtf8()) {
      response.lastReply = lastReply;
      if (index_ != nullptr && arrived_.InReceiveBuffer()) {
        // A typed operation reads its reply where it arrived: no copy of the bytes is made.
        response.received = bytes;
      } else {
        response.text = arrived_.Take();
      }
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
    if (body != nullptr) TakeBody(response, body->length);
    return response;
  }

  // The body that went to the exchange's own string (Response::BodyAt::kBody), moved out.
  std::string TakeOwnBody() noexcept { return std::move(ownBody_->bytes); }

 private:
  // The end of the stream, or bytes, found before the write: false for the end that is the
  // answer (QUIT), otherwise raises.
  [[gnu::noinline]] bool FoundWaiting(Socket::Waiting waiting) {
    if (waiting == Socket::Waiting::kEnd) {
      if (atEnd_ == StreamEnd::kAnswer) return false;
      throw Fail<ConnectionClosedError>("Server closed the connection; the command was not sent");
    }
    const std::span<char> room = arrived_.ReadRoom();
    const std::size_t count = socket_.ReceiveAvailable(room.data(), room.size()).value_or(0);
    throw Fail<ProtocolError>("Server sent " + Bytes(count) + " that no command asked for (" +
                              Quoted(std::string_view(room.data(), count)) +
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
    // Before the bytes pass the limit per reply, no reply can have: the framer's walks over
    // runs need count none of them until then.
    if (arrived_.Size() > limits_.reply) framer_.BeExact();
    if (arrived_.BodyApart()) {
      TakeInBody();
    } else {
      Frame();
    }
    if (state_ != ReplyFramer::State::kIncomplete) return;
    if (arrived_.Size() - framer_.CurrentReplyStart() > limits_.reply) throw TooLarge(false);
    if (arrived_.Size() >= limits_.exchange) throw TooLarge(true);
    // Checked after every read too: a server that keeps sending would never let a wait run out.
    CheckDeadline();
  }

  // The framer's walk over the bytes so far.
  void Frame() {
    const std::string_view bytes = arrived_.View();
    state_ = framer_.Advance(bytes);
    if (state_ == ReplyFramer::State::kComplete) {
      if (framer_.End() < bytes.size()) throw Surplus(bytes.substr(framer_.End()));
      return;
    }
    if (state_ == ReplyFramer::State::kImpossible) {
      if (framer_.GetFault() == ReplyFramer::Fault::kTooLarge) {
        throw TooLarge(framer_.OverExchange());
      }
      throw CannotBeRight(bytes);
    }
    // The body of the last reply on its way: the reads that bring it go straight into the
    // block of the result.
    if (const ReplyItem* const body = BodyOfLastReply()) {
      arrived_.ReceiveBodyApart(BodyTarget(), body->begin, body->length);
    }
  }

  // A read of the body received apart. The framer has walked everything before it and would
  // ask of the bytes after it what is asked here: a CR LF, then nothing more.
  void TakeInBody() {
    const std::size_t length = index_->items.front().length;
    const std::string_view body = arrived_.Body();
    if (body.size() < length + 2) return;
    const std::string_view after = body.substr(length);
    if (after[0] != '\r' || after[1] != '\n') throw NotFollowedByCrLf(after);
    if (after.size() > 2) throw Surplus(after.substr(2));
    state_ = ReplyFramer::State::kComplete;
  }

  // Where a body apart goes: the caller's block, or a string of this exchange's own, made now.
  ValueBlock& BodyTarget() {
    if (block_ != nullptr) return *block_;
    if (!ownBody_) ownBody_.emplace(static_cast<MoveWatch*>(this));
    return ownBody_->block;
  }

  // The item of the last reply's body when that reply is a bulk string that goes apart.
  const ReplyItem* BodyOfLastReply() const noexcept {
    if (index_ == nullptr || index_->wholeTrees ||
        framer_.LastReplyStart() == std::string_view::npos || index_->items.empty() ||
        index_->items.front().kind != ReplyItem::Kind::kBulk) {
      return nullptr;
    }
    return &index_->items.front();
  }

  // Leaves the body apart holding exactly the value (decoded when the bytes were not all valid
  // UTF-8) and tells the response where it is.
  void TakeBody(Response& response, std::size_t length) {
    arrived_.FinishBody(length);
    if (!arrived_.ValidUtf8()) {
      // Rare: the value decoded into a string of its own, then put back.
      const std::string decoded = DecodeUtf8(arrived_.Body());
      char* const at = BodyTarget().Resize(decoded.size(), decoded.size());
      std::copy(decoded.begin(), decoded.end(), at);
    }
    if (ownBody_) {
      response.bodyAt = Response::BodyAt::kBody;
    } else {
      response.bodyAt = Response::BodyAt::kBlock;
    }
  }

  void CheckDeadline() {
    if (deadline_.HasPassed()) throw TimedOut();
  }
  // A flood of bulk bodies brings hundreds of MiB within a time-out, and the string they move
  // to grows eightfold at a time: the deadline holds while they move too.
  void BeforeMoveStep() override { CheckDeadline(); }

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

  // A reply, or the replies of the exchange, over the client's limit.
  ReplyTooLargeError TooLarge(bool overExchange) {
    if (overExchange) {
      return Fail<ReplyTooLargeError>(
          "Replies from server pass this client's limit of " + Bytes(limits_.exchange) +
          " for one exchange; connection closed (the limit is raised with SetMaxExchangeBytes, "
          "NativeSetMaxExchangeBytes or --max-exchange-bytes)");
    }
    return Fail<ReplyTooLargeError>(
        "Reply from server passes this client's limit of " + Bytes(limits_.reply) +
        " for one reply; connection closed (the limit is raised with SetMaxReplyBytes, "
        "NativeSetMaxReplyBytes or --max-reply-bytes)");
  }

  ProtocolError CannotBeRight(std::string_view bytes) {
    const std::size_t at = framer_.FaultAt();
    if (framer_.GetFault() == ReplyFramer::Fault::kBodyEnd) {
      return NotFollowedByCrLf(bytes.substr(at));
    }
    const std::string_view rest = bytes.substr(at);
    const std::string_view header = rest.substr(0, rest.find("\r\n"));
    return Fail<ProtocolError>("Reply header " + Quoted(header, 40) +
                               " from server cannot be right; connection closed");
  }

  // `after`: the bytes where the CR LF after a bulk body should be.
  ProtocolError NotFollowedByCrLf(std::string_view after) {
    return Fail<ProtocolError>("Bulk reply from server is not followed by CR LF (" +
                               Quoted(after, 8) + "); connection closed");
  }

  ProtocolError Surplus(std::string_view surplus) {
    return Fail<ProtocolError>("Server sent " + Bytes(surplus.size()) +
                               " beyond the replies awaited (" + Quoted(surplus) +
                               "); connection closed");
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
  ReplyFramer::Limits limits_;
  ReplyIndex* index_;
  ValueBlock* block_;  // the caller's block for a body apart; null: ownBody_, made when needed
  std::optional<StringWithBlock> ownBody_;
  ReplyFramer::State state_ = ReplyFramer::State::kIncomplete;
  std::size_t lines_;
  std::chrono::milliseconds timeout_;
  // One deadline for the whole exchange.
  Deadline deadline_;
  StreamEnd atEnd_;
  bool ended_ = false;  // the stream ended, and that is the answer
};

Response TarvishClient::Impl::Exchange(std::string_view text, std::size_t lines, StreamEnd atEnd,
                                       ReplyIndex* index, std::chrono::milliseconds timeout) {
  if (index != nullptr) {
    index->Clear();
    // A value no rule took (the reply of an operation that wanted no value) goes now.
    if (ownBody_.capacity() > std::string().capacity()) ownBody_ = std::string();
  }
  ExchangeRun run(socket_, receiveBuffer_.get(), lines, timeout, atEnd, index, valueBlock_,
                   limits_);
  // A block of the caller's is called while the replies arrive.
  const CallerCode block(*this, valueBlock_ != nullptr);
  try {
    if (!run.FindNothingWaiting()) return {};
    run.Write(text);
    run.ReadUntilWhole();
    Response response = run.Decoded();
    if (response.bodyAt == Response::BodyAt::kBody) ownBody_ = run.TakeOwnBody();
    return response;
  } catch (...) {
    // No room for what arrives, or a block that refused to grow or to be filled, whatever it
    // raised: the rest of the replies would be taken for the answers to later commands, so the
    // connection is closed. (Every error of the exchange's own has closed it already.)
    socket_.Close();
    throw;
  }
}

}  // namespace tarvish
