// Large replies, against a scripted server of its own (a thread that answers every line with
// one prepared reply: the development server's 64 KiB line limit cannot store such values):
//  - PeakMemory (first, while the heap is fresh): the growth of the process's peak resident set
//    over one ListRange of 100,000 elements of 100 bytes and one GET of a 200 MB value, over the
//    bytes of the reply or value;
//  - GetLargeValue: a GET of 128 MiB through the C++ class and through the C interface, beside
//    a raw reader (the reply read straight into a block of its size) in the same run; the
//    counters are the ratios of the fastest of a few rounds, wall and the reading thread's CPU;
//  - ListRange, HashGetAll, NativeListRange, NativeHashGetAll and RawRead at 100,000 and
//    1,000,000 elements or fields of 4 to 8 bytes, for the growth with the reply's size (the
//    CPU time of the reading thread, which a machine shared with other work moves least).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <tarvish.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <tarvish/TarvishClient.h>

#include "ProcessStatus.h"

namespace {

using tarvish::TarvishClient;
using tarvish::testing::StatusBytes;

// A loopback server that answers every line it reads with `reply` (QUIT with +OK), each
// connection on a thread of its own, until it is destroyed after its clients.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::string reply) : reply_(std::move(reply)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("the scripted server cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }

  ~ScriptedServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
    for (std::thread& connection : connections_) connection.join();
  }

  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::uint16_t Port() const { return port_; }
  std::size_t ReplySize() const { return reply_.size(); }

 private:
  void Serve() {
    for (int fd; (fd = ::accept(listener_, nullptr, nullptr)) >= 0;) {
      connections_.emplace_back([this, fd] { Answer(fd); });
    }
  }

  // Answers the lines of one connection until the client closes it.
  void Answer(int fd) const {
    char buffer[4096];
    std::string line;  // the start of the line, enough to tell QUIT
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
      for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] != '\n') {
          if (line.size() < 5) line.push_back(buffer[i]);
          continue;
        }
        const bool quit = line.starts_with("QUIT");
        line.clear();
        if (!SendAll(fd, quit ? std::string_view("+OK\r\n") : std::string_view(reply_))) break;
      }
    }
    ::close(fd);
  }

  static bool SendAll(int fd, std::string_view reply) {
    for (std::string_view rest = reply; !rest.empty();) {
      const ssize_t sent = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      rest.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  std::string reply_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::vector<std::thread> connections_;  // only the accepting thread adds to it
};

// A raw reader: one connection, a line written, and the `bytes` of the reply read straight into
// a new block of their size, as a client that keeps them must at the least.
class RawReader {
 public:
  explicit RawReader(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("the raw reader cannot connect");
    }
  }
  ~RawReader() { ::close(fd_); }
  RawReader(const RawReader&) = delete;
  RawReader& operator=(const RawReader&) = delete;

  void Exchange(std::string_view line, std::size_t bytes) {
    if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
      throw std::runtime_error("the raw reader cannot write");
    }
    const std::unique_ptr<char[]> block(new char[bytes]);
    for (std::size_t got = 0; got < bytes;) {
      const ssize_t n = ::recv(fd_, block.get() + got, bytes - got, 0);
      if (n <= 0) throw std::runtime_error("the raw reader lost the connection");
      got += static_cast<std::size_t>(n);
    }
    benchmark::DoNotOptimize(block.get());
  }

 private:
  int fd_ = -1;
};

double ThreadCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Cost {
  double wall = 1e30;
  double cpu = 1e30;
};

// Runs work once and keeps the lowest wall and CPU times seen.
template <typename Work>
void Timed(Cost& best, Work&& work) {
  const double wall = WallSeconds();
  const double cpu = ThreadCpuSeconds();
  work();
  best.cpu = std::min(best.cpu, ThreadCpuSeconds() - cpu);
  best.wall = std::min(best.wall, WallSeconds() - wall);
}

std::string BulkReply(std::size_t size) {
  std::string reply = "$" + std::to_string(size) + "\r\n";
  reply.append(size, 'v');
  reply += "\r\n";
  return reply;
}

// Texts of 4 to 8 bytes, as in the instruction counts.
std::string TextOf(std::size_t i) {
  std::string digits = std::to_string((i * 7919) % 100000000);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return digits;
}

std::string ArrayReply(std::size_t elements, bool pairs, std::size_t elementSize = 0) {
  std::string reply = "*" + std::to_string(pairs ? 2 * elements : elements) + "\r\n";
  for (std::size_t i = 0; i < elements; ++i) {
    if (pairs) reply += "+f" + std::to_string(i) + "\r\n";
    reply += "+";
    reply +=
        elementSize > 0 ? std::string(elementSize, static_cast<char>('a' + i % 26)) : TextOf(i);
    reply += "\r\n";
  }
  return reply;
}

// The growth of the peak resident set over work(), once the peak is set back to the present.
// The benchmarks that measure it run once whatever --benchmark_repetitions says: a repetition
// would find the heap the first one left, and so measure less than one call needs.
template <typename Work>
double PeakGrowth(Work&& work) {
  tarvish::testing::ResetPeakResident();
  const std::size_t before = StatusBytes("VmRSS");
  work();
  return static_cast<double>(StatusBytes("VmHWM") - before);
}

