// The console's one writer: where each kind of line goes, and what it remembers.
#include "Output.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <system_error>

namespace tarvish::cli {
namespace {

// Both sinks are held in memory, so a test sees which one each line reached.
struct Streams {
  std::ostringstream session;
  std::ostringstream failures;
};

TEST(Output, InTheInteractiveConsoleFailuresGoToTheSessionAndAreRemembered) {
  Streams streams;
  Output output(streams.session, streams.failures, /*failuresApart=*/false);
  output.WriteLine("Connected to server!");
  EXPECT_FALSE(output.Failed());
  output.WriteFailure("Error: Not connected to server");
  // The prompt gets no line end, unlike the two lines before it.
  output.WriteAndFlush("> ");
  EXPECT_TRUE(output.Failed());
  EXPECT_EQ(streams.session.str(), "Connected to server!\nError: Not connected to server\n> ");
  EXPECT_EQ(streams.failures.str(), "");
}

TEST(Output, InCommandModeFailuresGoToTheFailureStream) {
  Streams streams;
  Output output(streams.session, streams.failures, /*failuresApart=*/true);
  // Text sent through `Stream()` brings its own "\n"; the two failure calls below add theirs.
  output.Stream() << "+OK\n";
  output.WriteFailure("Authentication failed. Disconnecting.");
  output.WriteFinalFailure("Error: unknown error");
  EXPECT_TRUE(output.Failed());
  EXPECT_EQ(streams.session.str(), "+OK\n");
  EXPECT_EQ(streams.failures.str(),
            "Authentication failed. Disconnecting.\nError: unknown error\n");
}

TEST(Output, OnceTheSessionStreamFailedWritesThrowAndTheLastFailureGoesApart) {
  Streams streams;
  Output output(streams.session, streams.failures, /*failuresApart=*/false);
  // A string stream does not break by itself, so the bad state is set by hand to act as a lost
  // output.
  streams.session.setstate(std::ios::badbit);
  EXPECT_THROW(output.Check(), std::system_error);
  EXPECT_THROW(output.WriteLine("lost"), std::system_error);
  EXPECT_THROW(output.Flush(), std::system_error);
  // Must get through without a throw: the session can take nothing more, so the text lands in
  // `failures` although `failuresApart` is false.
  output.WriteFinalFailure("Error: Writing output: Broken pipe");
  EXPECT_TRUE(output.Failed());
  EXPECT_EQ(streams.failures.str(), "Error: Writing output: Broken pipe\n");
}

}  // namespace
}  // namespace tarvish::cli
