#pragma once

#include <cstdint>
#include <vector>

#include "Array2D.h"

class VirtualMegaCanvas;

// The bound on the memory of stored tiles that a set of canvases shares: one object for all the
// canvases of both fractal painters in the program, so that together they never keep more than
// Limit() bytes of tiles and tables. It keeps the stored tiles of all those canvases in the order
// of their last use; when storing a new tile (or the tables on its way) would pass the limit, the
// least recently used tiles are released first, never one that the request in progress uses, and
// tables left empty go with them. Memory is counted as the element blocks and row tables of the
// grids, the way TileCount and TableCount count them. See docs/tile-store.md.
//
// A canvas made without one has a bound of its own (DefaultLimit). The object must outlive every
// canvas that shares it; requests on canvases sharing one object must not nest.
class TileMemory {
 public:
  // [bytes] of one grid: its element block plus its table of row starts.
  static constexpr std::int64_t kTileBytes = (64 * 64 * sizeof(int)) + (64 * sizeof(int*));
  static constexpr std::int64_t kTableBytes = (64 * 64 + 64) * sizeof(void*);
  static constexpr std::int64_t kRegionBytes = (256 * 256 + 256) * sizeof(void*);
  static constexpr std::int64_t kMiB = std::int64_t{1} << 20;
  static constexpr std::int64_t kDefaultCeiling = std::int64_t{4} << 30;  // [bytes]

  // The most one request can need: every tile of a width x height rectangle of level pixels at
  // any position once its layer is snapped outward to 256 level pixels, with the tables on their
  // way (at most two streets, towns and cities each way) and the region table [bytes].
  static constexpr std::int64_t LayerBytes(std::int64_t width, std::int64_t height) {
    const std::int64_t across = ((width + 255) / 256 + 1) * 4;  // [tiles]
    const std::int64_t down = ((height + 255) / 256 + 1) * 4;
    return across * down * kTileBytes + 3 * 4 * kTableBytes + kRegionBytes;
  }

  // A quarter of physical memory, at most 4 GiB.
  static std::int64_t DefaultLimit();

  explicit TileMemory(std::int64_t limitBytes = DefaultLimit()) : limit(limitBytes) {}
  ~TileMemory() = default;
  TileMemory(const TileMemory&) = delete;
  TileMemory& operator=(const TileMemory&) = delete;

  std::int64_t Limit() const { return limit; }
  // Tiles and tables stored now by the canvases sharing this bound [bytes].
  std::int64_t Used() const { return used; }
  // Tiles released so far to stay within the limit (not counting Clear).
  std::int64_t Released() const { return released; }

 private:
  friend class VirtualMegaCanvas;

  // What a canvas's Image pointers really point at: a 64 x 64 tile that knows its place in the
  // order of use and in its canvas.
  struct Tile : Image {
    Tile() : Image(64, 64) {}
    Tile* older = nullptr;
    Tile* newer = nullptr;
    VirtualMegaCanvas* owner = nullptr;
    int tx = 0;  // [tiles]
    int ty = 0;
    std::uint64_t lastUse = 0;  // stamp of the latest request that used it
  };

  // A tile position whose Street a stopped request left empty: released first when room is
  // needed, since it holds no work.
  struct EmptyPath {
    VirtualMegaCanvas* canvas;
    int tx;
    int ty;
  };

  std::int64_t limit;
  std::int64_t used = 0;
  std::int64_t released = 0;
  Tile* oldest = nullptr;  // the order of use, oldest first
  Tile* newest = nullptr;
  std::uint64_t request = 0;  // stamp of the latest request; its tiles carry it
  // The tile position being stored by the request in progress: the tables on its path stay.
  VirtualMegaCanvas* busyCanvas = nullptr;
  int busyTx = 0;
  int busyTy = 0;
  std::vector<EmptyPath> emptyPaths;

  void Append(Tile* t) {
    t->older = newest;
    t->newer = nullptr;
    (newest != nullptr ? newest->newer : oldest) = t;
    newest = t;
  }
  void Unlink(Tile* t) {
    (t->older != nullptr ? t->older->newer : oldest) = t->newer;
    (t->newer != nullptr ? t->newer->older : newest) = t->older;
  }
  // Marks a tile used by the latest request.
  void Use(Tile* t) {
    t->lastUse = request;
    if (t == newest) return;
    Unlink(t);
    Append(t);
  }
};
