#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvish::testing {

// How to start a development server beyond the usual.
struct DevServerOptions {
  std::string requirePass;                // non-empty: the server requires AUTH with it
  std::string bindAddress = "127.0.0.1";  // or "::1"
  std::vector<std::string> extraArgs;     // further command-line options
  rlim_t openFileLimit = 0;               // non-zero: the server's limit of open descriptors
  bool captureStandardError = false;      // read it with ReadStandardError()
};

// A tarvish-devserver process on a free loopback port, for round trips against a real server.
// The constructor returns once the server listens; the destructor stops it (SIGTERM) and
// reaps it, so nothing outlives the test. Should the test process die first, the server is
// killed with it.
//
//   DevServer server;
//   TarvishClient client("127.0.0.1", server.Port());
//
// Each object owns its own process; several may run at once, also created from different
// threads. (The server dies with the thread that created it if that thread ends first, so
// create it on the thread that outlives it, as a test body does.)
class DevServer {
 public:
  // With a non-empty `requirePass`, the server requires AUTH with it. `bindAddress` is
  // "127.0.0.1" or "::1". Throws std::runtime_error when the server does not start.
  explicit DevServer(std::string requirePass = "", std::string bindAddress = "127.0.0.1");
  explicit DevServer(DevServerOptions options);
  ~DevServer();

  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  std::uint16_t Port() const { return port_; }
  // The port of --tls-port (given in extraArgs, as "--tls-port" "0"); 0 without it.
  std::uint16_t TlsPort() const { return tlsPort_; }
  pid_t Pid() const { return pid_; }

  // What the server has written to standard error since the last call, without waiting
  // (captureStandardError only; otherwise its standard error is the test's).
  std::string ReadStandardError();

  // Sends `signalNumber` to the server, waits until it has ended and returns its wait status
  // (as waitpid reports it). Once it has ended, later calls only return that status.
  int Stop(int signalNumber = SIGTERM);

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::uint16_t tlsPort_ = 0;
  std::optional<int> status_;
  int standardError_ = -1;  // read end of the pipe from the server's standard error
};

}  // namespace tarvish::testing
