#include "ProcessStatus.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

namespace tarvish::testing {
namespace {

std::string ProcFile(pid_t pid, const char* name) {
  return "/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid)) + "/" + name;
}

}  // namespace

std::size_t StatusBytes(std::string_view field, pid_t pid) {
  std::ifstream status(ProcFile(pid, "status"));
  for (std::string line; std::getline(status, line);) {
    if (line.size() > field.size() && line.starts_with(field) && line[field.size()] == ':') {
      return std::stoul(line.substr(field.size() + 1)) * 1024;  // given in kB
    }
  }
  throw std::runtime_error("no " + std::string(field) + " in " + ProcFile(pid, "status"));
}

void ResetPeakResident() {
  std::ofstream(ProcFile(0, "clear_refs")) << "5";
}

long CpuTicks(pid_t pid) {
  std::ifstream file(ProcFile(pid, "stat"));
  const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold blanks; the fields after it are plain numbers.
  const std::size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) throw std::runtime_error("no stat for " + std::to_string(pid));
  std::istringstream fields(stat.substr(nameEnd + 1));
  std::string field;
  long utime = 0;
  long stime = 0;
  // After the name: state is field 3 of the file, utime 14 and stime 15.
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number == 14) utime = std::stol(field);
    if (number == 15) stime = std::stol(field);
  }
  return utime + stime;
}

}  // namespace tarvish::testing
