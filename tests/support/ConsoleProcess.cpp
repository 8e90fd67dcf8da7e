/*
 * Runs the console executable as a child process and drives it through pipes on its standard
 * streams. The constructor spawns the child, Write feeds its input, and ReadUntil and Finish
 * collect what it prints through ReadMore, which appends to received_ and errorText_. Finish
 * closes the input, reads until the output ends and reaps the child, so the exit status is known
 * only after it. RunConsole and RunConsoleCapturingErrors make that whole sequence one call. The
 * destructor kills and reaps a child that Finish has not.
 */
#include "ConsoleProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <stdexcept>
#include <string_view>
#include <system_error>

#ifndef TARVISH_CLIENT_EXE
#error "TARVISH_CLIENT_EXE must name the TarvishClient executable"
#endif

extern char** environ;

namespace tarvish::testing {
namespace {

// Only a guard against a console that hangs, so a broken build fails instead of stalling.
constexpr std::chrono::seconds kHangLimit{30};

[[noreturn]] void ThrowErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Resetting to -1 makes a second close harmless and marks the stream as ended for ReadMore.
void CloseFd(int& fd) noexcept {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

// Drops the TARVISH_PASSWORD of the test's own environment, so the console sees one only when the
// caller passes it in extra.
std::vector<std::string> ConsoleEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (std::string_view(*variable).starts_with("TARVISH_PASSWORD=")) continue;
    variables.emplace_back(*variable);
  }
  variables.insert(variables.end(), extra.begin(), extra.end());
  return variables;
}

ConsoleProcess::ConsoleProcess(const std::vector<std::string>& args, bool captureErrors,
                               const std::vector<std::string>& environment, int standardInput) {
  // Pipes that are not asked for keep -1, which the closing code skips.
  int inPipe[2] = {-1, -1};
  int outPipe[2];
  int errPipe[2] = {-1, -1};
  // Close-on-exec keeps the test's ends out of the child, which would otherwise hold the write end
  // of its own input and never see it end. The copies that dup2 makes do not carry the flag.
  if (standardInput == kInputPipe && ::pipe2(inPipe, O_CLOEXEC) != 0) ThrowErrno("pipe2");
  if (::pipe2(outPipe, O_CLOEXEC) != 0) {
    CloseFd(inPipe[0]);
    CloseFd(inPipe[1]);
    ThrowErrno("pipe2");
  }
  if (captureErrors && ::pipe2(errPipe, O_CLOEXEC) != 0) {
    for (const int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1]}) {
      if (fd >= 0) ::close(fd);
    }
    ThrowErrno("pipe2");
  }
  std::vector<std::string> argvText = {TARVISH_CLIENT_EXE};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into argvText, so it must be complete before this loop and outlive the
  // spawn.
  for (std::string& arg : argvText) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText = ConsoleEnvironment(environment);
  std::vector<char*> envp;
  for (std::string& variable : envText) envp.push_back(variable.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (standardInput == kInputPipe) {
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
  } else if (standardInput == kInputClosed) {
    posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_adddup2(&actions, standardInput, STDIN_FILENO);
  }
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  if (captureErrors) posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  // The console starts with the signal state a shell would give it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec and the blocked mask is inherited, so both are
  // reset here.
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const int spawned =
      ::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copies of these ends. If the test kept the write end of the output open,
  // reading would never reach its end.
  CloseFd(inPipe[0]);
  ::close(outPipe[1]);
  if (captureErrors) ::close(errPipe[1]);
  input_ = inPipe[1];
  output_ = outPipe[0];
  errors_ = errPipe[0];
  // posix_spawn returns its error instead of setting errno. The destructor does not run for a
  // constructor that throws, so the pipes are closed here.
  if (spawned != 0) {
    CloseFd(input_);
    CloseFd(output_);
    CloseFd(errors_);
    pid_ = -1;
    throw std::system_error(spawned, std::generic_category(), "posix_spawn " TARVISH_CLIENT_EXE);
  }
}

