// libFuzzer target for the tile store: random sequences of region requests (any size up to a few
// tiles, coordinates near the ends of the int range, any budget), Clear, and FillTile overrides
// that fail, on two canvases sharing a small bound on their memory, checked against a plain
// dictionary of the tiles that must be stored. The bound may release tiles between requests: the
// dictionary learns which, and they must be the least recently used, none of the request's own.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <utility>

#include "canvas/TileMemory.h"
#include "canvas/VirtualMegaCanvas.h"
#include "tests/support/CountingCanvas.h"
#include "tests/support/UseOrderModel.h"

namespace {

int ValueAt(std::int64_t px, std::int64_t py) {
  const auto h = static_cast<std::uint32_t>(px) * 2654435761u ^
                 (static_cast<std::uint32_t>(py) * 40503u + 17u);
  return static_cast<int>(h & 0x3fffffffu);
}

constexpr int kUnwritten = -1;

class FuzzCanvas : public VirtualMegaCanvas {
 public:
  using VirtualMegaCanvas::VirtualMegaCanvas;
  int calls = 0;
  int failEvery = 0;  // every failEvery-th call fails (0: never)
  int failStatus = 0;

  int FillTile(Image& tile, int x, int y) override {
    ++calls;
    if (failEvery > 0 && calls % failEvery == 0) return failStatus;
    for (int r = 0; r < tile.height; ++r)
      for (int c = 0; c < tile.width; ++c) tile.rows[r][c] = ValueAt(std::int64_t{x} + c, y + r);
    return 0;
  }
};

// Reads the fuzzer's bytes as a stream of small numbers.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : p(data), end(data + size) {}
  bool Empty() const { return p == end; }
  std::uint32_t Next(int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes && p != end; ++i) v = (v << 8) | *p++;
    return v;
  }
  // A coordinate near zero, near either end of the int range, or anywhere.
  int Coordinate() {
    const std::uint32_t kind = Next(1) % 4;
    const auto small = static_cast<int>(Next(2) % 512) - 256;
    switch (kind) {
      case 0:
        return small;
      case 1:
        return INT_MAX - (small + 256);
      case 2:
        return INT_MIN + (small + 256);
      default:
        return static_cast<int>(Next(4));
    }
  }

 private:
  const std::uint8_t* p;
  const std::uint8_t* end;
};

[[noreturn]] void Fail() { std::abort(); }

bool IsStored(const VirtualMegaCanvas& canvas, std::int64_t tx, std::int64_t ty) {
  return canvas.StoredTile(static_cast<int>(tx), static_cast<int>(ty)) != nullptr;
}

