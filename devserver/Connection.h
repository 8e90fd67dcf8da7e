#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <string>

#include "Command.h"
#include "CommandProcessor.h"
#include "LineFramer.h"
#include "UniqueFd.h"

namespace tarvish::devserver {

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

  explicit Connection(UniqueFd socket) : socket_(std::move(socket)) {}

  int Fd() const { return socket_.Get(); }
  // The poll() events this connection waits for.
  short WantedEvents() const;
  bool Finished() const { return state_ == State::Done; }
  bool Lingering() const { return state_ == State::Lingering; }
  // While lingering: the moment to give up waiting for the peer.
  Clock::time_point LingerDeadline() const { return lingerDeadline_; }

  // Reads once, answers every complete line and sends what it can. `scratch` is the receive
  // buffer the server lends to each connection in turn.
  void OnReadable(CommandProcessor& processor, std::span<char> scratch);
  void OnWritable();
  void OnLingerExpired() { state_ = State::Done; }

 private:
  enum class State {
    Open,        // reading and answering
    Closing,     // sending the last replies, then lingering
    PeerClosed,  // the peer sent its last byte: sending the last replies, then done
    Lingering,   // replies sent and sending side shut: waiting for the peer to close
    Done,
  };

  void AnswerLines(CommandProcessor& processor);
  void Flush();
  void AfterFlush();

  UniqueFd socket_;
  State state_ = State::Open;
  LineFramer input_;
  std::string output_;
  std::size_t outputSent_ = 0;  // bytes at the front of output_ already sent
  Session session_;
  Clock::time_point lingerDeadline_{};
};

}  // namespace tarvish::devserver
