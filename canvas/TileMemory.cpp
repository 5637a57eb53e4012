#include "canvas/TileMemory.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>

std::int64_t TileMemory::PhysicalBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return std::int64_t{pages} * pageSize;
}

std::int64_t TileMemory::DefaultLimit() {
  // Asked once: every bound made without a size starts with this one.
  static const std::int64_t limit = [] {
    const std::int64_t physical = PhysicalBytes();
    if (physical <= 0) return kDefaultCeiling;
    return std::min(physical / 4, kDefaultCeiling);
  }();
  return limit;
}

TileMemory::~TileMemory() {
  // Every holder must be gone, or emptied, before its bound: one still holding tiles would
  // report them to freed memory.
  assert(used == 0 && oldest == nullptr && "a canvas still holds tiles under this bound");
}

void TileMemory::Release(std::int64_t bytes, std::uint64_t stamp, const Request& request) {
  // The request's own tiles carry its stamp; they are the most recently used and come last.
  while (used + bytes > limit && oldest != nullptr && oldest->lastUse != stamp) {
    Entry* tile = oldest;
    Unlink(tile);
    used -= kTileBytes;
    ++released;
    tile->holder->GiveUp(*tile, request);
  }
}
