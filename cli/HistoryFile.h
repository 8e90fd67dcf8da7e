#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvish::cli {

// The file that keeps the typed lines across runs (--history-file): one line per entry, oldest
// first, each ended by LF. Only its owner may read or write it: it is created with mode 0600,
// and an existing file that others may read or write is refused. Owns its descriptor.
class HistoryFile {
 public:
  // Opens the file, creating it (mode 0600) when it does not exist. Throws std::system_error
  // when it cannot be opened or read, std::runtime_error when it is no regular file or its mode
  // lets others read or write it; each message names the path.
  explicit HistoryFile(std::string path);
  ~HistoryFile();
  HistoryFile(const HistoryFile&) = delete;
  HistoryFile& operator=(const HistoryFile&) = delete;

  // The lines the file held when it was opened, oldest first, empty lines left out.
  const std::vector<std::string>& Loaded() const noexcept { return loaded_; }

  // True for a line that can be kept in the file: one without CR or LF, which would split it.
  static bool CanHold(std::string_view line) noexcept;

  // Appends one line (CanHold). Throws std::system_error when the write fails.
  void Append(std::string_view line);

  // Makes the file hold exactly `lines` (those it CanHold), in order. Throws std::system_error
  // when it fails.
  void Rewrite(const std::vector<std::string>& lines);

 private:
  void WriteAll(std::string_view bytes);

  std::string path_;
  int fd_ = -1;
  std::vector<std::string> loaded_;
};

}  // namespace tarvish::cli
