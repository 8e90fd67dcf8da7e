#pragma once

#include <cstdint>
#include <functional>

#include "DevServer.h"

namespace tarvish::bench {

// The main() of a benchmark program that talks to a development server: it parses the Google
// Benchmark flags, starts a development server on a free loopback port, lets `registerAll`
// register the benchmarks for that port, runs them and stops the server. Returns the exit
// status for main().
int RunAgainstDevServer(int argc, char** argv,
                        const std::function<void(std::uint16_t port)>& registerAll);
// The same with a server started with these options.
int RunAgainstDevServer(int argc, char** argv, const testing::DevServerOptions& server,
                        const std::function<void(std::uint16_t port)>& registerAll);

}  // namespace tarvish::bench
