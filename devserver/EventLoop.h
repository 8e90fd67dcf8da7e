#pragma once

#include <sys/epoll.h>

#include <cstdint>
#include <span>
#include <vector>

#include "UniqueFd.h"

namespace tarvish::devserver {

// The descriptors the server waits on, in one epoll instance, each with a token that comes back
// with its events. Level-triggered: a descriptor is reported for as long as it is ready, so an
// event left unhandled is seen again at the next wait. Its cost per wait grows with the
// descriptors that are ready, not with those that are watched.
class EventLoop {
 public:
  // Throws std::system_error when the system gives no epoll instance.
  EventLoop();

  // Each returns false with errno set when the system refuses (no memory, too many watches).
  // `events` is a mask of EPOLLIN and EPOLLOUT; errors and hang-ups are always reported.
  bool Add(int fd, std::uint64_t token, std::uint32_t events);
  bool Change(int fd, std::uint64_t token, std::uint32_t events);
  void Remove(int fd);

  // Waits up to `timeoutMs` (-1: no limit) for events; the result holds until the next call.
  // An interrupted wait returns no events. Throws std::system_error on other failures.
  std::span<const epoll_event> Wait(int timeoutMs);

 private:
  UniqueFd epoll_;
  std::vector<epoll_event> ready_;
};

}  // namespace tarvish::devserver
