// One session of the console against the development server, compared as a whole.

#include <gtest/gtest.h>

#include <string>

#include "ConsoleProcess.h"
#include "ConsoleTexts.h"
#include "DevServer.h"

namespace tarvish::testing {
namespace {

using namespace console;

TEST(ConsoleRoundTrip, SessionAgainstTheDevelopmentServer) {
  DevServer server("walnut482");
  const ConsoleRun run = RunConsole({"--port", std::to_string(server.Port())},
                                    "walnut482\n"
                                    "SET greeting \"Hello World\"\n"
                                    "GET greeting\n"
                                    "HSET email:1 subject \"Hello World\"\n"
                                    "HSET email:1 from ann@example.com\n"
                                    "HGETALL email:1\n"
                                    "SET empty \"\"\n"
                                    "GET empty\n"
                                    "GET missing\n"
                                    "HELP\n"
                                    "exit\n");
  EXPECT_EQ(run.output, std::string(kBanner) + Connected("127.0.0.1", server.Port()) +
                            std::string(kPasswordPrompt) +
                            "> +OK\n"
                            "> +Hello World\n"
                            "> :1\n"
                            "> :1\n"
                            "> 1) subject\n2) Hello World\n3) from\n4) ann@example.com\n"
                            "> +OK\n"
                            "> +\n"
                            "> $-1\n"
                            "> " +
                            std::string(kReference) + "> " + std::string(kQuitOk));
  EXPECT_EQ(run.exitStatus, 0);
}

}  // namespace
}  // namespace tarvish::testing
