#include "ProcessStats.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

namespace tarvish::testing {

std::size_t PeakResidentBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6)) * 1024;  // given in kB
  }
  throw std::runtime_error("no VmHWM for process " + std::to_string(pid));
}

long CpuTicks(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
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
