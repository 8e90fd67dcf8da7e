#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarvish::testing {

// The built TarvishClient executable run as a child process, its standard input and output on
// pipes; standard error stays the test's own, so sanitizer reports show in the test log, unless
// `captureErrors` puts it on a pipe of its own too. The child has the test's environment less
// TARVISH_PASSWORD, plus the "NAME=value" entries of `environment`. The destructor kills a
// child that is still running and reaps it.
class ConsoleProcess {
 public:
  // Standard input: a pipe the test writes to (Write, CloseInput), none at all (the descriptor
  // closed), or a descriptor of the test's own (a file, a terminal, a pipe it keeps), which the
  // child gets a copy of.
  static constexpr int kInputPipe = -2;
  static constexpr int kInputClosed = -1;

  explicit ConsoleProcess(const std::vector<std::string>& args, bool captureErrors = false,
                          const std::vector<std::string>& environment = {},
                          int standardInput = kInputPipe);
  ~ConsoleProcess();

  ConsoleProcess(const ConsoleProcess&) = delete;
  ConsoleProcess& operator=(const ConsoleProcess&) = delete;

  // Writes to the child's standard input (nothing happens once the child stopped reading).
  void Write(std::string_view bytes);
  void CloseInput();
  // Closes the reading end of standard output, as a reader that goes away (| head) does.
  void CloseOutput();

  pid_t Pid() const { return pid_; }

  // Reads standard output until the output so far contains `text` at `from` or later; returns
  // the output so far. Throws std::runtime_error when the output ends first or the child hangs.
  std::string ReadUntil(std::string_view text, std::size_t from = 0);

  // Closes standard input, reads standard output to its end and reaps the child. Returns the
  // whole output.
  std::string Finish();

  // After Finish: the exit status, or 128 + the signal that ended the child.
  int ExitStatus() const { return exitStatus_; }
  // After Finish, with captureErrors: everything written to standard error.
  const std::string& Errors() const { return errorText_; }

 private:
  bool ReadMore();

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  std::string received_;
  std::string errorText_;
  int exitStatus_ = -1;
};

struct ConsoleRun {
  std::string output;
  int exitStatus;
  std::string errors;  // standard error, only from RunConsoleCapturingErrors
};

// Runs the console with `args`, feeds it `input` and closes its input; returns when it ended.
ConsoleRun RunConsole(const std::vector<std::string>& args, std::string_view input);
// The same with standard error on a pipe as well, and the entries of `environment` added.
ConsoleRun RunConsoleCapturingErrors(const std::vector<std::string>& args, std::string_view input,
                                     const std::vector<std::string>& environment = {});

// The environment a console under test starts with: the test's own less TARVISH_PASSWORD (the
// console would take it for a password), plus the "NAME=value" entries of `extra`.
std::vector<std::string> ConsoleEnvironment(const std::vector<std::string>& extra = {});

}  // namespace tarvish::testing
