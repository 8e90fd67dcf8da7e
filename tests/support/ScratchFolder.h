#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace tarvish::testing {

// A folder of its own under /tmp for one test (mode 0700), removed with all it holds.
class ScratchFolder {
 public:
  ScratchFolder() {
    char name[] = "/tmp/tarvish-test-XXXXXX";
    if (::mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = name;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The path of `name` in the folder.
  std::string Path(std::string_view name) const { return path_ + "/" + std::string(name); }

  // Writes a file of `text` with the given mode, and returns its path.
  std::string Write(std::string_view name, std::string_view text, mode_t mode) const {
    const std::string path = Path(name);
    std::ofstream(path, std::ios::binary) << text;
    if (::chmod(path.c_str(), mode) != 0) throw std::runtime_error("chmod failed");
    return path;
  }

 private:
  std::string path_;
};

}  // namespace tarvish::testing
