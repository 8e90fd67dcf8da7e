#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvish::cli {

// The file that keeps the typed lines across runs (--history-file): one line per entry, oldest
// first, each ended by LF (a CR before the LF is no part of the line). Several consoles may keep
// their lines in one file at once.
//
// Only the file's owner may read or write it, and the path must name the file itself: it is
// opened without following a symbolic link in its last component and without waiting (a FIFO
// cannot hold the console up), and it is used only when it is a regular file owned by the
// effective user, with one link and no access for group or others. A file that does not exist
// is created with mode 0600 (never through a link). Every use opens the path again and checks it
// again, holding an exclusive flock on "<path>.lock", which is opened and checked alike; a
// rewrite goes to a new file of an unpredictable name in the same folder, created with mode
// 0600, which is then renamed over the old one.
class HistoryFile {
 public:
  // Opens the file, creating it when it does not exist, and reads it. Throws
  // std::runtime_error, its message naming the path and saying why, when the file or its lock
  // file is refused (see above); std::system_error when it cannot be opened, locked or read.
  explicit HistoryFile(std::string path);

  // The lines the file held when it was opened, oldest first, empty lines left out.
  const std::vector<std::string>& Loaded() const noexcept { return loaded_; }

  // True for a line that can be kept in the file: one without CR or LF, which would split it.
  static bool CanHold(std::string_view line) noexcept;

  // Appends one line (CanHold) to the file as it is now, with the lines other consoles appended
  // since. When the file then holds more than maxLines lines, it is rewritten with the newest
  // maxLines. Throws as the constructor.
  void Append(std::string_view line, std::size_t maxLines);

  // Rewrites the file with tidy(the lines it holds now), those of the result it CanHold, in
  // order. Throws as the constructor.
  void Rewrite(const std::function<std::vector<std::string>(std::vector<std::string>)>& tidy);

 private:
  std::string path_;
  std::vector<std::string> loaded_;
};

}  // namespace tarvish::cli
