#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvish::cli {

// The lines typed in this session, oldest first, kept in memory only: the console stores
// nothing. A line whose command is AUTH (it holds a password), a line without words and a repeat
// of the line before it are not kept.
class History {
 public:
  void Add(std::string_view line);

  std::size_t Size() const noexcept { return lines_.size(); }
  const std::string& At(std::size_t index) const { return lines_[index]; }

  // The newest line before index `before` that holds `query`; nullopt when none does.
  std::optional<std::size_t> FindBefore(std::string_view query, std::size_t before) const;

 private:
  std::vector<std::string> lines_;
};

}  // namespace tarvish::cli
