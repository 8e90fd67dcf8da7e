/*
 * Turns stop signals into a pollable descriptor by blocking their normal delivery and opening a
 * signalfd for them.
 */
#include "StopSignals.h"

#include <signal.h>
#include <sys/signalfd.h>

#include <cerrno>
#include <system_error>

namespace tarvish::devserver {

UniqueFd TakeOverStopSignals() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Blocking comes first: a signal arriving before signalfd stays pending and is read there
  // instead of ending the process.
  if (::sigprocmask(SIG_BLOCK, &stopSignals, nullptr) != 0) {
    throw std::system_error(errno, std::generic_category(), "sigprocmask");
  }
  UniqueFd fd(::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!fd.Valid()) throw std::system_error(errno, std::generic_category(), "signalfd");
  ::signal(SIGPIPE, SIG_IGN);
  return fd;
}

}  // namespace tarvish::devserver
