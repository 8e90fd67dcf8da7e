// Resident memory per connected client. N clients connect to one development server and stay
// connected; the figure is (VmHWM after - VmHWM before) / N, the growth of the process's peak
// resident set, with VmRSS alongside.
//
// The 1 MiB receive buffer is allocated once per client, but its pages count only once a read
// has touched them:
//  - OneShortExchange: each client has made one SET round trip, the usual case;
//  - BufferFilled: each client has read a reply of more than 1 MiB, which touches all of the
//    buffer (the reply comes whole, over several reads; its text is dropped afterwards). The
//    size of that reply is reported with it.
// Both are reported figures, not pass/fail checks. Each runs once whatever
// --benchmark_repetitions says: a repetition would find the memory of the first one's clients
// resident in the process, to be used again, and measure next to nothing.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tarvish/TarvishClient.h>

#include "ProcessStatus.h"
#include "ServerBenchmarkMain.h"

namespace {

using tarvish::testing::StatusBytes;

constexpr std::string_view kBigList = "memory:big";
constexpr std::size_t kElementSize = 1000;
constexpr int kElementsPerLine = 60;  // the server's line limit is 64 KiB
constexpr int kBigElements = 1200;    // a reply of about 1.2 MB

// Sets the peak back to the current resident set, where the system allows it, so that an
// earlier benchmark's peak does not hide this one's growth.
// The big list for BufferFilled, pushed in lines below the server's limit.
void FillBigList(std::uint16_t port) {
  tarvish::TarvishClient client("127.0.0.1", port);
  client.ExecuteCommand("DEL", {kBigList});
  const std::string element(kElementSize, 'x');
  for (int pushed = 0; pushed < kBigElements; pushed += kElementsPerLine) {
    const std::vector<std::string> values(kElementsPerLine, element);
    std::vector<std::string> args = {std::string(kBigList)};
    args.insert(args.end(), values.begin(), values.end());
    client.ExecuteCommand("RPUSH", std::span<const std::string>(args));
  }
  client.Dispose();
}

// Reads the whole big list reply; its size, which is 0 when it did not come whole.
std::size_t ReadBigReply(tarvish::TarvishClient& client, std::size_t replySize) {
  const std::string text = client.ExecuteCommand("LRANGE", {kBigList, "0", "-1"});
  return text.size() == replySize ? text.size() : 0;
}

void MemoryPerClient(benchmark::State& state, std::uint16_t port, bool fillBuffer) {
  const auto clients = static_cast<std::size_t>(state.range(0));
  // "*1200\r\n", then "+" and CR LF around each element.
  const std::size_t replySize =
      fillBuffer ? 3 + std::to_string(kBigElements).size() +
                       static_cast<std::size_t>(kBigElements) * (kElementSize + 3)
                 : 0;
  if (fillBuffer) FillBigList(port);
  for (auto _ : state) {
    std::vector<std::unique_ptr<tarvish::TarvishClient>> connected;
    connected.reserve(clients);
    std::size_t replyRead = replySize;
    tarvish::testing::ResetPeakResident();
    const auto peakBefore = static_cast<double>(StatusBytes("VmHWM"));
    const auto residentBefore = static_cast<double>(StatusBytes("VmRSS"));
    for (std::size_t i = 0; i < clients; ++i) {
      connected.push_back(std::make_unique<tarvish::TarvishClient>("127.0.0.1", port));
      if (fillBuffer) {
        replyRead = std::min(replyRead, ReadBigReply(*connected.back(), replySize));
        if (replyRead == 0) state.SkipWithError("the big reply did not come whole");
      } else if (connected.back()->ExecuteCommand("SET", {"memory:k", "v"}) != "+OK\r\n") {
        state.SkipWithError("unexpected reply to SET");
      }
    }
    const auto peakAfter = static_cast<double>(StatusBytes("VmHWM"));
    const auto residentAfter = static_cast<double>(StatusBytes("VmRSS"));
    const double n = static_cast<double>(clients);
    state.counters["peak_bytes_per_client"] = (peakAfter - peakBefore) / n;
    state.counters["resident_bytes_per_client"] = (residentAfter - residentBefore) / n;
    state.counters["peak_MiB_per_client"] = (peakAfter - peakBefore) / n / 1048576.0;
    if (fillBuffer) state.counters["reply_bytes"] = static_cast<double>(replyRead);
    for (auto& client : connected) client->Dispose();
  }
}

}  // namespace

int main(int argc, char** argv) {
  return tarvish::bench::RunAgainstDevServer(argc, argv, [](std::uint16_t port) {
    benchmark::RegisterBenchmark("MemoryPerClient/OneShortExchange", MemoryPerClient, port, false)
        ->Arg(200)
        ->Iterations(1)
        ->Repetitions(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("MemoryPerClient/BufferFilled", MemoryPerClient, port, true)
        ->Arg(200)
        ->Iterations(1)
        ->Repetitions(1)
        ->Unit(benchmark::kMillisecond);
  });
}
