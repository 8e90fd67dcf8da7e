// How the console's writes fall: its standard output is a pipe in packet mode (O_DIRECT), so each
// read of the test takes exactly one write of the console.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ConsoleTexts.h"
#include "DevServer.h"

#ifndef TARVISH_CLIENT_EXE
#error "TARVISH_CLIENT_EXE must name the TarvishClient executable"
#endif

extern char** environ;

namespace tarvish::testing {
namespace {

using namespace console;

// The console with standard input on `input` and standard output on a packet pipe. The
// destructor closes everything and reaps the console.
class PacketConsole {
 public:
  PacketConsole(std::uint16_t port, int input) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC | O_DIRECT) != 0) throw std::runtime_error("pipe2 failed");
    output_ = out[0];
    std::string exe = TARVISH_CLIENT_EXE;
    std::string portOption = "--port";
    std::string portText = std::to_string(port);
    char* argv[] = {exe.data(), portOption.data(), portText.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) throw std::runtime_error("posix_spawn failed");
  }

  ~PacketConsole() {
    ::close(output_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  PacketConsole(const PacketConsole&) = delete;
  PacketConsole& operator=(const PacketConsole&) = delete;

  // The next write of the console; the empty text once its output has ended. Throws when none
  // comes within a guard time (a console that waits for ever).
  std::string NextWrite() {
    pollfd ready{output_, POLLIN, 0};
    if (::poll(&ready, 1, 30000) != 1) throw std::runtime_error("the console wrote nothing");
    char packet[4096];  // PIPE_BUF: the largest write that stays one packet
    const ssize_t n = ::read(output_, packet, sizeof packet);
    return n > 0 ? std::string(packet, static_cast<std::size_t>(n)) : std::string();
  }

  // Every write up to the end of the output.
  std::vector<std::string> AllWrites() {
    std::vector<std::string> writes;
    for (std::string write = NextWrite(); !write.empty(); write = NextWrite()) {
      writes.push_back(write);
    }
    return writes;
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

// Piped input: the prompt goes out in one write with the reply that follows it, and the output
// before each prompt goes out before the console waits for its next line.
TEST(ConsolePrompt, PipedInputWritesEachPromptWithTheReplyThatFollows) {
  DevServer server;
  int in[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  const std::string_view input = "\nSET a 1\nGET a\nHELLO\nEXIT\n";
  ASSERT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(in[1]);
  std::vector<std::string> writes;
  {
    PacketConsole console(server.Port(), in[0]);
    ::close(in[0]);
    writes = console.AllWrites();
  }
  ASSERT_GE(writes.size(), 5U);
  const std::vector<std::string> last(writes.end() - 5, writes.end());
  EXPECT_EQ(last, (std::vector<std::string>{std::string(kPasswordPrompt), "> +OK\n", "> +1\n",
                                            "> -ERR unknown command 'HELLO'\n",
                                            "> " + std::string(kQuitOk)}));
  std::string before;
  for (auto write = writes.begin(); write != writes.end() - 5; ++write) before += *write;
  EXPECT_EQ(before, std::string(kBanner) + Connected("127.0.0.1", server.Port()));
}

// Typed input: the prompt shows at once, before the line is typed, also when standard output
// is no terminal.
TEST(ConsolePrompt, TerminalInputShowsThePromptAtOnceWhateverTheOutput) {
  DevServer server;
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);
  {
    PacketConsole console(server.Port(), slave);
    std::string shown;
    while (!shown.ends_with(kPasswordPrompt)) shown += console.NextWrite();
    ASSERT_EQ(::write(master, "\n", 1), 1);
    EXPECT_EQ(console.NextWrite(), "\n> ");  // the unechoed Enter of the password, the prompt
    ASSERT_EQ(::write(master, "SET a 1\n", 8), 8);
    EXPECT_EQ(console.NextWrite(), "+OK\n> ");
    ASSERT_EQ(::write(master, "EXIT\n", 5), 5);
    std::string rest;
    for (std::string write = console.NextWrite(); !write.empty(); write = console.NextWrite()) {
      rest += write;
    }
    EXPECT_EQ(rest, kQuitOk);
  }
  ::close(master);
  ::close(slave);
}

}  // namespace
}  // namespace tarvish::testing
