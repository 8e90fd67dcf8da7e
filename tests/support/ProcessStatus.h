#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace tarvish::testing {

// A size field of /proc/<pid>/status ("VmHWM", the peak resident set, or "VmRSS"), in bytes;
// pid 0 is this process. Throws std::runtime_error when the file has no such field.
std::size_t StatusBytes(std::string_view field, pid_t pid = 0);

// Starts this process's peak resident set (VmHWM) again from its resident set now.
void ResetPeakResident();

// The CPU time the process has used so far, user and system, in clock ticks
// (utime + stime in /proc/<pid>/stat).
long CpuTicks(pid_t pid);

}  // namespace tarvish::testing
