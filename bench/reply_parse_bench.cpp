// Throughput of the array-reply parse and of the HGETALL pairing, and how their cost grows from
// 10,000 to 100,000 elements (a linear parse grows tenfold).
//
// The pairing is measured as FieldMapReply on a prepared reply text: it is the whole of what
// HashGetAll does with its response text, without the network exchange in front of it.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <tarvish/TarvishClient.h>

#include "ReplyRules.h"

namespace {

constexpr std::int64_t kSmall = 10000;
constexpr std::int64_t kLarge = 100000;

// "+item:0000042\r\n": 15 bytes a piece, a short element as keys and list values tend to be.
std::string Element(const char* prefix, std::int64_t i) {
  char text[32];
  std::snprintf(text, sizeof text, "+%s:%07lld\r\n", prefix, static_cast<long long>(i));
  return text;
}

// "*count\r\n", built by appending (g++ 12 warns falsely on "*" + std::to_string(...)).
std::string HeaderOf(std::int64_t count) {
  std::string header = "*";
  header += std::to_string(count);
  header += "\r\n";
  return header;
}

std::string ArrayReplyOf(std::int64_t elements) {
  std::string reply = HeaderOf(elements);
  for (std::int64_t i = 0; i < elements; ++i) reply += Element("item", i);
  return reply;
}

// As many elements as fit, with their header, in 1 MiB: the most that one read delivers.
std::int64_t ElementsInOneMiB() {
  constexpr std::int64_t kHeader = 16;
  return (static_cast<std::int64_t>(tarvish::TarvishClient::kReceiveBufferSize) - kHeader) /
         static_cast<std::int64_t>(Element("item", 0).size());
}

std::string HashReplyOf(std::int64_t fields) {
  std::string reply = HeaderOf(2 * fields);
  for (std::int64_t i = 0; i < fields; ++i) reply += Element("field", i) + Element("value", i);
  return reply;
}

void BM_ParseArrayResponse(benchmark::State& state) {
  const std::string reply = ArrayReplyOf(state.range(0));
  for (auto _ : state) {
    std::vector<std::string> elements = tarvish::TarvishClient::ParseArrayResponse(reply);
    benchmark::DoNotOptimize(elements.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(reply.size()));
  state.counters["reply_bytes"] = static_cast<double>(reply.size());
}
BENCHMARK(BM_ParseArrayResponse)
    ->Arg(kSmall)
    ->Arg(ElementsInOneMiB())
    ->Arg(kLarge)
    ->Unit(benchmark::kMicrosecond);

void BM_HashGetAllPairing(benchmark::State& state) {
  const std::string reply = HashReplyOf(state.range(0));
  for (auto _ : state) {
    tarvish::FieldMap fields = tarvish::FieldMapReply(reply);
    benchmark::DoNotOptimize(fields.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(reply.size()));
  state.counters["reply_bytes"] = static_cast<double>(reply.size());
}
BENCHMARK(BM_HashGetAllPairing)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);

// Prints the usual table, then time(100,000) / time(10,000) for each benchmark above.
class GrowthReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions the median stands for the benchmark; otherwise its one run.
    for (const Run& run : runs) {
      const std::string name = run.run_name.function_name + "/" + run.run_name.args;
      if (run.run_type == Run::RT_Iteration) {
        times_.try_emplace(name, run.GetAdjustedCPUTime());
      } else if (run.aggregate_name == "median") {
        times_[name] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* name : {"BM_ParseArrayResponse", "BM_HashGetAllPairing"}) {
      const std::string prefix = std::string(name) + "/";
      const auto small = times_.find(prefix + std::to_string(kSmall));
      const auto large = times_.find(prefix + std::to_string(kLarge));
      if (small == times_.end() || large == times_.end() || small->second <= 0) continue;
      std::printf("%s growth 10000 -> 100000: %.2f (linear is 10, target <= 11)\n", name,
                  large->second / small->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  GrowthReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
