#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarvish::testing {

// The built TarvishClient executable run as a child process, its standard input and output on
// pipes; standard error stays the test's own, so sanitizer reports show in the test log. The
// destructor kills a child that is still running and reaps it.
class ConsoleProcess {
 public:
  explicit ConsoleProcess(const std::vector<std::string>& args);
  ~ConsoleProcess();

  ConsoleProcess(const ConsoleProcess&) = delete;
  ConsoleProcess& operator=(const ConsoleProcess&) = delete;

  // Writes to the child's standard input (nothing happens once the child stopped reading).
  void Write(std::string_view bytes);
  void CloseInput();

  // Reads standard output until the output so far contains `text`; returns the output so far.
  // Throws std::runtime_error when the output ends first or the child hangs.
  std::string ReadUntil(std::string_view text);

  // Closes standard input, reads standard output to its end and reaps the child. Returns the
  // whole output.
  std::string Finish();

  // After Finish: the exit status, or 128 + the signal that ended the child.
  int ExitStatus() const { return exitStatus_; }

 private:
  bool ReadMore();

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string received_;
  int exitStatus_ = -1;
};

struct ConsoleRun {
  std::string output;
  int exitStatus;
};

// Runs the console with `args`, feeds it `input` and closes its input; returns when it ended.
ConsoleRun RunConsole(const std::vector<std::string>& args, std::string_view input);

}  // namespace tarvish::testing
