// Costs of the client core:
//  - one SET round trip through ExecuteCommand against the development server, interleaved with
//    a raw send()+recv() of the same bytes on a connection of its own, as the ratio client/raw;
//  - heap allocations per steady-state round trip (counted by the operator new below);
//  - the check before every write, one recv() that finds nothing waiting;
//  - encoding the command line SET key value;
//  - the client CPU per queued command of one flush of a 1000-line pipeline batch (the framing
//    of its 1000 replies included), and of the whole path of queueing and flushing it, against a
//    sink thread that reads the batch and answers every line.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include <tarvish/ConnectionSettings.h>
#include <tarvish/TarvishClient.h>

#include "CommandEncoding.h"
#include "DevServer.h"
#include "LoopbackSocket.h"
#include "ScratchFolder.h"
#include "ServerBenchmarkMain.h"

namespace {

// Every allocation of the process goes through the replaced operator new below.
std::atomic<std::uint64_t> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kSetLine = "SET key value\r\n";

using tarvish::bench::RawConnection;
using tarvish::bench::SendAll;

// (a) and (c): client and raw round trips of the same line, one after the other in every
// iteration, so both see the same server and the same moment of the machine; over TCP, or over
// the server's Unix socket.
void ClientVersusRaw(benchmark::State& state, tarvish::TarvishClient& client,
                     const RawConnection& raw) {
  char reply[64];
  const std::string_view args[] = {"key", "value"};
  // Warm up both paths so buffers have their steady-state size.
  for (int i = 0; i < 100; ++i) {
    benchmark::DoNotOptimize(client.ExecuteCommand("SET", args));
    SendAll(raw.Fd(), kSetLine);
    benchmark::DoNotOptimize(::recv(raw.Fd(), reply, sizeof reply, 0));
  }
  Clock::duration clientTime{};
  Clock::duration rawTime{};
  std::uint64_t clientAllocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = allocations.load(std::memory_order_relaxed);
    const auto clientStart = Clock::now();
    std::string response = client.ExecuteCommand("SET", args);
    const auto clientEnd = Clock::now();
    clientAllocations += allocations.load(std::memory_order_relaxed) - before;
    benchmark::DoNotOptimize(response);
    if (response != "+OK\r\n") state.SkipWithError("unexpected client reply");

    const auto rawStart = Clock::now();
    SendAll(raw.Fd(), kSetLine);
    const ssize_t received = ::recv(raw.Fd(), reply, sizeof reply, 0);
    const auto rawEnd = Clock::now();
    if (received != 5) state.SkipWithError("unexpected raw reply");

    clientTime += clientEnd - clientStart;
    rawTime += rawEnd - rawStart;
  }
  const double iterations = static_cast<double>(state.iterations());
  const double clientNs = std::chrono::duration<double, std::nano>(clientTime).count();
  const double rawNs = std::chrono::duration<double, std::nano>(rawTime).count();
  state.counters["client_ns"] = clientNs / iterations;
  state.counters["raw_ns"] = rawNs / iterations;
  state.counters["client_over_raw"] = clientNs / rawNs;
  state.counters["allocs_per_roundtrip"] = static_cast<double>(clientAllocations) / iterations;
}

void ClientVersusRawRoundTrip(benchmark::State& state, std::uint16_t port) {
  tarvish::TarvishClient client("127.0.0.1", port);
  const RawConnection raw(port);
  ClientVersusRaw(state, client, raw);
  client.Dispose();
}

void UnixSocketClientVersusRawRoundTrip(benchmark::State& state, const std::string& path) {
  tarvish::ConnectionSettings settings;
  settings.unixPath = path;
  tarvish::TarvishClient client(settings);
  const RawConnection raw(path);
  ClientVersusRaw(state, client, raw);
  client.Dispose();
}

// The client round trip alone, for its own latency figure.
void ClientRoundTrip(benchmark::State& state, std::uint16_t port) {
  tarvish::TarvishClient client("127.0.0.1", port);
  const std::string_view args[] = {"key", "value"};
  for (auto _ : state) benchmark::DoNotOptimize(client.ExecuteCommand("SET", args));
  client.Dispose();
}

// The raw loop alone.
void RawRoundTrip(benchmark::State& state, std::uint16_t port) {
  RawConnection raw(port);
  char reply[64];
  for (auto _ : state) {
    SendAll(raw.Fd(), kSetLine);
    benchmark::DoNotOptimize(::recv(raw.Fd(), reply, sizeof reply, 0));
  }
}

