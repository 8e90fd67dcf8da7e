// The exchange of the client: one logical write of command lines and the reads that bring back
// the reply to every one of them.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

#include <tarvish/Errors.h>
#include <tarvish/TarvishClient.h>

#include "Deadline.h"
#include "ReplyFramer.h"
#include "Socket.h"
#include "Utf8.h"

namespace tarvish {
namespace {

// The bytes of one exchange. Every read goes to the receive buffer; as long as one read holds
// them all they stay there (the usual short exchange allocates nothing), and once a second read
// is needed they move to a string that grows with the bytes that arrive, never with what a
// reply header claims.
class ArrivedBytes {
 public:
  ArrivedBytes(char* buffer, std::size_t capacity) noexcept
      : buffer_(buffer), capacity_(capacity) {}

  // Where the next read goes, and how much it may take.
  char* ReadTarget() {
    if (!spilled_ && inBuffer_ > 0) {
      spilled_ = true;
      text_.assign(buffer_, inBuffer_);
    }
    return buffer_;
  }
  std::size_t Capacity() const noexcept { return capacity_; }

  // Takes in the n bytes that the last read put at ReadTarget().
  void Commit(std::size_t n) {
    if (spilled_) {
      text_.append(buffer_, n);
    } else {
      inBuffer_ = n;
    }
  }

  std::string_view View() const noexcept {
    return spilled_ ? std::string_view(text_) : std::string_view(buffer_, inBuffer_);
  }

  // The bytes as a string of their own (moved out when they already are one).
  std::string Take() { return spilled_ ? std::move(text_) : std::string(View()); }

 private:
  char* buffer_;
  std::size_t capacity_;
  std::size_t inBuffer_ = 0;
  bool spilled_ = false;
  std::string text_;
};

// The header line at offset `at`, for an error message: at most 40 bytes, control and
// non-ASCII bytes shown as '?'.
std::string HeaderForMessage(std::string_view bytes, std::size_t at) {
  std::string shown;
  for (std::size_t i = at; i < bytes.size() && shown.size() < 40; ++i) {
    const char c = bytes[i];
    if (c == '\r') break;
    shown.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  }
  return shown;
}

}  // namespace

TarvishClient::Response TarvishClient::Exchange(std::string_view text, std::size_t lines) {
  ReplyFramer framer(lines);
  ArrivedBytes arrived(receiveBuffer_.get(), kReceiveBufferSize);
  ReplyFramer::State state = ReplyFramer::State::kIncomplete;
  bool peerClosed = false;

  const auto takeIn = [&](std::size_t received) {
    if (received == 0) {
      peerClosed = true;
      return;
    }
    arrived.Commit(received);
    state = framer.Advance(arrived.View());
    if (state == ReplyFramer::State::kImpossible) {
      const std::string header = HeaderForMessage(arrived.View(), framer.ImpossibleHeader());
      socket_->Close();
      throw std::system_error(
          EBADMSG, std::system_category(),
          "Reply header \"" + header + "\" from server cannot be right; connection closed");
    }
    if (state == ReplyFramer::State::kIncomplete &&
        arrived.View().size() >= ReplyFramer::kMaxResponseBytes) {
      socket_->Close();
      throw std::system_error(EBADMSG, std::system_category(),
                              "Replies from server exceed 512 MiB for one exchange; "
                              "connection closed");
    }
  };

  // One deadline for the whole exchange. When it passes, replies still on their way would be
  // taken for the answers to later commands: the connection is closed instead.
  const Deadline deadline = Deadline::After(commandTimeout_);
  const auto timedOut = [&] {
    socket_->Close();
    return TimeoutError("Timed out after " + std::to_string(commandTimeout_.count()) +
                        " ms waiting for the server; the command may have run on the server; "
                        "connection closed");
  };

  // While a long text is still being written, replies that already arrive are read too, so
  // that neither side can fill its buffers and wait for the other for good.
  std::size_t sent = socket_->SendAvailable(text);
  while (sent < text.size()) {
    const bool wantRead = !peerClosed && state == ReplyFramer::State::kIncomplete;
    const Socket::Readiness ready = socket_->Wait(wantRead, true, deadline.RemainingMs());
    if (!ready.readable && !ready.writable) throw timedOut();
    if (ready.readable) {
      if (const auto received =
              socket_->ReceiveAvailable(arrived.ReadTarget(), arrived.Capacity())) {
        takeIn(*received);
      }
    }
    if (ready.writable) sent += socket_->SendAvailable(text.substr(sent));
  }
  while (!peerClosed && state == ReplyFramer::State::kIncomplete) {
    if (!deadline.IsSet()) {
      takeIn(socket_->ReceiveSome(arrived.ReadTarget(), arrived.Capacity()));
    } else if (!socket_->Wait(true, false, deadline.RemainingMs()).readable) {
      throw timedOut();
    } else if (const auto received =
                   socket_->ReceiveAvailable(arrived.ReadTarget(), arrived.Capacity())) {
      takeIn(*received);
    }
  }

  // Decoded once, over all of it, so that no character is cut where a read ended.
  const std::string_view bytes = arrived.View();
  const std::size_t lastReply = std::min(framer.LastReplyStart(), bytes.size());
  Response response;
  if (IsValidUtf8(bytes)) {
    response.lastReply = lastReply;
    response.text = arrived.Take();
  } else {
    // Replies begin after a CR LF, so decoding up to one on its own changes nothing.
    AppendDecodedUtf8(response.text, bytes.substr(0, lastReply));
    response.lastReply = response.text.size();
    AppendDecodedUtf8(response.text, bytes.substr(lastReply));
  }
  return response;
}

}  // namespace tarvish
