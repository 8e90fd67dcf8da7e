/*
 * Shrinks a block to whole 2 MiB pages and passes them to madvise, whose result is ignored.
 */
#include "HugePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace tarvish {

void AskForHugePages(void* data, std::size_t bytes) noexcept {
  constexpr std::size_t kHugePage = std::size_t{2} * 1024 * 1024;
  if (bytes < 2 * kHugePage) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  // Start 1 MiB, size 5 MiB: begin 2, end 6.
  const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (start + bytes) & ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace tarvish
