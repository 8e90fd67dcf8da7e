// The development server under load and abuse, each figure a ratio of two runs made side by
// side in one benchmark:
//  - CollidingFieldLoad: 40,000 hash fields of 256 bytes loaded in one pipeline, names that
//    all have the same standard-library hash (std::hash of a string, whose seed is fixed)
//    against random names of the same length;
//  - PingWithIdleConnections: a PING round trip to a server that holds 9,000 idle connections
//    against one to a server that holds none (medians of the round trips);
//  - PipelineBatch: a batch of 10,000 lines written at once and its replies read, wall time per
//    command, against the same batch on a connection that acknowledges at once (TCP_QUICKACK
//    before every read), which no delayed acknowledgement can hold up (medians of the batches);
//  - NeverReadingClients: the growth of the server's peak resident set while 20 clients ask
//    for a large reply each and never read, over its --max-output-total.
// Each program run starts the servers it needs on free loopback ports and stops them.

#include <benchmark/benchmark.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "DevServer.h"
#include "LoopbackSocket.h"
#include "ProcessStatus.h"

namespace {

using Clock = std::chrono::steady_clock;
using tarvish::bench::RawConnection;
using tarvish::bench::SendAll;
using tarvish::testing::DevServer;
using tarvish::testing::DevServerOptions;
using tarvish::testing::StatusBytes;

double Seconds(Clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

// The middle of the times measured: a machine shared with other work makes a few of them long.
Clock::duration Median(std::vector<Clock::duration> times) {
  std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2),
                   times.end());
  return times[times.size() / 2];
}

// Reads until `bytes` have arrived; with `quickAck`, asks for an immediate acknowledgement
// before every read (the kernel clears the request as it goes). False when the peer closed.
bool ReceiveExactly(int fd, std::size_t bytes, std::string& into, bool quickAck = false) {
  into.resize(bytes);
  std::size_t received = 0;
  const int on = 1;
  while (received < bytes) {
    if (quickAck) ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    const ssize_t got = ::recv(fd, into.data() + received, bytes - received, 0);
    if (got <= 0) return false;
    received += static_cast<std::size_t>(got);
  }
  return true;
}

// The descriptors this process may open, raised to the hard limit; returns that limit.
rlim_t RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  return limit.rlim_cur;
}

// --- Field names that collide under the fixed-seed hash -------------------------------------

// The 64-bit standard library hashes a string 8 bytes a step: h = (h ^ f(block)) * m, where
// f(k) = mix(k * m) * m and mix(v) = v ^ (v >> 47). Flipping the top bit of the value going into
// a multiplication by the odd m flips the top bit of its product alone, so two blocks whose f
// values differ only in the top bit, each followed by a block whose f value does too, give the
// same state whatever the seed: each such pair of 16-byte choices doubles the names of one hash.
constexpr std::uint64_t kMultiplier = 0xc6a4a7935bd1e995ULL;
constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;

std::uint64_t InverseOfOdd(std::uint64_t odd) {
  std::uint64_t inverse = odd;  // Newton's steps double the correct low bits each time
  for (int i = 0; i < 6; ++i) inverse *= 2 - odd * inverse;
  return inverse;
}

// The block k with f(k) == value.
std::uint64_t BlockFor(std::uint64_t value) {
  const std::uint64_t inverse = InverseOfOdd(kMultiplier);
  std::uint64_t v = value * inverse;
  v ^= v >> 47;  // mix is its own inverse for shifts of 32 and more
  return v * inverse;
}

void AppendBlock(std::string& name, std::uint64_t block) {
  for (int i = 0; i < 8; ++i) name.push_back(static_cast<char>(block >> (8 * i)));
}

bool HoldsLineBreak(std::uint64_t block) {
  for (int i = 0; i < 8; ++i) {
    const auto byte = static_cast<char>(block >> (8 * i));
    if (byte == '\r' || byte == '\n') return true;
  }
  return false;
}

