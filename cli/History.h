#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HistoryFile.h"

namespace tarvish::cli {

// The lines typed on a terminal, oldest first, at most kMaxLines (the oldest go first). Kept in
// memory only, unless KeepIn gives a file to read them from and keep them in across runs. A line
// whose command is AUTH (it holds a password), a line without words and a repeat of the line
// before it are never kept.
class History {
 public:
  static constexpr std::size_t kMaxLines = 1000;

  History();
  ~History();
  History(const History&) = delete;
  History& operator=(const History&) = delete;

  // Adds the line (as said above); with a file, appends it there too (the file keeps its newest
  // kMaxLines lines, of every console that writes to it). A failed write of the file does not
  // throw: the file is given up and its failure kept for TakeFileFailure.
  void Add(std::string_view line);

  // Takes up the lines of the file before those of this session, and keeps every later line in
  // it. A file that held lines that are not kept (AUTH lines, more than kMaxLines), or a session
  // that had lines already, has the file rewritten at once under these rules. Throws what
  // HistoryFile::Rewrite throws.
  void KeepIn(std::unique_ptr<HistoryFile> file);

  // The message of a failed write of the file, once; nullopt when none failed since.
  std::optional<std::string> TakeFileFailure();

  std::size_t Size() const noexcept { return lines_.size(); }
  const std::string& At(std::size_t index) const { return lines_[index]; }

  // The newest line before index `before` that holds `query`; nullopt when none does.
  std::optional<std::size_t> FindBefore(std::string_view query, std::size_t before) const;

 private:
  // Adds the line to memory; false when it is not kept. Sets `dropped` when an old line made
  // room for it.
  bool Keep(std::string_view line, bool& dropped);

  std::vector<std::string> lines_;
  std::unique_ptr<HistoryFile> file_;
  std::optional<std::string> fileFailure_;
};

}  // namespace tarvish::cli
