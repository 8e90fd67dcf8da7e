#pragma once

#include <cstddef>

namespace tarvish {

// Asks for the whole 2 MiB pages inside a large block of memory to be backed by huge pages, so
// that filling it takes a page fault per 2 MiB instead of one per 4 KiB: for a block of tens of
// MiB, filled once and then given back, the faults cost more than the writes. Only a hint (the
// system may decline it); nothing depends on whether it is taken. Blocks under 4 MiB are left
// alone.
void AskForHugePages(void* data, std::size_t bytes) noexcept;

}  // namespace tarvish