void PeakMemoryOfListRange(benchmark::State& state) {
  const auto elements = static_cast<std::size_t>(state.range(0));
  const ScriptedServer server(ArrayReply(elements, false, 100));
  TarvishClient client("127.0.0.1", server.Port());
  double growth = 0;
  for (auto _ : state) {
    growth = PeakGrowth([&] {
      if (client.ListRange("l", 0, -1).size() != elements) state.SkipWithError("short list");
    });
  }
  state.counters["peak_over_bytes"] = growth / static_cast<double>(server.ReplySize());
}
BENCHMARK(PeakMemoryOfListRange)
    ->Name("PeakMemory/ListRange")
    ->Arg(100000)
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);

void PeakMemoryOfGetValue(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const ScriptedServer server(BulkReply(size));
  TarvishClient client("127.0.0.1", server.Port());
  double growth = 0;
  for (auto _ : state) {
    growth = PeakGrowth([&] {
      if (client.StringGet("k").size() != size) state.SkipWithError("a short value");
    });
  }
  state.counters["peak_over_bytes"] = growth / static_cast<double>(size);
}
BENCHMARK(PeakMemoryOfGetValue)
    ->Name("PeakMemory/GetValue")
    ->Arg(200000000)
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);

void GetLargeValue(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const ScriptedServer server(BulkReply(size));
  TarvishClient client("127.0.0.1", server.Port());
  void* const native = CreateClient("127.0.0.1", server.Port());
  RawReader raw(server.Port());
  Cost cpp;
  Cost c;
  Cost floor;
  for (auto _ : state) {
    for (int round = 0; round < 3; ++round) {
      Timed(floor, [&] { raw.Exchange("GET k\r\n", server.ReplySize()); });
      Timed(cpp, [&] {
        if (client.StringGet("k").size() != size) state.SkipWithError("C++: a short value");
      });
      Timed(c, [&] {
        char* value = NativeStringGet(native, "k");
        if (value == nullptr) state.SkipWithError("C: no value");
        NativeFreeString(value);
      });
    }
  }
  DestroyClient(native);
  state.counters["cpp_over_raw_wall"] = cpp.wall / floor.wall;
  state.counters["cpp_over_raw_cpu"] = cpp.cpu / floor.cpu;
  state.counters["c_over_raw_wall"] = c.wall / floor.wall;
  state.counters["c_over_raw_cpu"] = c.cpu / floor.cpu;
}
BENCHMARK(GetLargeValue)
    ->Arg(std::int64_t{128} << 20)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// One aggregate operation per iteration on a reply of range(0) elements or fields.
template <typename Operation>
void Aggregate(benchmark::State& state, bool pairs, Operation&& operation) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const ScriptedServer server(ArrayReply(count, pairs));
  TarvishClient client("127.0.0.1", server.Port());
  void* const native = CreateClient("127.0.0.1", server.Port());
  RawReader raw(server.Port());
  for (auto _ : state) {
    if (operation(client, native, raw, server.ReplySize()) != count) {
      state.SkipWithError("the reply did not give every entry");
    }
  }
  DestroyClient(native);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

void ListRange(benchmark::State& state) {
  Aggregate(state, false, [](TarvishClient& client, void*, RawReader&, std::size_t) {
    return client.ListRange("l", 0, -1).size();
  });
}
void HashGetAll(benchmark::State& state) {
  Aggregate(state, true, [](TarvishClient& client, void*, RawReader&, std::size_t) {
    return client.HashGetAll("h").size();
  });
}
void NativeListRange(benchmark::State& state) {
  Aggregate(state, false, [](TarvishClient&, void* native, RawReader&, std::size_t) {
    const NativeStringList list = ::NativeListRange(native, "l", 0, -1);
    NativeFreeStringList(list);
    return static_cast<std::size_t>(list.count);
  });
}
void NativeHashGetAll(benchmark::State& state) {
  Aggregate(state, true, [](TarvishClient&, void* native, RawReader&, std::size_t) {
    const NativeDictionary fields = ::NativeHashGetAll(native, "h");
    NativeFreeDictionary(fields);
    return static_cast<std::size_t>(fields.count);
  });
}
void RawRead(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  Aggregate(state, false, [count](TarvishClient&, void*, RawReader& raw, std::size_t bytes) {
    raw.Exchange("LRANGE l 0 -1\r\n", bytes);
    return count;
  });
}

#define TARVISH_GROWTH_BENCHMARK(name) \
  BENCHMARK(name)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)
TARVISH_GROWTH_BENCHMARK(ListRange);
TARVISH_GROWTH_BENCHMARK(HashGetAll);
TARVISH_GROWTH_BENCHMARK(NativeListRange);
TARVISH_GROWTH_BENCHMARK(NativeHashGetAll);
TARVISH_GROWTH_BENCHMARK(RawRead);

}  // namespace

BENCHMARK_MAIN();
