#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "canvas/TileMemory.h"
#include "canvas/VirtualMegaCanvas.h"

// A tile store whose value at level pixel (px, py) is a fixed hash of the pair, recording the
// origin of every tile it is asked to fill. failOnCall makes the n-th call (1-based) return
// failStatus without writing the tile.
class CountingCanvas : public VirtualMegaCanvas {
 public:
  using VirtualMegaCanvas::VirtualMegaCanvas;
  std::vector<std::pair<int, int>> calls;
  int failOnCall = 0;
  int failStatus = 0;

  static int ValueAt(int px, int py) {
    const std::uint32_t h = static_cast<std::uint32_t>(px) * 2654435761u ^
                            (static_cast<std::uint32_t>(py) * 40503u + 17u);
    return static_cast<int>(h & 0x3fffffffu);
  }

  int FillTile(Image& tile, int x, int y) override {
    calls.emplace_back(x, y);
    if (failOnCall == static_cast<int>(calls.size())) return failStatus;
    for (int r = 0; r < tile.height; ++r)
      for (int c = 0; c < tile.width; ++c) tile.rows[r][c] = ValueAt(x + c, y + r);
    return 0;
  }
};

// Bytes a canvas holds by its counters: one Region, the other tables, the tiles.
inline std::int64_t BytesOf(const VirtualMegaCanvas& c) {
  if (c.TableCount() == 0) return std::int64_t{c.TileCount()} * TileMemory::kTileBytes;
  return TileMemory::kRegionBytes + std::int64_t{c.TableCount() - 1} * TileMemory::kTableBytes +
         std::int64_t{c.TileCount()} * TileMemory::kTileBytes;
}

// Number of non-null elements of a table.
template <typename T>
int Linked(const Array2D<T*>& table) {
  int n = 0;
  for (int r = 0; r < table.height; ++r)
    for (int c = 0; c < table.width; ++c) n += table.rows[r][c] != nullptr;
  return n;
}
