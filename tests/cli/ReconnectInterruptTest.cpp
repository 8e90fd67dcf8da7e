// Ctrl-C while --reconnect waits, for its connect or for the answer to its AUTH, gives up the
// reconnect and brings the prompt back, as for any other wait; the console goes on.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "ConsoleTexts.h"
#include "FakeServer.h"
#include "TerminalSession.h"

namespace tarvish::testing {
namespace {

using namespace console;

// Waits until the process is blocked in one of the system calls `numbers` (a guard stops a wait
// that never ends).
void WaitForSystemCall(pid_t pid, std::initializer_list<long> numbers) {
  const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
  std::string first;
  for (int look = 0; look < 30000; ++look) {
    std::ifstream call(path);
    call >> first;
    for (const long number : numbers) {
      if (first == std::to_string(number)) return;
    }
    ::usleep(1000);
  }
  throw std::runtime_error("the console did not come to the system call; it is in " + first);
}

constexpr std::string_view kGivenUp = "^C\nError: Could not reconnect: interrupted\n> ";

// The AUTH of the reconnect is sent on the server's second connection, which never answers.
TEST(ReconnectInterrupt, CtrlCGivesUpTheAuthentication) {
  if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals";
  std::vector<Step> script = Exchange(1, "+OK\r\n");
  script.push_back(Step::Lines(1));
  script.push_back(Step::Close());
  FakeServer server(std::move(script));
  TerminalSession terminal(
      {"--port", std::to_string(server.Port()), "--password", "walnut482", "--reconnect"}, "dumb");
  terminal.ReadUntil(OnTerminal(Connected("127.0.0.1", server.Port()) + "> "));
  terminal.Type("GET a\r");
  terminal.ReadUntil("\r\n> ", terminal.ReadUntil("Error: ").rfind("Error: "));
  const std::size_t before = terminal.Shown().size();
  terminal.Type("GET b\r");
  while (server.Connections() < 2) ::usleep(1000);
  WaitForSystemCall(terminal.Pid(), {SYS_poll, SYS_recvfrom});  // the wait for the reply to AUTH
  terminal.Type("\x03");
  EXPECT_EQ(terminal.ReadUntil(OnTerminal(kGivenUp), before).substr(before),
            OnTerminal("GET b\n" + std::string(kGivenUp)));
  terminal.Type("EXIT\r");
  const int status = terminal.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(server.WaitForClose(), "AUTH walnut482\r\nGET a\r\n");
}

// A listener that accepts one connection, then none: its queue of one (backlog 0) is held full
// by a connection of its own, so a later connect waits for as long as the system lets it.
class FullListener {
 public:
  FullListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 0) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on loopback");
    }
    address_ = address;
  }
  ~FullListener() {
    for (const int fd : {accepted_, filler_, listener_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;

  int Port() const { return ntohs(address_.sin_port); }

  // Takes the first connection and closes it at once: the console finds it lost.
  void AcceptAndClose() {
    accepted_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted_ < 0) throw std::runtime_error("accept failed");
    ::close(accepted_);
    accepted_ = -1;
  }

  // Fills the queue, so that no later connect is answered.
  void Fill() {
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (filler_ < 0 ||
        ::connect(filler_, reinterpret_cast<const sockaddr*>(&address_), sizeof address_) != 0) {
      throw std::runtime_error("cannot fill the queue");
    }
  }

 private:
  int listener_ = -1;
  int accepted_ = -1;
  int filler_ = -1;
  sockaddr_in address_{};
};

TEST(ReconnectInterrupt, CtrlCGivesUpTheConnect) {
  if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals";
  FullListener listener;
  TerminalSession terminal({"--port", std::to_string(listener.Port()), "--reconnect"}, "dumb");
  listener.AcceptAndClose();
  terminal.ReadUntil(kPasswordPrompt);
  terminal.Type("\r");
  terminal.ReadUntil(std::string(kPasswordPrompt) + "\r\n> ");
  listener.Fill();
  terminal.Type("GET a\r");
  terminal.ReadUntil("\r\n> ", terminal.ReadUntil("Error: ").rfind("Error: "));
  const std::size_t before = terminal.Shown().size();
  terminal.Type("GET b\r");
  WaitForSystemCall(terminal.Pid(), {SYS_connect});
  terminal.Type("\x03");
  EXPECT_EQ(terminal.ReadUntil(OnTerminal(kGivenUp), before).substr(before),
            OnTerminal("GET b\n" + std::string(kGivenUp)));
  terminal.Type("EXIT\r");
  const int status = terminal.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

}  // namespace
}  // namespace tarvish::testing
