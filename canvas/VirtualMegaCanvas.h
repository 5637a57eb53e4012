#pragma once

#include <cstdint>
#include <memory>

#include "canvas/Array2D.h"
#include "canvas/RequestStatus.h"
#include "canvas/TileMemory.h"

// A plane of int values, one per level pixel, addressed by signed 32-bit coordinates (x right,
// y down). Values are computed on demand by the derived class, 64 x 64 tiles at a time
// (FillTile), and stay stored until Clear or until the memory bound the canvas shares (TileMemory)
// asks for one back as least recently used; a released tile is computed again when a request
// needs it. Tiles hang under a four-level table hierarchy: Region (256 x 256) -> City -> Town ->
// Street (64 x 64 each) -> tile; a table exists only while a tile hangs beneath it. See
// docs/tile-store.md.
class VirtualMegaCanvas : private TileMemory::Holder {
 public:
  static constexpr int kTileSize = TileMemory::kTileSize;  // [level px] per tile side
  static constexpr int kDefaultBudget = 16;

  // Under the given bound, shared with other canvases; it must outlive the canvas.
  explicit VirtualMegaCanvas(TileMemory& bound) : memory(bound) {}
  virtual ~VirtualMegaCanvas();

  VirtualMegaCanvas(const VirtualMegaCanvas&) = delete;
  VirtualMegaCanvas& operator=(const VirtualMegaCanvas&) = delete;

  // Writes cell (r, c) of a fresh, zero-filled 64 x 64 tile with the value of level pixel
  // (x + c, y + r); x and y are multiples of 64. A non-zero result abandons the tile and the
  // request. The base fills zeros.
  virtual int FillTile(Image& tile, int x, int y);

  // Fills destination cell (r, c) with the value of level pixel (x + c, y + r), computing at most
  // budget missing tiles (tileBudget when not given). Returns kComplete, kBudgetSpent when the
  // budget ran out (repeat the request to continue), or a non-zero FillTile status. An empty
  // destination computes nothing and is complete. Cells whose level pixel lies outside the
  // signed 32-bit range have no value and are left untouched.
  int GetRegion(Image& destination, int x, int y);
  int GetRegion(Image& destination, int x, int y, int budget);

  // Releases every tile and table; Root() becomes null.
  void Clear();

  // Most tiles one GetRegion call computes when it is given no budget.
  int TileBudget() const { return tileBudget; }
  // Missing tiles met by the last GetRegion call, the refused one included.
  int TilesMade() const { return tilesMade; }
  // The stored tile with tile coordinates (tx, ty) [tiles], or null; makes nothing.
  const Image* StoredTile(int tx, int ty) const;
  // The top of the table hierarchy, to inspect; null while the canvas holds nothing.
  const Region* Root() const { return root; }

  // The bound this canvas shares.
  TileMemory& Memory() const { return memory; }

  // Tiles and tables (Region, City, Town and Street) this canvas holds now: what it costs in
  // memory. Counted as they are linked and reset by Clear, so reading them walks nothing.
  int TileCount() const { return tileCount; }
  int TableCount() const { return tableCount; }

 private:
  // What the Street pointers really point at: a tile that knows its place in the bound's order
  // of use and in the canvas.
  struct Tile : Image, TileMemory::Entry {
    Tile() : Image(kTileSize, kTileSize) {}
    int tx = 0;  // [tiles]
    int ty = 0;
  };

  // The request's stored tiles become the most recently used, in walking order.
  void UseStoredTiles(TileMemory::Request& request, std::int64_t tx0, std::int64_t ty0,
                      std::int64_t tx1, std::int64_t ty1);
  // The tables missing on the way from root to tile (tx, ty) [bytes].
  std::int64_t MissingTables(int tx, int ty) const;
  // Links a filled tile at (tx, ty) with whatever tables are missing on its way. Every missing
  // table is made before anything is linked, so a failed allocation links nothing.
  void Link(std::unique_ptr<Tile> tile, int tx, int ty);
  // Frees a tile the bound releases, then the tables it leaves empty.
  void GiveUp(TileMemory::Entry& entry, const TileMemory::Request& request) override;
  // Frees the empty tables on the way to tile (tx, ty), from the deepest that exists up, but
  // none that the request, if given, keeps.
  void FreeEmptyTables(int tx, int ty, const TileMemory::Request* request);

  TileMemory& memory;
  Region* root = nullptr;  // null while the canvas holds nothing; owned
  const int tileBudget = kDefaultBudget;
  int tilesMade = 0;
  int tileCount = 0;
  int tableCount = 0;
};
