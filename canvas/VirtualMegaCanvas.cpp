#include "VirtualMegaCanvas.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

namespace {

constexpr int kRegionSize = 256;
constexpr int kTableSize = 64;

// Tile indices that exist: pixel coordinates are int, so tiles run from
// INT_MIN >> 6 to INT_MAX >> 6.
constexpr std::int64_t kFirstTile = std::numeric_limits<int>::min() >> 6;
constexpr std::int64_t kLastTile = std::numeric_limits<int>::max() >> 6;

// Returns grid->rows[row][column], creating a null-filled child table there if it is missing
// (and counting it in tables). The child is linked only once it is fully made.
template <typename Child, typename Parent>
Child* ChildTable(Parent& parent, int row, int column, int& tables) {
  Child*& slot = parent.rows[row][column];
  if (slot == nullptr) {
    auto table = std::make_unique<Child>(kTableSize, kTableSize);
    table->Fill(nullptr);
    slot = table.release();
    ++tables;
  }
  return slot;
}

// Releases every non-null element of a table, rows outer, columns inner.
template <typename Table, typename Release>
void ForEachChild(Table& table, Release release) {
  for (int r = 0; r < table.height; ++r) {
    for (int c = 0; c < table.width; ++c) {
      if (table.rows[r][c] != nullptr) release(table.rows[r][c]);
    }
  }
}

}  // namespace

VirtualMegaCanvas::~VirtualMegaCanvas() { Clear(); }

int VirtualMegaCanvas::FillTile(Image& tile, int /*x*/, int /*y*/) {
  tile.Fill(0);
  return 0;
}

int VirtualMegaCanvas::GetRegion(Image& destination, int x, int y) {
  // Tile ranges in 64 bits: x + width + 63 may leave the int range. Tiles beyond the
  // coordinate range do not exist, so the ranges are clipped to the existing tiles.
  const std::int64_t tx0 = std::int64_t{x} >> 6;
  const std::int64_t ty0 = std::int64_t{y} >> 6;
  const std::int64_t tx1 = std::min((std::int64_t{x} + destination.width + 63) >> 6, kLastTile + 1);
  const std::int64_t ty1 =
      std::min((std::int64_t{y} + destination.height + 63) >> 6, kLastTile + 1);
  static_assert(kFirstTile == -(kLastTile + 1));

  tilesMade = 0;
  for (std::int64_t ty64 = ty0; ty64 < ty1; ++ty64) {
    for (std::int64_t tx64 = tx0; tx64 < tx1; ++tx64) {
      const int tx = static_cast<int>(tx64);
      const int ty = static_cast<int>(ty64);
      if (root == nullptr) {
        auto region = std::make_unique<Region>(kRegionSize, kRegionSize);
        region->Fill(nullptr);
        root = region.release();
        ++tableCount;
      }
      City* city = ChildTable<City>(*root, (ty >> 18) & 255, (tx >> 18) & 255, tableCount);
      Town* town = ChildTable<Town>(*city, (ty >> 12) & 63, (tx >> 12) & 63, tableCount);
      Street* street = ChildTable<Street>(*town, (ty >> 6) & 63, (tx >> 6) & 63, tableCount);
      Image*& slot = street->rows[ty & 63][tx & 63];
      if (slot == nullptr) {
        ++tilesMade;
        if (tilesMade > tileBudget) return 2;
        auto tile = std::make_unique<Image>(kTileSize, kTileSize);
        tile->Fill(0);
        const int status = FillTile(*tile, kTileSize * tx, kTileSize * ty);
        if (status != 0) return status;
        slot = tile.release();
        ++tileCount;
      }
      // The tile overlaps the destination, so the offset lies within (-64, width).
      destination.Paste(*slot, static_cast<int>(kTileSize * tx64 - x),
                        static_cast<int>(kTileSize * ty64 - y));
    }
  }
  return 0;
}

void VirtualMegaCanvas::Clear() {
  if (root == nullptr) return;
  ForEachChild(*root, [](City* city) {
    ForEachChild(*city, [](Town* town) {
      ForEachChild(*town, [](Street* street) {
        ForEachChild(*street, [](Image* tile) { delete tile; });
        delete street;
      });
      delete town;
    });
    delete city;
  });
  delete root;
  root = nullptr;
  tileCount = 0;
  tableCount = 0;
}
