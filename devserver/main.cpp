/*
 * Turns the command line and one environment variable into options, then either prints the usage
 * text or runs the server until Run returns. Exit status 0 means help or a normal end, 2 bad
 * options, 1 an exception while starting or running.
 */
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <span>

#include "Server.h"
#include "ServerOptions.h"
#include "StopSignals.h"

int main(int argc, char** argv) {
  using tarvish::devserver::ParsedOptions;
  const ParsedOptions parsed =
      tarvish::devserver::ParseOptions(std::span<const char* const>(argv + 1, argv + argc),
                                       std::getenv(tarvish::devserver::kRequirePassVariable));
  const std::string_view usage = tarvish::devserver::UsageText();
  if (parsed.action == ParsedOptions::Action::ShowHelp) {
    std::fwrite(usage.data(), 1, usage.size(), stdout);
    return 0;
  }
  if (parsed.action == ParsedOptions::Action::Fail) {
    std::fprintf(stderr, "tarvish-devserver: %s\n", parsed.error.c_str());
    std::fwrite(usage.data(), 1, usage.size(), stderr);
    return 2;
  }
  try {
    // Declared before the server, so the descriptor is destroyed after it and stays open
    // throughout Run.
    const auto stopFd = tarvish::devserver::TakeOverStopSignals();
    tarvish::devserver::Server server(parsed.server);
    // Whoever started the server reads the port from this first line.
    std::printf("%u\n", static_cast<unsigned>(server.Port()));
    // and the TLS port from the second, when there is one.
    if (server.TlsPort() != 0) std::printf("%u\n", static_cast<unsigned>(server.TlsPort()));
    // Into a pipe stdout is fully buffered, so without this flush a waiting parent would not see
    // the ports while Run is busy.
    std::fflush(stdout);
    server.Run(stopFd.Get());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tarvish-devserver: %s\n", error.what());
    return 1;
  }
  return 0;
}
