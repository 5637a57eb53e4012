#pragma once

#include "Array2D.h"

// A plane of int values, one per level pixel, addressed by signed 32-bit coordinates (x right,
// y down). Values are computed on demand by the derived class, 64 x 64 tiles at a time
// (FillTile), and stay stored until Clear. Tiles hang under a four-level table hierarchy:
// Region (256 x 256) -> City -> Town -> Street (64 x 64 each) -> tile. See docs/tile-store.md.
class VirtualMegaCanvas {
 public:
  static constexpr int kTileSize = 64;  // [level px] per tile side
  static constexpr int kDefaultBudget = 16;

  Region* root = nullptr;           // null while the canvas holds nothing; owned
  int tileBudget = kDefaultBudget;  // most tiles one GetRegion call may compute
  int tilesMade = 0;  // missing tiles met by the current GetRegion call, the refused one included

  VirtualMegaCanvas() = default;
  virtual ~VirtualMegaCanvas();

  VirtualMegaCanvas(const VirtualMegaCanvas&) = delete;
  VirtualMegaCanvas& operator=(const VirtualMegaCanvas&) = delete;

  // Writes cell (r, c) of a fresh, zero-filled 64 x 64 tile with the value of level pixel
  // (x + c, y + r); x and y are multiples of 64. A non-zero result abandons the tile and the
  // request. The base fills zeros.
  virtual int FillTile(Image& tile, int x, int y);

  // Fills destination cell (r, c) with the value of level pixel (x + c, y + r), computing at most
  // tileBudget missing tiles. Returns 0 when complete, 2 when the budget ran out (repeat the
  // request to continue), or a non-zero FillTile status. Cells whose level pixel lies outside
  // the signed 32-bit range have no value and are left untouched.
  int GetRegion(Image& destination, int x, int y);

  // Releases every tile and table; root becomes null.
  void Clear();

  // Tiles and tables (Region, City, Town and Street) this canvas holds now: what it costs in
  // memory. Counted as they are linked and reset by Clear, so reading them walks nothing.
  int TileCount() const { return tileCount; }
  int TableCount() const { return tableCount; }

 private:
  int tileCount = 0;
  int tableCount = 0;
};
