#include "EventLoop.h"

#include <cerrno>
#include <system_error>

namespace tarvish::devserver {
namespace {

// Events taken per wait; more ready descriptors are reported by the next wait.
constexpr std::size_t kEventsPerWait = 256;

bool Control(int epoll, int operation, int fd, std::uint64_t token, std::uint32_t events) {
  epoll_event event{};
  event.events = events;
  event.data.u64 = token;
  return ::epoll_ctl(epoll, operation, fd, &event) == 0;
}

}  // namespace

EventLoop::EventLoop() : epoll_(::epoll_create1(EPOLL_CLOEXEC)), ready_(kEventsPerWait) {
  if (!epoll_.Valid()) throw std::system_error(errno, std::generic_category(), "epoll_create1");
}

bool EventLoop::Add(int fd, std::uint64_t token, std::uint32_t events) {
  return Control(epoll_.Get(), EPOLL_CTL_ADD, fd, token, events);
}

bool EventLoop::Change(int fd, std::uint64_t token, std::uint32_t events) {
  return Control(epoll_.Get(), EPOLL_CTL_MOD, fd, token, events);
}

void EventLoop::Remove(int fd) {
  // Closing the descriptor would remove it too; removing it first keeps the watch list exact
  // should the descriptor live on elsewhere.
  ::epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, fd, nullptr);
}

std::span<const epoll_event> EventLoop::Wait(int timeoutMs) {
  const int count =
      ::epoll_wait(epoll_.Get(), ready_.data(), static_cast<int>(ready_.size()), timeoutMs);
  if (count < 0) {
    if (errno == EINTR) return {};
    throw std::system_error(errno, std::generic_category(), "epoll_wait");
  }
  return std::span<const epoll_event>(ready_.data(), static_cast<std::size_t>(count));
}

}  // namespace tarvish::devserver