constexpr int kNameSteps = 16;  // 2^16 names of 256 bytes
constexpr int kFields = 40000;

// Two choices of 16 bytes for each step of a name.
using Choices = std::vector<std::array<std::string, 2>>;

// Name i takes, at each step, the choice that bit `step` of i gives.
std::vector<std::string> NamesFrom(const Choices& choices) {
  std::vector<std::string> names;
  for (int i = 0; i < kFields; ++i) {
    std::string name;
    for (int step = 0; step < kNameSteps; ++step) name += choices[step][(i >> step) & 1];
    names.push_back(name);
  }
  return names;
}

// With `colliding`, the second choice of each step has the f values of the first with the top
// bit flipped, so every name has the same hash; without, all four blocks are random, which makes
// names of the same length and the same make (the server's parser takes both alike).
std::vector<std::string> Names(bool colliding) {
  std::mt19937_64 random(colliding ? 12345 : 67890);
  Choices choices;
  while (choices.size() < kNameSteps) {
    const std::uint64_t first = random();
    const std::uint64_t second = random();
    const std::uint64_t blocks[4] = {BlockFor(first), BlockFor(second),
                                     colliding ? BlockFor(first ^ kTopBit) : random(),
                                     colliding ? BlockFor(second ^ kTopBit) : random()};
    // The server refuses arguments holding CR or LF.
    bool usable = true;
    for (const std::uint64_t block : blocks) usable = usable && !HoldsLineBreak(block);
    if (!usable) continue;
    std::array<std::string, 2> pair;
    AppendBlock(pair[0], blocks[0]);
    AppendBlock(pair[0], blocks[1]);
    AppendBlock(pair[1], blocks[2]);
    AppendBlock(pair[1], blocks[3]);
    choices.push_back(pair);
  }
  return NamesFrom(choices);
}

// How many of the names have the hash of the first.
int SameHashes(const std::vector<std::string>& names) {
  const std::size_t first = std::hash<std::string_view>{}(names.front());
  int same = 0;
  for (const std::string& name : names) same += std::hash<std::string_view>{}(name) == first;
  return same;
}

constexpr int kFieldsPerLine = 50;  // about 52 KB a line, under the server's 64 KiB

// HSET lines setting every name of `names` in `key`, each byte written as \xHH in a quoted word
// so that both sets of names make lines of the same length.
std::string LoadLines(std::string_view key, const std::vector<std::string>& names) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string lines;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i % kFieldsPerLine == 0) {
      if (i > 0) lines += "\r\n";
      lines += "HSET ";
      lines += key;
    }
    lines += " \"";
    for (const char c : names[i]) {
      const auto byte = static_cast<unsigned char>(c);
      lines += "\\x";
      lines += kHex[byte >> 4];
      lines += kHex[byte & 15];
    }
    lines += "\" v";
  }
  return lines + "\r\n";
}

// Sends the lines, reads the replies (":50" CR LF each) and returns the wall time taken.
Clock::duration Load(int fd, const std::string& lines, std::string& replies) {
  const std::size_t replyBytes = static_cast<std::size_t>(kFields / kFieldsPerLine) * 5;
  const auto start = Clock::now();
  SendAll(fd, lines);
  const bool whole = ReceiveExactly(fd, replyBytes, replies);
  const auto end = Clock::now();
  return whole ? end - start : Clock::duration::zero();
}