std::size_t WalkTiles(const VirtualMegaCanvas& canvas) {
  std::size_t tiles = 0;
  if (canvas.Root() != nullptr) {
    for (int r = 0; r < 256; ++r)
      for (int c = 0; c < 256; ++c)
        if (City* city = canvas.Root()->rows[r][c])
          for (int r2 = 0; r2 < 64; ++r2)
            for (int c2 = 0; c2 < 64; ++c2)
              if (Town* town = city->rows[r2][c2])
                for (int r3 = 0; r3 < 64; ++r3)
                  for (int c3 = 0; c3 < 64; ++c3)
                    if (Street* street = town->rows[r3][c3])
                      for (int r4 = 0; r4 < 64; ++r4)
                        for (int c4 = 0; c4 < 64; ++c4) tiles += street->rows[r4][c4] != nullptr;
  }
  return tiles;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  // Room for the largest request (6 x 6 tiles on four paths, with its region table) and up to
  // 63 tiles more: whatever else is stored can always give way.
  const std::int64_t limit = TileMemory::kRegionBytes + 12 * TileMemory::kTableBytes +
                             (36 + static_cast<int>(in.Next(1) % 64)) * TileMemory::kTileBytes;
  TileMemory memory(limit);
  FuzzCanvas canvases[2] = {FuzzCanvas(memory), FuzzCanvas(memory)};
  int budgets[2] = {VirtualMegaCanvas::kDefaultBudget, VirtualMegaCanvas::kDefaultBudget};
  const auto isStored = [&canvases](int k, std::int64_t tx, std::int64_t ty) {
    return IsStored(canvases[k], tx, ty);
  };
  // The model: the stored tiles of each canvas, in the order of their last use.
  UseOrderModel model;

  while (!in.Empty()) {
    const std::uint32_t command = in.Next(1);
    const int which = static_cast<int>(command >> 7);
    FuzzCanvas& canvas = canvases[which];
    switch (command % 8) {
      case 0:
        canvas.Clear();
        model.Clear(which);
        if (canvas.Root() != nullptr || canvas.TileCount() != 0) Fail();
        break;
      case 1:
        canvas.failEvery = static_cast<int>(in.Next(1) % 5);
        canvas.failStatus = 1 + static_cast<int>(in.Next(1) % 7);
        break;
      case 2:
        budgets[which] = static_cast<int>(in.Next(1) % 20);
        break;
      default: {
        const int width = static_cast<int>(in.Next(2) % 300);
        const int height = static_cast<int>(in.Next(2) % 300);
        const int x = in.Coordinate();
        const int y = in.Coordinate();
        Image dest(width, height);
        dest.Fill(kUnwritten);

        if (width == 0 || height == 0) {
          // Nothing asked for: complete, and no tile is computed, stored, used or released,
          // wherever the request lies on the grid.
          const int calls = canvas.calls;
          const std::int64_t used = memory.Used();
          const int tiles[2] = {canvases[0].TileCount(), canvases[1].TileCount()};
          if (canvas.GetRegion(dest, x, y, budgets[which]) != kComplete || canvas.calls != calls)
            Fail();
          if (memory.Used() != used || canvases[0].TileCount() != tiles[0] ||
              canvases[1].TileCount() != tiles[1])
            Fail();
          break;
        }

        // What the request must do, tile by tile, in visiting order.
        constexpr std::int64_t kLastTile = INT_MAX >> 6;
        const std::int64_t tx0 = std::int64_t{x} >> 6;
        const std::int64_t ty0 = std::int64_t{y} >> 6;
        const std::int64_t tx1 = std::min((std::int64_t{x} + width + 63) >> 6, kLastTile + 1);
        const std::int64_t ty1 = std::min((std::int64_t{y} + height + 63) >> 6, kLastTile + 1);
        std::set<std::pair<std::int64_t, std::int64_t>> pasted;
        int made = 0;
        int calls = canvas.calls;
        int expected = 0;
        // The request uses its stored tiles first, in walking order; new ones as they come.
        model.Begin(which, tx0, ty0, tx1, ty1);
        for (std::int64_t ty = ty0; ty < ty1 && expected == 0; ++ty) {
          for (std::int64_t tx = tx0; tx < tx1; ++tx) {
            if (!model.Holds(which, tx, ty)) {
              if (++made > budgets[which]) {
                expected = 2;
                break;
              }
              ++calls;
              if (canvas.failEvery > 0 && calls % canvas.failEvery == 0) {
                expected = canvas.failStatus;
                break;
              }
              model.Store(which, tx, ty);
            }
            pasted.insert({tx, ty});
          }
        }

        const int status = canvas.GetRegion(dest, x, y, budgets[which]);
        if (status != expected || canvas.calls != calls) Fail();
        for (int r = 0; r < height; ++r) {
          for (int c = 0; c < width; ++c) {
            const std::int64_t px = std::int64_t{x} + c;
            const std::int64_t py = std::int64_t{y} + r;
            const bool exists = px <= INT_MAX && py <= INT_MAX;
            const bool shown = exists && pasted.count({px >> 6, py >> 6}) != 0;
            if (dest.rows[r][c] != (shown ? ValueAt(px, py) : kUnwritten)) Fail();
          }
        }

        // What the bound released: never a tile of this request, and only tiles used before
        // every other tile that stays.
        if (!model.End(isStored).empty()) Fail();
        for (int k = 0; k < 2; ++k)
          if (model.Count(k) != static_cast<std::size_t>(canvases[k].TileCount())) Fail();
        if (memory.Used() > memory.Limit()) Fail();
        if (memory.Used() != BytesOf(canvases[0]) + BytesOf(canvases[1])) Fail();
        break;
      }
    }
  }

  // Every tile the model holds is stored, and no other: walk the hierarchy.
  for (int k = 0; k < 2; ++k)
    if (WalkTiles(canvases[k]) != model.Count(k)) Fail();
  return 0;
}
