// The client against a server that never stops sending: a loopback listener of its own that
// answers every connection with "*1\r\n" headers, as fast as they are read, which never makes a
// reply whole.
//  - CommandTimeoutUnderFlood: how far past a 50 ms command time-out the exchange ends (the
//    deadline is checked after every read, so the flood cannot keep it waiting);
//  - FloodWithoutTimeout: the growth of the process's peak resident set while one exchange reads
//    the flood up to the 512 MiB ceiling of one exchange, where it stops with a protocol error
//    (EBADMSG).

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <tarvish/Errors.h>
#include <tarvish/TarvishClient.h>

#include "ProcessStatus.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using tarvish::testing::StatusBytes;

// Accepts connections one at a time and writes the flood to each until its client goes away.
class FloodServer {
 public:
  FloodServer() : listenFd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listenFd_, 4) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("flood server: cannot listen");
    }
    port_ = ntohs(address.sin_port);
    std::string chunk;
    while (chunk.size() < 65536) chunk += "*1\r\n";
    thread_ = std::thread([this, chunk] { Run(chunk); });
  }
  ~FloodServer() {
    stop_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    thread_.join();
    ::close(listenFd_);
  }
  FloodServer(const FloodServer&) = delete;
  FloodServer& operator=(const FloodServer&) = delete;

  std::uint16_t Port() const { return port_; }

 private:
  void Run(const std::string& chunk) {
    while (!stop_) {
      const int fd = ::accept(listenFd_, nullptr, nullptr);
      if (fd < 0) continue;
      // The flood answers the client's first line: bytes sent before it would be no answer.
      char byte = 0;
      while (!stop_ && ::recv(fd, &byte, 1, 0) == 1 && byte != '\n') {
      }
      pollfd writable{fd, POLLOUT, 0};
      while (!stop_) {
        if (::poll(&writable, 1, 100) <= 0) continue;
        if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
            errno != EAGAIN) {
          break;  // the client closed
        }
      }
      ::close(fd);
    }
  }

  int listenFd_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

FloodServer& Server() {
  static FloodServer server;
  return server;
}

void CommandTimeoutUnderFlood(benchmark::State& state) {
  const auto timeout = std::chrono::milliseconds(state.range(0));
  double overrunMs = 0;
  double worstMs = 0;
  double timeouts = 0;
  for (auto _ : state) {
    tarvish::TarvishClient client("127.0.0.1", Server().Port());
    client.SetCommandTimeout(timeout);
    const auto start = Clock::now();
    try {
      client.ExecuteCommand("LRANGE", {"l", "0", "-1"});
      state.SkipWithError("the flood gave a response text");
    } catch (const tarvish::TimeoutError&) {
      ++timeouts;
    } catch (const std::system_error&) {
      // ended by something else, the ceiling of one exchange: counted as no time-out
    }
    const double overrun =
        std::chrono::duration<double, std::milli>(Clock::now() - start - timeout).count();
    overrunMs += overrun;
    worstMs = std::max(worstMs, overrun);
  }
  state.counters["overrun_ms"] = overrunMs / static_cast<double>(state.iterations());
  state.counters["worst_overrun_ms"] = worstMs;
  state.counters["timeouts"] = timeouts;
}
BENCHMARK(CommandTimeoutUnderFlood)->Arg(50)->Iterations(10)->Unit(benchmark::kMillisecond);

void FloodWithoutTimeout(benchmark::State& state) {
  for (auto _ : state) {
    tarvish::TarvishClient client("127.0.0.1", Server().Port());
    // The peak from here on: writing 5 resets VmHWM to the present resident set.
    tarvish::testing::ResetPeakResident();
    const std::size_t before = StatusBytes("VmRSS");
    try {
      client.ExecuteCommand("LRANGE", {"l", "0", "-1"});
      state.SkipWithError("the flood gave a response text");
    } catch (const std::system_error&) {  // the ceiling of one exchange
    }
    const std::size_t peak = StatusBytes("VmHWM");
    state.counters["peak_growth_mib"] = static_cast<double>(peak - before) / 1048576.0;
  }
}
// Once, whatever --benchmark_repetitions says: a repetition would find the memory the first
// one left in the heap and measure less than a flood needs.
BENCHMARK(FloodWithoutTimeout)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