void CollidingFieldLoad(benchmark::State& state) {
  const std::vector<std::string> colliding = Names(true);
  const std::vector<std::string> random = Names(false);
  if (SameHashes(colliding) != kFields || SameHashes(random) != 1) {
    return state.SkipWithError("the names do not collide under this standard library's hash");
  }
  const std::string collidingLines = LoadLines("bench:colliding", colliding);
  const std::string randomLines = LoadLines("bench:random", random);
  const DevServer server;
  const RawConnection connection(server.Port());
  std::string replies;
  const std::string expected = [&] {
    std::string all;
    for (int i = 0; i < kFields / kFieldsPerLine; ++i) all += ":50\r\n";
    return all;
  }();
  Clock::duration collidingTime{};
  Clock::duration randomTime{};
  for (auto _ : state) {
    state.PauseTiming();
    SendAll(connection.Fd(), "DEL bench:colliding bench:random\r\n");
    std::string deleted;
    ReceiveExactly(connection.Fd(), 4, deleted);
    state.ResumeTiming();
    collidingTime += Load(connection.Fd(), collidingLines, replies);
    if (replies != expected)
      return state.SkipWithError("unexpected replies to the colliding names");
    randomTime += Load(connection.Fd(), randomLines, replies);
    if (replies != expected) return state.SkipWithError("unexpected replies to the random names");
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["colliding_s"] = Seconds(collidingTime) / iterations;
  state.counters["random_s"] = Seconds(randomTime) / iterations;
  state.counters["colliding_over_random"] = Seconds(collidingTime) / Seconds(randomTime);
}

// --- PING beside idle connections --------------------------------------------------------------

constexpr int kIdleConnections = 9000;

Clock::duration Ping(int fd, std::string& reply) {
  const auto start = Clock::now();
  SendAll(fd, "PING\r\n");
  ReceiveExactly(fd, 7, reply);
  return Clock::now() - start;
}

void PingWithIdleConnections(benchmark::State& state) {
  // Both processes need a descriptor per idle connection, and some to spare.
  const rlim_t limit = RaiseOpenFileLimit();
  const rlim_t needed = kIdleConnections + 256;
  if (limit < needed) {
    return state.SkipWithError(
        ("needs " + std::to_string(needed) + " open files, the limit is " + std::to_string(limit))
            .c_str());
  }
  const DevServer quiet;
  DevServerOptions options;
  options.openFileLimit = needed;
  const DevServer busy(options);
  std::vector<std::unique_ptr<RawConnection>> idle;
  std::string reply;
  for (int i = 0; i < kIdleConnections; ++i) {
    idle.push_back(std::make_unique<RawConnection>(busy.Port()));
    // Now and then one round trip, so the server takes the connections in as fast as they come
    // and none waits in a full backlog.
    if (i % 256 == 255) Ping(idle.back()->Fd(), reply);
  }
  const RawConnection toQuiet(quiet.Port());
  const RawConnection toBusy(busy.Port());
  std::vector<Clock::duration> quietTimes;
  std::vector<Clock::duration> busyTimes;
  bool busyFirst = false;
  for (auto _ : state) {
    // In turns first, so that neither server always meets the caches the other left.
    busyFirst = !busyFirst;
    for (const bool toBusyNow : {busyFirst, !busyFirst}) {
      (toBusyNow ? busyTimes : quietTimes)
          .push_back(Ping((toBusyNow ? toBusy : toQuiet).Fd(), reply));
      if (reply != "+PONG\r\n") return state.SkipWithError("unexpected reply");
    }
  }
  const double quiet_us = Seconds(Median(quietTimes)) * 1e6;
  const double busy_us = Seconds(Median(busyTimes)) * 1e6;
  state.counters["none_us"] = quiet_us;
  state.counters["idle_us"] = busy_us;
  state.counters["idle_over_none"] = busy_us / quiet_us;
}

// --- A pipeline batch against delayed acknowledgements ---------------------------------------

constexpr int kBatchLines = 10000;

Clock::duration Batch(int fd, const std::string& lines, std::string& replies, bool quickAck) {
  const auto start = Clock::now();
  SendAll(fd, lines);
  ReceiveExactly(fd, static_cast<std::size_t>(kBatchLines) * 5, replies, quickAck);
  return Clock::now() - start;
}

void PipelineBatch(benchmark::State& state) {
  const DevServer server;
  const RawConnection plain(server.Port());
  const RawConnection quick(server.Port());
  std::string lines;
  std::string expected;
  for (int i = 0; i < kBatchLines; ++i) {
    lines += "SET key value\r\n";
    expected += "+OK\r\n";
  }
  std::string replies;
  std::vector<Clock::duration> plainTimes;
  std::vector<Clock::duration> quickTimes;
  for (auto _ : state) {
    plainTimes.push_back(Batch(plain.Fd(), lines, replies, false));
    if (replies != expected) return state.SkipWithError("unexpected replies");
    quickTimes.push_back(Batch(quick.Fd(), lines, replies, true));
    if (replies != expected) return state.SkipWithError("unexpected replies");
  }
  const double plainNs = Seconds(Median(plainTimes)) * 1e9 / kBatchLines;
  const double quickNs = Seconds(Median(quickTimes)) * 1e9 / kBatchLines;
  state.counters["plain_ns_per_command"] = plainNs;
  state.counters["quickack_ns_per_command"] = quickNs;
  state.counters["plain_over_quickack"] = plainNs / quickNs;
}

// --- Clients that never read -----------------------------------------------------------------

// The server's default bound. The server may pass it by the one reply it is making, so each
// reply is a small part of it, while the 20 together take a third more than it.
constexpr std::size_t kOutputTotal = std::size_t{256} * 1024 * 1024;
constexpr int kNeverReading = 20;
constexpr int kListElements = 18000;  // of 1000 bytes: a reply of 18 MB, 360 MB for all 20

void NeverReadingClients(benchmark::State& state) {
  for (auto _ : state) {
    DevServerOptions options;             // the default bound, kOutputTotal
    options.captureStandardError = true;  // the lines of the clients closed
    DevServer server(options);
    const RawConnection filler(server.Port());
    std::string push = "RPUSH big";
    for (int i = 0; i < 50; ++i) push += " " + std::string(1000, 'x');
    push += "\r\n";
    std::string reply;
    for (int pushed = 0; pushed < kListElements; pushed += 50) {
      SendAll(filler.Fd(), push);
      char chunk[64];
      if (::recv(filler.Fd(), chunk, sizeof chunk, 0) <= 0) {
        return state.SkipWithError("the list was not stored");
      }
    }
    const auto peakBefore = static_cast<double>(StatusBytes("VmHWM", server.Pid()));
    // One client after the other, each once the server has begun to answer the one before.
    std::vector<std::unique_ptr<RawConnection>> clients;
    for (int i = 0; i < kNeverReading; ++i) {
      clients.push_back(std::make_unique<RawConnection>(server.Port()));
      SendAll(clients.back()->Fd(), "LRANGE big 0 -1\r\n");
      pollfd readable{clients.back()->Fd(), POLLIN, 0};
      ::poll(&readable, 1, 30000);
    }
    Ping(filler.Fd(), reply);
    if (reply != "+PONG\r\n") return state.SkipWithError("the well-behaved client was not served");
    const auto growth = static_cast<double>(StatusBytes("VmHWM", server.Pid())) - peakBefore;
    const std::string closed = server.ReadStandardError();
    state.counters["peak_growth_mib"] = growth / 1048576;
    state.counters["bound_mib"] = static_cast<double>(kOutputTotal) / 1048576;
    state.counters["peak_over_bound"] = growth / static_cast<double>(kOutputTotal);
    state.counters["clients_closed"] =
        static_cast<double>(std::count(closed.begin(), closed.end(), '\n'));
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RegisterBenchmark("CollidingFieldLoad", CollidingFieldLoad)
      ->Iterations(3)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("PingWithIdleConnections", PingWithIdleConnections)
      ->Iterations(20000)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("PipelineBatch", PipelineBatch)
      ->Iterations(50)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  // Once whatever --benchmark_repetitions says: each run is a server of its own.
  benchmark::RegisterBenchmark("NeverReadingClients", NeverReadingClients)
      ->Iterations(1)
      ->Repetitions(1)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
