#include "ServerBenchmarkMain.h"

#include <benchmark/benchmark.h>

#include "DevServer.h"

namespace tarvish::bench {

int RunAgainstDevServer(int argc, char** argv,
                        const std::function<void(std::uint16_t port)>& registerAll) {
  return RunAgainstDevServer(argc, argv, testing::DevServerOptions(), registerAll);
}

int RunAgainstDevServer(int argc, char** argv, const testing::DevServerOptions& options,
                        const std::function<void(std::uint16_t port)>& registerAll) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const testing::DevServer server(options);
  registerAll(server.Port());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace tarvish::bench
