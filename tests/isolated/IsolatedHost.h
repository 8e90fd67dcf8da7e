#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace tarvish::testing {

// A test that runs on a host of its own: a fresh network namespace with only the loopback
// device (up), and a mount namespace in which the test may put files of its own over the
// system's, such as /etc/hosts. Nothing the test does there reaches the machine's network or
// files. Skipped, saying why, where the process may not make namespaces (it needs root).
class IsolatedHost : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("ip -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "ip is not installed";
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
      GTEST_SKIP() << "cannot make network and mount namespaces: " << std::strerror(errno);
    }
    // Mounts made here stay here.
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0)
        << std::strerror(errno);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    ASSERT_EQ(::ioctl(fd, SIOCGIFFLAGS, &request), 0);
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    ASSERT_EQ(::ioctl(fd, SIOCSIFFLAGS, &request), 0) << std::strerror(errno);
    ::close(fd);
  }

  void TearDown() override {
    for (const std::string& file : hostsFiles_) {
      ::umount2("/etc/hosts", MNT_DETACH);
      std::remove(file.c_str());
    }
  }

  // Puts a hosts file with these lines over /etc/hosts (and over one put there before), for
  // this test only.
  void UseHostsFile(const std::string& lines) {
    char path[] = "/tmp/tarvish-hosts.XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    hostsFiles_.emplace_back(path);
    std::ofstream(path) << lines;
    ASSERT_EQ(::mount(path, "/etc/hosts", nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
  }

  // Writes a value of this host's own network settings, e.g. "ipv6/bindv6only".
  static void SetNetworkSetting(const std::string& name, const std::string& value) {
    std::ofstream setting("/proc/sys/net/" + name);
    setting << value;
    setting.close();
    ASSERT_TRUE(setting) << "cannot set net/" << name;
  }

  // Runs `ip` with the arguments on this host (routes of its own, say).
  static void Ip(const std::string& arguments) {
    const std::string command = "ip " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

 private:
  std::vector<std::string> hostsFiles_;
};

}  // namespace tarvish::testing
