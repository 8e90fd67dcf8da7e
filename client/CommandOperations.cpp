// Command and the reply tree: any command sent as its words, every reply read back byte for
// byte from the framer's one walk over the exchange.

#include <chrono>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include <tarvish/Errors.h>
#include <tarvish/Reply.h>
#include <tarvish/TarvishClient.h>

#include "BlockingWait.h"
#include "ClientImpl.h"
#include "CommandEncoding.h"
#include "ReplyTree.h"

namespace tarvish {

// Sends commands given as words and turns what comes back into Reply values; the public calls only
// forward to Impl. Impl::Command sends a line alone when it has its own time-out or is PING, AUTH
// or QUIT, and otherwise appends it to commandQueue_, which goes out at once or, in pipeline mode,
// when batchSize_ lines have gathered. Trees builds the replies from the response text and
// treeIndex_, which the exchange before it must have filled. Replies that are not the caller's own
// wait in keptReplies_ until FlushReplies hands them over.
Reply TarvishClient::Command(std::span<const std::string_view> words) {
  return impl_->Command(words);
}

Reply TarvishClient::Command(std::initializer_list<std::string_view> words) {
  return impl_->Command(std::span<const std::string_view>(words.begin(), words.size()));
}

std::vector<Reply> TarvishClient::ProcessCommandQueueReplies() {
  return impl_->FlushReplies();
}

void TarvishClient::SetErrorRepliesRaise(bool raise) noexcept {
  impl_->errorRepliesRaise_ = raise;
}

bool TarvishClient::GetErrorRepliesRaise() const noexcept {
  return impl_->errorRepliesRaise_;
}

Reply TarvishClient::Command(std::span<const std::string_view> words,
                             std::chrono::milliseconds timeout) {
  if (timeout.count() < 0) throw std::invalid_argument("Time-out must not be negative");
  return impl_->Command(words, timeout);
}

Reply TarvishClient::Command(std::initializer_list<std::string_view> words,
                             std::chrono::milliseconds timeout) {
  // Goes through the span overload rather than straight to impl_, so that the check for a negative
  // time-out covers this form too.
  return Command(std::span<const std::string_view>(words.begin(), words.size()), timeout);
}

Reply TarvishClient::Impl::CommandAlone(std::span<const std::string_view> words,
                                        std::chrono::milliseconds timeout) {
  // Written alone, as ExecuteLine writes these; queued lines stay queued.
  sendBuffer_.Clear();
  AppendCommandWords(sendBuffer_, words);
  const bool quit = IsQuitCommand(words.front());
  Response response = SendCommandInternal(
      sendBuffer_.View(), 1, quit ? StreamEnd::kAnswer : StreamEnd::kFailure, &treeIndex_, timeout);
  // The end of the stream, with nothing before it, is QUIT's whole answer.
  if (quit && response.text.empty()) return Reply();
  // One line was sent, so its reply is the front one. The move is needed because front() gives an
  // lvalue, which would otherwise be copied, tree and all.
  return std::move(Trees(std::move(response), 1).front());
}

Reply TarvishClient::Impl::Command(std::span<const std::string_view> words,
                                   std::optional<std::chrono::milliseconds> timeout) {
  if (words.empty()) throw std::invalid_argument("A command needs at least one word");
  if (!IsConnected()) throw NotConnectedError();
  // A command with its own time-out overtakes lines still queued, even in pipeline mode, and its
  // reply is returned directly, never as QUEUED.
  if (timeout) return CommandAlone(words, *timeout);
  if (IsQueueBypassCommand(words.front())) return CommandAlone(words, commandTimeout_);
  AppendCommandWords(commandQueue_, words);
  ++queuedCount_;
  queuedWait_ = CombinedWait(queuedWait_, BlockingWait(words.front(), words.subspan(1)));
  if (pipelineMode_ && queuedCount_ < batchSize_) return ReplyTreeBuilder::Status("QUEUED");
  const auto lines = static_cast<std::size_t>(queuedCount_);
  std::vector<Reply> replies = Trees(FlushQueue(&treeIndex_), lines);
  if (pipelineMode_) {
    keptReplies_.insert(keptReplies_.end(), std::make_move_iterator(replies.begin()),
                        std::make_move_iterator(replies.end()));
    return ReplyTreeBuilder::Status("QUEUED");
  }
  // This command was queued last, so its reply is the last one. With two lines left over from
  // pipeline mode, replies holds three: the third is returned, and the first two are kept in
  // order. The range stops at end() - 1 to leave out the element just moved from.
  Reply own = std::move(replies.back());
  keptReplies_.insert(keptReplies_.end(), std::make_move_iterator(replies.begin()),
                      std::make_move_iterator(replies.end() - 1));
  return own;
}

std::vector<Reply> TarvishClient::Impl::Trees(Response&& response, std::size_t lines) {
  try {
    return ReplyTreeBuilder::Build(treeIndex_.items, std::move(response.text), lines);
  } catch (const std::system_error&) {
    // A reply that is no value: what the server sends after it cannot be trusted either.
    socket_.Close();
    broken_ = true;
    throw;
  }
}

std::vector<Reply> TarvishClient::Impl::FlushReplies() {
  std::vector<Reply> flushed;
  if (queuedCount_ > 0) {
    const auto lines = static_cast<std::size_t>(queuedCount_);
    flushed = Trees(FlushQueue(&treeIndex_), lines);
  }
  if (keptReplies_.empty()) return flushed;
  // Kept replies belong to lines sent earlier, so they come before the flushed ones. The clear()
  // matters because a moved-from vector has no specified content.
  std::vector<Reply> replies = std::move(keptReplies_);
  keptReplies_.clear();
  replies.insert(replies.end(), std::make_move_iterator(flushed.begin()),
                 std::make_move_iterator(flushed.end()));
  return replies;
}

}  // namespace tarvish
