// Cost of the C interface over the client: one SET round trip through NativeStringSet,
// interleaved with one through the C++ StringSet on a connection of its own to the same
// development server, reported as the ratio native/C++. The C layer adds a handle lookup,
// the decoding of two C strings and a guard; the target is a ratio of at most 1.02.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include <tarvish.h>
#include <tarvish/TarvishClient.h>

#include "ServerBenchmarkMain.h"

namespace {

using Clock = std::chrono::steady_clock;

// Both paths in every iteration, one after the other, so both see the same server and the
// same moment of the machine.
void NativeVersusCppStringSet(benchmark::State& state, std::uint16_t port) {
  void* handle = CreateClient("127.0.0.1", port);
  tarvish::TarvishClient client("127.0.0.1", port);
  if (handle == nullptr) state.SkipWithError("CreateClient failed");
  for (int i = 0; i < 100; ++i) {  // warm up both connections
    benchmark::DoNotOptimize(NativeStringSet(handle, "key", "value"));
    benchmark::DoNotOptimize(client.StringSet("key", "value"));
  }
  Clock::duration nativeTime{};
  Clock::duration cppTime{};
  bool nativeFirst = true;  // alternated, so neither path always follows the other
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      const auto start = Clock::now();
      const bool native = (turn == 0) == nativeFirst;
      const bool ok =
          native ? NativeStringSet(handle, "key", "value") : client.StringSet("key", "value");
      (native ? nativeTime : cppTime) += Clock::now() - start;
      if (!ok) state.SkipWithError("SET was not answered +OK");
    }
    nativeFirst = !nativeFirst;
  }
  const double iterations = static_cast<double>(state.iterations());
  const double nativeNs = std::chrono::duration<double, std::nano>(nativeTime).count();
  const double cppNs = std::chrono::duration<double, std::nano>(cppTime).count();
  state.counters["native_ns"] = nativeNs / iterations;
  state.counters["cpp_ns"] = cppNs / iterations;
  state.counters["native_over_cpp"] = nativeNs / cppNs;
  client.Dispose();
  DestroyClient(handle);
}

// The C layer alone on a call that never reaches the server: lookup and guard.
void NativeCallWithoutExchange(benchmark::State& state, std::uint16_t port) {
  void* handle = CreateClient("127.0.0.1", port);
  for (auto _ : state) benchmark::DoNotOptimize(NativeGetBatchSize(handle));
  DestroyClient(handle);
}

}  // namespace

int main(int argc, char** argv) {
  return tarvish::bench::RunAgainstDevServer(argc, argv, [](std::uint16_t port) {
    benchmark::RegisterBenchmark("SetRoundTrip/NativeVersusCpp", NativeVersusCppStringSet, port)
        ->MinTime(2.0);
    benchmark::RegisterBenchmark("NativeCallWithoutExchange", NativeCallWithoutExchange, port);
  });
}
