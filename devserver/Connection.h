#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "Command.h"
#include "CommandProcessor.h"
#include "LineFramer.h"
#include "OutputBuffer.h"
#include "TlsChannel.h"
#include "UniqueFd.h"

namespace tarvish::devserver {

// How far a connection's replies may run ahead of what its peer has taken.
struct OutputLimits {
  static constexpr std::size_t kDefaultCloseAbove = std::size_t{64} * 1024 * 1024;

  // Above this many unsent bytes the connection neither reads nor answers lines until the
  // peer has taken enough of them: a peer that sends without reading then waits on its own
  // full socket instead of growing the server's memory.
  std::size_t pauseAbove = std::size_t{1024} * 1024;
  // Above this many unsent bytes, even after sending what the socket takes, the connection is
  // closed: one reply too large for the peer to take in. 0 is no limit.
  std::size_t closeAbove = kDefaultCloseAbove;
};

// The replies held for every client together, in bytes: each connection adds what it holds
// and takes it back as it sends or closes, so the server can bound their sum.
struct OutputTotal {
  std::size_t held = 0;
};

// Names one connection for as long as the server runs; never given to a second one.
using ConnectionId = std::uint64_t;

// One client connection of the server: its socket (non-blocking), the lines received but not
// yet answered, the replies not yet sent and the state of its session.
//
// A connection that must close (QUIT, a protocol error) first sends every reply, then shuts
// its sending side and reads on until the peer closes, for at most kLingerTime. Closing at once
// with unread input would reset the connection and could destroy the last reply before the
// peer has read it.
class Connection {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kLingerTime{2};
  // While a blocking pop waits, the lines after it are kept to be answered later; a peer that
  // sends more than this meanwhile is dropped.
  static constexpr std::size_t kMaxInputWhileBlocked = std::size_t{1024} * 1024;

  // `total` must outlive the connection: the replies it holds are counted in it.
  Connection(ConnectionId id, UniqueFd socket, OutputLimits limits, OutputTotal& total)
      : id_(id), socket_(std::move(socket)), limits_(limits), total_(total) {}
  ~Connection() { total_.held -= counted_; }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // From now on the connection speaks TLS: the handshake first, then every read and write
  // through the session. Throws std::runtime_error when no session can be made.
  void StartTls(const TlsContext& context) {
    tls_ = std::make_unique<TlsChannel>(context, socket_.Get());
  }

  ConnectionId Id() const { return id_; }
  int Fd() const { return socket_.Get(); }
  // The epoll events this connection waits for (EPOLLIN, EPOLLOUT).
  std::uint32_t WantedEvents() const;
  // The bytes its replies take: the footprint of its output buffer while that holds replies
  // unsent (or sent but not yet dropped).
  std::size_t HeldOutput() const { return counted_; }
  bool Finished() const { return state_ == State::Done; }
  bool Lingering() const { return state_ == State::Lingering; }
  // While lingering: the moment to give up waiting for the peer.
  Clock::time_point LingerDeadline() const { return lingerDeadline_; }

  // Reads once, answers the complete lines and sends what it can. `scratch` is the receive
  // buffer the server lends to each connection in turn.
  void OnReadable(CommandProcessor& processor, std::span<char> scratch);
  // Sends what it can, then answers the lines that waited while too much was unsent (and,
  // over TLS, reads what the session holds decrypted once reading goes on).
  void OnWritable(CommandProcessor& processor, std::span<char> scratch);
  void OnLingerExpired() { state_ = State::Done; }

  // The blocking pop it waits on (see BlockedCommand), or null; its database.
  BlockedCommand* Blocking() { return session_.blocked ? &*session_.blocked : nullptr; }
  int Database() const { return session_.database; }
  // Runs the blocked command again, now that one of its keys has an element, then answers the
  // lines that waited behind it and sends what it can.
  void RetryBlocked(CommandProcessor& processor);
  // The blocked command's wait is over: its reply is the null array, then the lines that waited
  // behind it are answered.
  void EndBlockedWait(CommandProcessor& processor);
  // Sends the one error reply (the whole text after '-'), then closes as after QUIT, reading
  // nothing: for a client the server does not take.
  void Refuse(std::string_view message);
  // Closes at once, dropping the replies it holds, with one line on standard error that names
  // the peer and ends with `why`.
  void Drop(std::string_view why);

 private:
  enum class State {
    Open,        // reading and answering
    Closing,     // sending the last replies, then lingering
    PeerClosed,  // the peer sent its last byte: sending the last replies, then done
    Lingering,   // replies sent and sending side shut: waiting for the peer to close
    Done,
  };

  std::size_t Unsent() const { return output_.size() - outputSent_; }
  bool ReadingPaused() const { return Unsent() > limits_.pauseAbove; }
  void Receive(CommandProcessor& processor, std::span<char> scratch);
  void SendAndAnswer(CommandProcessor& processor);
  void AnswerLines(CommandProcessor& processor);
  void Flush();
  void AfterFlush();
  // recv and send, through the TLS session when there is one.
  ssize_t ReadSome(std::span<char> scratch);
  ssize_t WriteSome(std::string_view bytes);
  // A read that failed over TLS: a client speaking plain text is told in plain text that the
  // port takes TLS only; any other failure is reported and closes the connection.
  void TlsFailed();
  // Brings the output total up to date with what this connection holds now.
  void CountOutput();

  ConnectionId id_;
  UniqueFd socket_;
  OutputLimits limits_;
  OutputTotal& total_;
  std::size_t counted_ = 0;  // this connection's part of total_
  State state_ = State::Open;
  LineFramer input_;
  OutputBuffer output_;
  std::size_t outputSent_ = 0;  // bytes at the front of output_ already sent
  Session session_;
  Clock::time_point lingerDeadline_{};
  std::unique_ptr<TlsChannel> tls_;  // null on a plain connection
};

}  // namespace tarvish::devserver
