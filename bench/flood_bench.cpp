// The client against a server that never stops sending: a loopback listener of its own that
// answers every connection with "*1\r\n" headers, or with bulk strings of 64 KiB in an array,
// as fast as they are read, which never makes a reply whole.
//  - CommandTimeoutUnderFlood: how far past a 50 ms command time-out the exchange ends (the
//    deadline is checked after every read, so the flood cannot keep it waiting);
//  - CommandTimeoutUnderBulkFlood: the same for a 100 ms time-out under the bulk bodies, which
//    bring hundreds of MiB within it (averaged over the exchanges that timed out; on a fast
//    machine one may reach the ceiling of one exchange first);
//  - FloodWithoutTimeout: the growth of the process's peak resident set while one exchange reads
//    the flood up to the client's limit per reply, set to 512 MiB here (the default is 1 GiB),
//    where it stops with ReplyTooLargeError (EMSGSIZE).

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
#include <string_view>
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
  // Answers with `head` once, then `chunk` again and again.
  FloodServer(std::string head, std::string chunk)
      : listenFd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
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
    thread_ =
        std::thread([this, head = std::move(head), chunk = std::move(chunk)] { Run(head, chunk); });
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
  void Run(const std::string& head, const std::string& chunk) {
    while (!stop_) {
      const int fd = ::accept(listenFd_, nullptr, nullptr);
      if (fd < 0) continue;
      // The flood answers the client's first line: bytes sent before it would be no answer.
      char byte = 0;
      while (!stop_ && ::recv(fd, &byte, 1, 0) == 1 && byte != '\n') {
      }
      pollfd writable{fd, POLLOUT, 0};
      std::size_t headSent = 0;
      while (!stop_ && headSent < head.size()) {
        if (::poll(&writable, 1, 100) <= 0) continue;
        const ssize_t sent =
            ::send(fd, head.data() + headSent, head.size() - headSent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno != EAGAIN) break;
        if (sent > 0) headSent += static_cast<std::size_t>(sent);
      }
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

std::string Repeated(std::string_view unit, std::size_t atLeast) {
  std::string chunk;
  while (chunk.size() < atLeast) chunk += unit;
  return chunk;
}

// "*1" headers, each of which opens an array that the next one is the only element of.
FloodServer& Server() {
  static FloodServer server("", Repeated("*1\r\n", 65536));
  return server;
}

// An array of more elements than the ceiling of one exchange holds, each a bulk string of
// 64 KiB: bodies that the framer passes over by their length, so the bytes come in as fast as
// the loopback carries them.
FloodServer& BulkServer() {
  static FloodServer server("*100000\r\n", "$65536\r\n" + std::string(65536, 'v') + "\r\n");
  return server;
}

// How far past its command time-out an exchange with `server` ends.
void TimeoutOverrun(benchmark::State& state, FloodServer& server) {
  const auto timeout = std::chrono::milliseconds(state.range(0));
  double overrunMs = 0;
  double worstMs = 0;
  double timeouts = 0;
  for (auto _ : state) {
    tarvish::TarvishClient client("127.0.0.1", server.Port());
    client.SetCommandTimeout(timeout);
    const auto start = Clock::now();
    try {
      client.ExecuteCommand("LRANGE", {"l", "0", "-1"});
      state.SkipWithError("the flood gave a response text");
    } catch (const tarvish::TimeoutError&) {
      ++timeouts;
      const double overrun =
          std::chrono::duration<double, std::milli>(Clock::now() - start - timeout).count();
      overrunMs += overrun;
      worstMs = std::max(worstMs, overrun);
    } catch (const std::system_error&) {
      // ended by something else, the limit per reply: no time-out to measure
    }
  }
  if (timeouts == 0) state.SkipWithError("no exchange timed out");
  state.counters["overrun_ms"] = overrunMs / std::max(timeouts, 1.0);
  state.counters["worst_overrun_ms"] = worstMs;
  state.counters["timeouts"] = timeouts;
}

void CommandTimeoutUnderFlood(benchmark::State& state) {
  TimeoutOverrun(state, Server());
}
BENCHMARK(CommandTimeoutUnderFlood)->Arg(50)->Iterations(10)->Unit(benchmark::kMillisecond);

// The flood of bulk bodies fills hundreds of MiB within the time-out, so the deadline must hold
// while those bytes grow and move too, not only between reads.
void CommandTimeoutUnderBulkFlood(benchmark::State& state) {
  TimeoutOverrun(state, BulkServer());
}
BENCHMARK(CommandTimeoutUnderBulkFlood)->Arg(100)->Iterations(10)->Unit(benchmark::kMillisecond);

void FloodWithoutTimeout(benchmark::State& state) {
  for (auto _ : state) {
    tarvish::TarvishClient client("127.0.0.1", Server().Port());
    client.SetMaxReplyBytes(std::int64_t{512} << 20);
    // The peak from here on: writing 5 resets VmHWM to the present resident set.
    tarvish::testing::ResetPeakResident();
    const std::size_t before = StatusBytes("VmRSS");
    try {
      client.ExecuteCommand("LRANGE", {"l", "0", "-1"});
      state.SkipWithError("the flood gave a response text");
    } catch (const tarvish::ReplyTooLargeError&) {  // the limit per reply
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
