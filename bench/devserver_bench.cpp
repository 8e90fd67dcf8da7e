// Costs of the development server's commands that walk a whole value, as a round trip from
// the client:
//  - LREM key 0 x on a list whose every other element is x, at 100,000 and 200,000 elements;
//    the list is rebuilt before each run outside the timing. Removing in one pass takes about
//    twice as long at twice the size; the table shows the ratio of the two.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tarvish/TarvishClient.h>

#include "ServerBenchmarkMain.h"

namespace {

constexpr std::string_view kList = "bench:lrem";
constexpr std::int64_t kPushedPerLine = 5000;  // lines stay under the server's 64 KiB limit

// The list x a x a ... of `size` elements under kList.
void FillAlternating(tarvish::TarvishClient& client, std::int64_t size) {
  client.ExecuteCommand("DEL", {kList});
  std::vector<std::string_view> values;
  for (std::int64_t pushed = 0; pushed < size; pushed += kPushedPerLine) {
    values.clear();
    for (std::int64_t i = pushed; i < size && i < pushed + kPushedPerLine; ++i) {
      values.push_back(i % 2 == 0 ? "x" : "a");
    }
    client.ListRightPush(kList, values);
  }
}

void ListRemoveAlternating(benchmark::State& state, std::uint16_t port) {
  const std::int64_t size = state.range(0);
  const std::string expected = ":" + std::to_string(size / 2) + "\r\n";
  tarvish::TarvishClient client("127.0.0.1", port);
  for (auto _ : state) {
    state.PauseTiming();
    FillAlternating(client, size);
    state.ResumeTiming();
    const std::string reply = client.ExecuteCommand("LREM", {kList, "0", "x"});
    if (reply != expected) state.SkipWithError(("unexpected reply " + reply).c_str());
  }
  state.counters["elements"] = static_cast<double>(size);
  client.Dispose();
}

}  // namespace

int main(int argc, char** argv) {
  return tarvish::bench::RunAgainstDevServer(argc, argv, [](std::uint16_t port) {
    benchmark::RegisterBenchmark("ListRemoveAlternating", ListRemoveAlternating, port)
        ->Arg(100000)
        ->Arg(200000)
        ->UseRealTime()  // the work is the server's: the client's CPU time is next to none
        ->Unit(benchmark::kMillisecond);
  });
}