// The check that every exchange makes before its write: one recv() that does not wait, on a
// connection with nothing to read (the system call the check adds to each exchange).
void CheckBeforeWrite(benchmark::State& state, std::uint16_t port) {
  RawConnection raw(port);
  char byte = 0;
  for (auto _ : state) {
    if (::recv(raw.Fd(), &byte, 1, MSG_DONTWAIT) >= 0) state.SkipWithError("bytes were waiting");
  }
}

// (b) Building one command line into a reused buffer, as the queue does.
void EncodeSetCommandLine(benchmark::State& state) {
  std::string line;
  line.reserve(64);
  const std::string_view args[] = {"key", "value"};
  for (auto _ : state) {
    line.clear();
    tarvish::AppendCommandLine(line, "SET", args);
    benchmark::DoNotOptimize(line.data());
    benchmark::ClobberMemory();
  }
}

// Reads the client's batches and answers each complete batch of `lines` lines with one short
// reply per line, all in one send, as a server does that reads the batch at once. Ends when the
// client closes the connection.
class BatchSink {
 public:
  explicit BatchSink(std::size_t lines) : lines_(lines) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 1) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("sink listen failed");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~BatchSink() {
    thread_.join();
    ::close(listenFd_);
  }
  BatchSink(const BatchSink&) = delete;
  BatchSink& operator=(const BatchSink&) = delete;
  std::uint16_t Port() const { return port_; }

 private:
  void Serve() {
    const int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) return;
    char buffer[1 << 16];
    std::string replies;
    for (std::size_t i = 0; i < lines_; ++i) replies += "+OK\r\n";
    std::size_t seen = 0;
    for (;;) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] == '\n' && ++seen == lines_) {
          seen = 0;
          SendAll(fd, replies);
        }
      }
    }
    ::close(fd);
  }

  std::size_t lines_;
  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// (d) One flush of a 1000-line batch: one write of the queue and the reads of its replies. The
// lines are queued with the timers paused; the CPU time is that of this thread only, the
// client's (the sink runs on its own thread).
void FlushPipelineBatch(benchmark::State& state) {
  constexpr int kBatch = 1000;
  BatchSink sink(kBatch);
  {
    tarvish::TarvishClient client("127.0.0.1", sink.Port());
    client.SetPipelineMode(true);
    client.SetBatchSize(tarvish::TarvishClient::kMaxBatchSize);  // only the explicit flush sends
    const std::string_view args[] = {"key", "value"};
    for (auto _ : state) {
      state.PauseTiming();
      for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(client.ExecuteCommand("SET", args));
      state.ResumeTiming();
      benchmark::DoNotOptimize(client.ProcessCommandQueue());
    }
    state.counters["cpu_per_command"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBatch),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  }  // destroyed without Dispose: the sink sees the connection close
}

// The whole pipeline path: 999 commands queued (each encoded into the queue) and the 1000th
// flushing the batch.
void QueueAndFlushPipelineBatch(benchmark::State& state) {
  constexpr int kBatch = 1000;
  BatchSink sink(kBatch);
  {
    tarvish::TarvishClient client("127.0.0.1", sink.Port());
    client.SetPipelineMode(true);
    client.SetBatchSize(kBatch);
    const std::string_view args[] = {"key", "value"};
    for (auto _ : state) {
      for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(client.ExecuteCommand("SET", args));
    }
    state.counters["cpu_per_command"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBatch),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The server listens on a Unix socket of this run's own folder too.
  const tarvish::testing::ScratchFolder folder;
  const std::string socketPath = folder.Path("server.sock");
  tarvish::testing::DevServerOptions server;
  server.extraArgs = {"--unix-socket", socketPath};
  return tarvish::bench::RunAgainstDevServer(argc, argv, server, [&](std::uint16_t port) {
    benchmark::RegisterBenchmark("SetRoundTrip/ClientVersusRaw", ClientVersusRawRoundTrip, port)
        ->MinTime(2.0);
    benchmark::RegisterBenchmark("SetRoundTrip/UnixSocketClientVersusRaw",
                                 UnixSocketClientVersusRawRoundTrip, socketPath)
        ->MinTime(2.0);
    benchmark::RegisterBenchmark("SetRoundTrip/Client", ClientRoundTrip, port);
    benchmark::RegisterBenchmark("SetRoundTrip/Raw", RawRoundTrip, port);
    benchmark::RegisterBenchmark("CheckBeforeWrite", CheckBeforeWrite, port);
    benchmark::RegisterBenchmark("EncodeSetCommandLine", EncodeSetCommandLine);
    benchmark::RegisterBenchmark("FlushPipelineBatch/1000", FlushPipelineBatch)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("QueueAndFlushPipelineBatch/1000", QueueAndFlushPipelineBatch)
        ->Unit(benchmark::kMicrosecond);
  });
}
