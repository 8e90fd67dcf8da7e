#pragma once

#include <sys/types.h>

#include <cstddef>

namespace tarvish::testing {

// The peak resident set of the process (VmHWM in /proc/<pid>/status), in bytes.
std::size_t PeakResidentBytes(pid_t pid);

// The CPU time the process has used so far, user and system, in clock ticks
// (utime + stime in /proc/<pid>/stat).
long CpuTicks(pid_t pid);

}  // namespace tarvish::testing