ConsoleProcess::~ConsoleProcess() {
  CloseFd(input_);
  CloseFd(output_);
  CloseFd(errors_);
  // After Finish the pid is -1, and kill with -1 would signal every process the test may reach.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

void ConsoleProcess::Write(std::string_view bytes) {
  // A child that has already ended would raise SIGPIPE in the test: block it for the write
  // and take a pending one away again.
  sigset_t pipeSignal;
  sigset_t previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  while (!bytes.empty()) {
    const ssize_t n = ::write(input_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A failed write, as when the child has ended, drops the rest of the bytes without an error;
    // the test learns of it from the output or the exit status.
    if (n <= 0) break;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // A zero time-out only polls. A SIGPIPE left pending would be delivered as soon as the old mask
  // is back.
  const timespec now{0, 0};
  while (sigtimedwait(&pipeSignal, nullptr, &now) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void ConsoleProcess::CloseInput() {
  CloseFd(input_);
}

// From here on a console that writes gets SIGPIPE, and ReadUntil can find only text already
// received.
void ConsoleProcess::CloseOutput() {
  CloseFd(output_);
}

// Appends what the next read of standard output or standard error gives; false once both (of
// those that are open) have ended.
bool ConsoleProcess::ReadMore() {
  // poll skips negative descriptors and leaves their revents at 0, so a closed stream needs no
  // special case.
  pollfd ready[2] = {{output_, POLLIN, 0}, {errors_, POLLIN, 0}};
  if (output_ < 0 && errors_ < 0) return false;
  // The limit of 30000 ms holds for each wait, not for the whole run, so a slow console that keeps
  // writing is not cut off.
  const int waited = ::poll(ready, 2, static_cast<int>(kHangLimit.count() * 1000));
  if (waited < 0 && errno == EINTR) return true;
  if (waited <= 0) throw std::runtime_error("the console hangs; its output so far:\n" + received_);
  int* const fds[2] = {&output_, &errors_};
  std::string* const texts[2] = {&received_, &errorText_};
  for (int i = 0; i < 2; ++i) {
    // Any event counts, not just POLLIN: a hang-up without data must reach the read, which then
    // returns 0 and closes the stream.
    if (*fds[i] < 0 || ready[i].revents == 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(*fds[i], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      CloseFd(*fds[i]);
      continue;
    }
    texts[i]->append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// Returns everything received so far, not just the part up to the text. Passing the size of an
// earlier result as from skips matches already seen.
std::string ConsoleProcess::ReadUntil(std::string_view text, std::size_t from) {
  while (received_.find(text, from) == std::string::npos) {
    // ReadMore still returns true while only standard error is open, so the end of standard output
    // is checked separately.
    if (output_ < 0 || !ReadMore()) {
      throw std::runtime_error("the console ended before writing \"" + std::string(text) +
                               "\"; its output:\n" + received_);
    }
  }
  return received_;
}

std::string ConsoleProcess::Finish() {
  CloseInput();
  while (ReadMore()) {
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) ThrowErrno("waitpid");
  }
  // Once reaped, the pid may be given to another process, so the destructor must not signal it.
  pid_ = -1;
  // A death by signal is told as a shell tells it: SIGKILL, number 9, gives 137.
  exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return received_;
}

ConsoleRun RunConsole(const std::vector<std::string>& args, std::string_view input) {
  ConsoleProcess console(args);
  console.Write(input);
  std::string output = console.Finish();
  return {std::move(output), console.ExitStatus(), {}};
}

ConsoleRun RunConsoleCapturingErrors(const std::vector<std::string>& args, std::string_view input,
                                     const std::vector<std::string>& environment) {
  ConsoleProcess console(args, /*captureErrors=*/true, environment);
  console.Write(input);
  std::string output = console.Finish();
  return {std::move(output), console.ExitStatus(), console.Errors()};
}

}  // namespace tarvish::testing
