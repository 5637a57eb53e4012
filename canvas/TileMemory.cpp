#include "TileMemory.h"

#include <unistd.h>

#include <algorithm>

std::int64_t TileMemory::DefaultLimit() {
  // Asked once: every canvas made without a shared bound starts with a default one of its own.
  static const std::int64_t limit = [] {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return kDefaultCeiling;
    return std::min(std::int64_t{pages} * pageSize / 4, kDefaultCeiling);
  }();
  return limit;
}
