#include "DevServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#ifndef TARVISH_DEVSERVER_PATH
#error "TARVISH_DEVSERVER_PATH must name the tarvish-devserver executable"
#endif

namespace tarvish::testing {
namespace {

// Both ends of a pipe, closed on every path out of the constructor.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    read = ends[0];
    write = ends[1];
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void CloseRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void CloseWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// Runs in the forked child, where only async-signal-safe calls are allowed. `stderrFd` < 0
// keeps the test's standard error; `openFileLimit` 0 keeps the test's limit.
[[noreturn]] void ExecServer(char* const* argv, int stdoutFd, int stderrFd, rlim_t openFileLimit,
                             pid_t parent) {
  // Die with the test; and if the test already died before this took effect, go now.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(126);
  if (::dup2(stdoutFd, STDOUT_FILENO) < 0) ::_exit(126);
  if (stderrFd >= 0 && ::dup2(stderrFd, STDERR_FILENO) < 0) ::_exit(126);
  // Descriptors of other tests (sockets, listeners) must not stay open in the server.
  ::close_range(3, ~0U, 0);
  // Only the soft limit: the hard one stays, so that the limit can be raised again later.
  rlimit limit{};
  if (openFileLimit > 0 &&
      (::getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
       (limit.rlim_cur = openFileLimit, ::setrlimit(RLIMIT_NOFILE, &limit) != 0))) {
    ::_exit(126);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execv(argv[0], argv);
  ::_exit(127);
}

// Reads the first line the server writes: the port it listens on. Nothing on EOF.
std::optional<std::uint16_t> ReadPort(int fd) {
  std::string line;
  char c = 0;
  for (;;) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    if (c == '\n') break;
    line.push_back(c);
  }
  unsigned port = 0;
  const auto result = std::from_chars(line.data(), line.data() + line.size(), port);
  if (result.ec != std::errc() || result.ptr != line.data() + line.size() || port == 0 ||
      port > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(port);
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace

DevServer::DevServer(std::string requirePass, std::string bindAddress)
    : DevServer(DevServerOptions{std::move(requirePass), std::move(bindAddress), {}, 0, false}) {}

DevServer::DevServer(DevServerOptions options) {
  std::vector<std::string> args = {TARVISH_DEVSERVER_PATH, "--port", "0", "--bind",
                                   std::move(options.bindAddress)};
  if (!options.requirePass.empty()) {
    args.emplace_back("--requirepass");
    args.push_back(std::move(options.requirePass));
  }
  for (std::string& arg : options.extraArgs) args.push_back(std::move(arg));
  // Built before fork: the child may not allocate.
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  Pipe output;
  std::optional<Pipe> errors;
  if (options.captureStandardError) errors.emplace();
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid_ == 0) {
    ExecServer(argv.data(), output.write, errors ? errors->write : -1, options.openFileLimit,
               parent);
  }

  output.CloseWrite();
  if (errors) {
    errors->CloseWrite();
    ::fcntl(errors->read, F_SETFL, O_NONBLOCK);
    standardError_ = std::exchange(errors->read, -1);
  }
  const std::optional<std::uint16_t> port = ReadPort(output.read);
  if (!port) {
    Stop(SIGKILL);
    if (standardError_ >= 0) ::close(standardError_);
    throw std::runtime_error("tarvish-devserver did not start (" TARVISH_DEVSERVER_PATH ")");
  }
  port_ = *port;
  // A server with a TLS listener names its port on the second line.
  const bool tls = std::find(args.begin(), args.end(), "--tls-port") != args.end();
  if (tls) {
    const std::optional<std::uint16_t> tlsPort = ReadPort(output.read);
    if (!tlsPort) {
      Stop(SIGKILL);
      if (standardError_ >= 0) ::close(standardError_);
      throw std::runtime_error("tarvish-devserver did not name its TLS port");
    }
    tlsPort_ = *tlsPort;
  }
}

DevServer::~DevServer() {
  Stop();
  if (standardError_ >= 0) ::close(standardError_);
}

std::string DevServer::ReadStandardError() {
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t n = standardError_ < 0 ? 0 : ::read(standardError_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(chunk, static_cast<std::size_t>(n));
  }
}

int DevServer::Stop(int signalNumber) {
  if (!status_) {
    ::kill(pid_, signalNumber);
    status_ = WaitFor(pid_);
  }
  return *status_;
}

}  // namespace tarvish::testing
