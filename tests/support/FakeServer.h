#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tarvish::testing {

// A scripted stand-in for a server, on a free loopback port, for byte-exact wire checks and
// for faults. It accepts connections one after the other and plays the script on the first
// one (later connections are only recorded and closed when the server stops). After the
// script ends it keeps recording what arrives until the peer closes or the server stops.
//
//   FakeServer server({Step::Lines(1), Step::Send("+OK\r\n"), Step::Lines(1),
//   Step::Send("+OK\r\n")}); TarvishClient client("127.0.0.1", server.Port());
//   client.ExecuteCommand("set", {"k", "v"});
//   client.Dispose();
//   EXPECT_EQ(server.WaitForClose(), "SET k v\r\nQUIT\r\n");
struct Step {
  enum class Kind { Lines, Bytes, Send, SendThenClose, Flood, Close, Reset, Pause, Hold, Silent };
  Kind kind;
  std::size_t count = 0;  // Lines, Bytes: how many
  std::string data;       // Send: the bytes
  std::chrono::milliseconds pause{0};

  // Reads until the bytes received since the previous Lines/Bytes step hold `count` CR LF pairs.
  static Step Lines(std::size_t count) { return {Kind::Lines, count, {}, {}}; }
  // Reads until `count` more bytes arrived.
  static Step Bytes(std::size_t count) { return {Kind::Bytes, count, {}, {}}; }
  // Writes the bytes in one send().
  static Step Send(std::string bytes) { return {Kind::Send, 0, std::move(bytes), {}}; }
  // Writes the bytes and ends the connection in the same segment (the FIN rides on the last
  // data), so the peer finds the end of the stream as soon as it has read them: no command of
  // the peer can be written in between.
  static Step SendThenClose(std::string bytes) {
    return {Kind::SendThenClose, 0, std::move(bytes), {}};
  }
  // Writes the bytes again and again, as fast as the peer reads them, until the peer goes
  // away or the server stops; reads nothing meanwhile.
  static Step Flood(std::string bytes) { return {Kind::Flood, 0, std::move(bytes), {}}; }
  // Closes the connection; the peer's next read gives 0 bytes, a later write fails.
  static Step Close() { return {Kind::Close, 0, {}, {}}; }
  // Aborts the connection (RST, through SO_LINGER 0).
  static Step Reset() { return {Kind::Reset, 0, {}, {}}; }
  static Step Pause(std::chrono::milliseconds ms) { return {Kind::Pause, 0, {}, ms}; }
  // Waits until the test calls FakeServer::Release(), so that the next step follows something
  // the test has seen happen (a reply read by the client, say).
  static Step Hold() { return {Kind::Hold, 0, {}, {}}; }
  // Stops reading: the connection stays open and silent until the server is destroyed.
  static Step Silent() { return {Kind::Silent, 0, {}, {}}; }
};

// Shorthand for the usual exchange: wait for `lines` command lines, then answer with `reply`.
std::vector<Step> Exchange(std::size_t lines, std::string reply);

// The reply to one line sent in the given pieces, with a short pause between them, then "+PONG"
// for the PING line that follows: a client that read the reply whole, and nothing more, gets
// its own reply to the PING.
std::vector<Step> PiecesThenPong(const std::vector<std::string>& pieces);

// The number of CR LF pairs in the text: the lines a client wrote, as the server counts them.
std::size_t CountCrLf(std::string_view text);

class FakeServer {
 public:
  // bindAddress is "127.0.0.1" or "::1".
  explicit FakeServer(std::vector<Step> script, std::string bindAddress = "127.0.0.1");
  ~FakeServer();

  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  std::uint16_t Port() const noexcept { return port_; }

  // Every byte received on the scripted connection so far.
  std::string Received() const;

  // Waits (up to `limit`) until at least `size` bytes arrived on the scripted connection, then
  // returns every byte received on it. For bytes that the script reads only after earlier
  // steps have run, so that Received() could still lack them.
  std::string WaitForReceived(std::size_t size,
                              std::chrono::milliseconds limit = std::chrono::seconds(10));

  // Waits (up to `limit`) until the scripted connection was closed by either side, then
  // returns every byte received on it.
  std::string WaitForClose(std::chrono::milliseconds limit = std::chrono::seconds(10));

  // Waits (up to `limit`) until the peer closed (or reset) the scripted connection, as a read of
  // the server found it; false when that did not happen in time, or when the server's own Close
  // or Reset step ended the connection first.
  bool WaitForPeerClose(std::chrono::milliseconds limit = std::chrono::seconds(10));

  // Waits (up to `limit`) until the script has run to its end.
  bool WaitForScriptEnd(std::chrono::milliseconds limit = std::chrono::seconds(10));

  // Lets the script go on past one Hold step (now, or when it gets there).
  void Release();

  // Number of connections accepted so far.
  int Connections() const;

 private:
  void Run();
  void PlayScript(int fd);
  bool ReadSome(int fd);

  std::vector<Step> script_;
  int listenFd_ = -1;
  int wakeFd_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string received_;
  std::size_t consumed_ = 0;  // bytes already matched by Lines/Bytes steps
  bool closed_ = false;
  bool peerClosed_ = false;
  int releases_ = 0;
  bool stopping_ = false;
  bool scriptDone_ = false;
  int connections_ = 0;
  std::vector<int> extraFds_;
  std::thread thread_;
};

}  // namespace tarvish::testing
