// The tile and table counters of a canvas against a full walk of its hierarchy: the counters are
// kept incrementally where GetRegion links something and must never drift from what is really
// reachable, whatever the request, its outcome or a Clear in between. Then the bound on memory
// that canvases share.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <ostream>
#include <random>

#include "canvas/TileMemory.h"
#include "canvas/VirtualMegaCanvas.h"
#include "tests/support/CountingCanvas.h"
#include "tests/support/UseOrderModel.h"

namespace {

struct Census {
  int tiles = 0;
  int tables = 0;  // Region, City, Town and Street
  bool operator==(const Census&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Census& c) {
  return os << c.tiles << " tiles, " << c.tables << " tables";
}

// Everything reachable from root, counted the slow way.
Census Walk(const VirtualMegaCanvas& canvas) {
  Census census;
  if (canvas.Root() == nullptr) return census;
  const auto each = [](const auto& table, auto visit) {
    for (int r = 0; r < table.height; ++r)
      for (int c = 0; c < table.width; ++c)
        if (table.rows[r][c] != nullptr) visit(*table.rows[r][c]);
  };
  census.tables = 1;
  each(*canvas.Root(), [&](const City& city) {
    ++census.tables;
    each(city, [&](const Town& town) {
      ++census.tables;
      each(town, [&](const Street& street) {
        ++census.tables;
        census.tiles += Linked(street);
      });
    });
  });
  return census;
}

Census Counted(const VirtualMegaCanvas& canvas) {
  return Census{canvas.TileCount(), canvas.TableCount()};
}

// Fails the n-th FillTile by throwing, the way an allocation inside an override would.
class ThrowingCanvas : public CountingCanvas {
 public:
  using CountingCanvas::CountingCanvas;
  int throwOnCall = 0;
  int FillTile(Image& tile, int x, int y) override {
    if (static_cast<int>(calls.size()) + 1 == throwOnCall) {
      calls.emplace_back(x, y);
      throw std::bad_alloc();
    }
    return CountingCanvas::FillTile(tile, x, y);
  }
};

TEST(MemoryAccounting, CountsWhatEachRequestLinks) {
  struct Case {
    const char* name;
    int x, y, width, height;
    Census after;
  };
  // Pixel -1 and pixel 0 lie under different Region cells, so a 2 x 2 request around the
  // origin needs four separate paths of City, Town and Street.
  const Case cases[] = {
      {"one tile at the origin", 0, 0, 64, 64, {1, 4}},
      {"one pixel", 5, 9, 1, 1, {1, 4}},
      {"four tiles around the origin", -1, -1, 2, 2, {4, 1 + 4 * 3}},
      {"a row of 16 tiles in one street", 0, 0, 1024, 1, {16, 4}},
      {"two streets side by side", 4096 - 64, 0, 128, 64, {2, 5}},
      {"the far corners", INT_MAX, INT_MAX, 1, 1, {1, 4}},
      {"zero width between tiles", 64, 0, 0, 64, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TileMemory memory;
    CountingCanvas canvas(memory);
    Image dest(c.width, c.height);
    EXPECT_EQ(canvas.GetRegion(dest, c.x, c.y), 0);
    EXPECT_EQ(Counted(canvas), c.after);
    EXPECT_EQ(Walk(canvas), c.after);
    // Asking again finds everything stored and links nothing more.
    EXPECT_EQ(canvas.GetRegion(dest, c.x, c.y), 0);
    EXPECT_EQ(Counted(canvas), c.after);
    canvas.Clear();
    EXPECT_EQ(Counted(canvas), Census{});
  }
}

TEST(MemoryAccounting, StoppedRequestsCountOnlyWhatStaysLinked) {
  TileMemory memory;
  // 17 missing tiles in two streets: the refused 17th gets no street of its own.
  {
    CountingCanvas canvas(memory);
    Image dest(17 * 64, 1);
    EXPECT_EQ(canvas.GetRegion(dest, 4096 - 16 * 64, 0), 2);
    EXPECT_EQ(Counted(canvas), (Census{16, 4}));
    EXPECT_EQ(Walk(canvas), Counted(canvas));
    EXPECT_EQ(canvas.GetRegion(dest, 4096 - 16 * 64, 0), 0);
    EXPECT_EQ(Counted(canvas), (Census{17, 5}));
  }
  // A failing FillTile in a street of its own: the tile is dropped and no table is made for it.
  {
    CountingCanvas canvas(memory);
    canvas.failOnCall = 2;
    canvas.failStatus = 5;
    Image dest(128, 64);
    EXPECT_EQ(canvas.GetRegion(dest, 4096 - 64, 0), 5);
    EXPECT_EQ(Counted(canvas), (Census{1, 4}));
    EXPECT_EQ(Walk(canvas), Counted(canvas));
  }
  // A FillTile that throws: nothing half-made is linked or counted.
  {
    ThrowingCanvas canvas(memory);
    canvas.throwOnCall = 3;
    Image dest(256, 64);
    EXPECT_THROW(canvas.GetRegion(dest, 0, 0), std::bad_alloc);
    EXPECT_EQ(Counted(canvas), (Census{2, 4}));
    EXPECT_EQ(Walk(canvas), Counted(canvas));
    EXPECT_EQ(canvas.GetRegion(dest, 0, 0), 0);
    EXPECT_EQ(Counted(canvas), (Census{4, 4}));
  }
}

// Random requests of every size and place, near the ends of the coordinate range too, with
// failures and clears mixed in: after every step the counters equal the walk.
TEST(MemoryAccounting, CountersNeverDriftFromTheHierarchy) {
  std::mt19937 random(20150401u);
  const auto pick = [&random](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(random);
  };
  // Coordinates near a few interesting places: the origin, a street edge, the int extremes.
  const std::int64_t centres[] = {0, 4096, -4096, 1 << 18, INT_MAX, INT_MIN};
  const auto coordinate = [&](int size) {
    const std::int64_t c = centres[pick(0, 5)] + pick(-3000, 3000);
    const std::int64_t lo = INT_MIN;
    const std::int64_t hi = std::int64_t{INT_MAX} - size;  // keep the far edge an int
    return static_cast<int>(std::clamp(c, lo, hi));
  };

  TileMemory memory;
  CountingCanvas canvas(memory);
  Image dest;
  for (int step = 0; step < 400; ++step) {
    const int action = pick(0, 19);
    if (action == 0) {
      canvas.Clear();
    } else {
      const int w = pick(0, 700);
      const int h = pick(0, 300);
      dest.SetSize(w, h);
      canvas.failOnCall = action == 1 ? static_cast<int>(canvas.calls.size()) + pick(1, 4) : 0;
      canvas.failStatus = 7;
      const int status = canvas.GetRegion(dest, coordinate(w), coordinate(h));
      ASSERT_TRUE(status == 0 || status == 2 || status == 7) << status;
    }
    ASSERT_EQ(Counted(canvas), Walk(canvas)) << "step " << step;
  }
  canvas.Clear();
  EXPECT_EQ(Counted(canvas), Census{});
}

}  // namespace

// The bound that canvases share: what they hold in bytes, which tiles give way when a new one
// would pass it, and what never does.
namespace {

constexpr std::int64_t kTile = TileMemory::kTileBytes;
constexpr std::int64_t kTable = TileMemory::kTableBytes;
constexpr std::int64_t kRegion = TileMemory::kRegionBytes;

// A bound with room for one path of tables and n tiles.
std::int64_t OnePathAnd(int tiles) { return kRegion + 3 * kTable + tiles * kTile; }

bool Stored(const VirtualMegaCanvas& c, int tx, int ty) { return c.StoredTile(tx, ty) != nullptr; }

// Asks for a row of tiles [tx0, tx1) of tile row ty until complete; the calls it took.
int RequestTiles(VirtualMegaCanvas& canvas, int tx0, int tx1, int ty = 0) {
  Image dest(64 * (tx1 - tx0), 64);
  for (int calls = 1; calls < 100; ++calls) {
    if (canvas.GetRegion(dest, 64 * tx0, 64 * ty) == kComplete) return calls;
  }
  return -1;
}

TEST(TileMemoryBound, UsedBytesFollowTheCountersOfEveryCanvasSharingTheBound) {
  TileMemory memory(100 * kTile + 2 * kRegion + 20 * kTable);
  CountingCanvas a(memory);
  CountingCanvas b(memory);
  EXPECT_EQ(memory.Used(), 0);
  Image dest(130, 70);  // 3 x 2 tiles
  ASSERT_EQ(a.GetRegion(dest, 0, 0), 0);
  EXPECT_EQ(memory.Used(), kRegion + 3 * kTable + 6 * kTile);
  Image around(128, 128);
  ASSERT_EQ(b.GetRegion(around, -64, -64), 0);  // four tiles on four paths around the origin
  EXPECT_EQ(BytesOf(b), kRegion + 12 * kTable + 4 * kTile);
  EXPECT_EQ(memory.Used(), BytesOf(a) + BytesOf(b));
  a.Clear();
  EXPECT_EQ(memory.Used(), BytesOf(b));
  EXPECT_EQ(memory.Released(), 0);  // Clear is not a release by the bound
  b.Clear();
  EXPECT_EQ(memory.Used(), 0);
}

TEST(TileMemoryBound, LeastRecentlyUsedTilesGoFirstAndTakeTheirEmptyTablesWithThem) {
  TileMemory memory(OnePathAnd(8));
  CountingCanvas canvas(memory);
  ASSERT_EQ(RequestTiles(canvas, 0, 4), 1);  // A: tiles 0 to 3
  ASSERT_EQ(RequestTiles(canvas, 4, 8), 1);  // B: tiles 4 to 7
  ASSERT_EQ(RequestTiles(canvas, 0, 2), 1);  // A's first half used again
  EXPECT_EQ(memory.Used(), memory.Limit());
  EXPECT_EQ(memory.Released(), 0);

  // Three new tiles in the same street: the three least recently used give way, tiles 2 and 3
  // (used by the first request) and then 4 (the first used by the second), in that order.
  canvas.calls.clear();
  ASSERT_EQ(RequestTiles(canvas, 8, 11), 1);
  EXPECT_EQ(canvas.calls.size(), 3u);
  const bool expected[] = {true, true, false, false, false, true, true, true, true, true, true};
  for (int tx = 0; tx < 11; ++tx) EXPECT_EQ(Stored(canvas, tx, 0), expected[tx]) << tx;
  EXPECT_EQ(memory.Released(), 3);
  EXPECT_EQ(memory.Used(), memory.Limit());

  // A tile in a street of its own: the new Street takes the room of two tiles (a table is a
  // little smaller than two), so three go, 5 to 7.
  ASSERT_EQ(RequestTiles(canvas, 64, 65), 1);
  EXPECT_EQ(Walk(canvas), (Census{6, 5}));
  EXPECT_EQ(memory.Used(), memory.Limit() - 2 * kTile + kTable);
  for (int tx = 0; tx < 11; ++tx) EXPECT_EQ(Stored(canvas, tx, 0), tx < 2 || tx > 7) << tx;
  // Five tiles in another City need every tile there is: both old streets go, and with the last
  // tile of the second its Town and City; the Region stays.
  ASSERT_EQ(RequestTiles(canvas, 1 << 20, (1 << 20) + 5), 1);
  EXPECT_EQ(Walk(canvas), (Census{5, 4}));
  EXPECT_EQ(memory.Released(), 3 + 3 + 6);
  ASSERT_EQ(RequestTiles(canvas, (1 << 20) + 5, (1 << 20) + 8), 1);
  EXPECT_EQ(Walk(canvas), (Census{8, 4}));
  EXPECT_EQ(Counted(canvas), Walk(canvas));
  EXPECT_EQ(memory.Used(), BytesOf(canvas));
  EXPECT_EQ(memory.Used(), memory.Limit());
}

TEST(TileMemoryBound, TheRequestInProgressKeepsEveryStoredTileOfItsRectangle) {
  // Twenty tiles of a request: the second half stored long ago, the least recently used of all.
  TileMemory memory(OnePathAnd(24));
  CountingCanvas canvas(memory);
  ASSERT_EQ(RequestTiles(canvas, 10, 20), 1);
  ASSERT_EQ(RequestTiles(canvas, 30, 44), 1);
  EXPECT_EQ(memory.Used(), memory.Limit());
  // The request computes its ten missing tiles and nothing else; the room comes from the other
  // request's tiles, the oldest first, though the request's own are older still.
  canvas.calls.clear();
  ASSERT_EQ(RequestTiles(canvas, 0, 20), 1);
  EXPECT_EQ(canvas.calls.size(), 10u);
  for (int tx = 0; tx < 20; ++tx) EXPECT_TRUE(Stored(canvas, tx, 0)) << tx;
  for (int tx = 30; tx < 44; ++tx) EXPECT_EQ(Stored(canvas, tx, 0), tx >= 40) << tx;

  // A request larger than the budget, over two calls: what the first call computed survives
  // until the second, which takes its room from elsewhere.
  canvas.calls.clear();
  Image dest(64 * 20, 64);
  EXPECT_EQ(canvas.GetRegion(dest, 64 * 100, 0), 2);
  EXPECT_EQ(canvas.GetRegion(dest, 64 * 100, 0), 0);
  EXPECT_EQ(canvas.calls.size(), 20u);
  for (int tx = 100; tx < 120; ++tx) EXPECT_TRUE(Stored(canvas, tx, 0)) << tx;
  EXPECT_EQ(canvas.TileCount(), 22);  // the new street took the room of two
  for (int c = 0; c < dest.width; ++c)
    ASSERT_EQ(dest.rows[7][c], CountingCanvas::ValueAt(64 * 100 + c, 7));

  // A request that by itself needs more than the bound still completes, holding more than the
  // bound until the next request that stores something gives the excess back.
  canvas.calls.clear();
  Image wide(64 * 30, 64);
  EXPECT_EQ(canvas.GetRegion(wide, 64 * 200, 0), 2);
  EXPECT_EQ(canvas.GetRegion(wide, 64 * 200, 0), 0);
  EXPECT_EQ(canvas.calls.size(), 30u);
  EXPECT_EQ(canvas.TileCount(), 30);
  EXPECT_GT(memory.Used(), memory.Limit());
  ASSERT_EQ(RequestTiles(canvas, 250, 251), 1);  // in the same street
  EXPECT_EQ(memory.Used(), memory.Limit());
  // The survivors are the most recently used: the last 23 of the wide request.
  for (int tx = 200; tx < 230; ++tx) EXPECT_EQ(Stored(canvas, tx, 0), tx >= 207) << tx;
}

TEST(TileMemoryBound, StoppedRequestsLeaveNoTablesBehindToTakeRoom) {
  TileMemory memory(OnePathAnd(20) + kTable);
  CountingCanvas canvas(memory);
  // 17 missing tiles, the 17th in a street of its own: stopped there, before making its street.
  Image dest(64 * 17, 64);
  EXPECT_EQ(canvas.GetRegion(dest, 64 * (64 - 16), 0), 2);
  EXPECT_EQ(Walk(canvas), (Census{16, 4}));
  EXPECT_EQ(memory.Used(), OnePathAnd(16));
  // Five tiles more fit in the room the refused tile did not take.
  ASSERT_EQ(RequestTiles(canvas, 0, 5), 1);
  EXPECT_EQ(Walk(canvas), (Census{21, 4}));
  EXPECT_EQ(memory.Released(), 0);
  // The stopped request goes on: its tile and new street take the room of the two least
  // recently used tiles, 0 and 1.
  EXPECT_EQ(canvas.GetRegion(dest, 64 * (64 - 16), 0), 0);
  EXPECT_EQ(Walk(canvas), (Census{20, 5}));
  EXPECT_EQ(memory.Released(), 2);
  for (int tx = 0; tx < 5; ++tx) EXPECT_EQ(Stored(canvas, tx, 0), tx >= 2) << tx;
  EXPECT_EQ(memory.Used(), memory.Limit());
}

TEST(TileMemoryBound, AFillThatThrowsLeavesNoEmptyTableToTakeTheRoomOfTiles) {
  TileMemory memory(OnePathAnd(20));
  ThrowingCanvas canvas(memory);
  ASSERT_EQ(RequestTiles(canvas, 0, 16), 1);
  // The first tile of a new street throws: no street is left behind for it.
  canvas.throwOnCall = 17;
  Image one(64, 64);
  EXPECT_THROW(canvas.GetRegion(one, 64 * 64, 0), std::bad_alloc);
  EXPECT_EQ(Walk(canvas), (Census{16, 4}));
  EXPECT_EQ(Counted(canvas), Walk(canvas));
  EXPECT_EQ(memory.Used(), OnePathAnd(16));
  // So four more tiles fill the bound exactly, and no computed tile gives way.
  ASSERT_EQ(RequestTiles(canvas, 16, 20), 1);
  EXPECT_EQ(memory.Released(), 0);
  EXPECT_EQ(memory.Used(), memory.Limit());
  for (int tx = 0; tx < 20; ++tx) EXPECT_TRUE(Stored(canvas, tx, 0)) << tx;
}

TEST(TileMemoryBound, AFillThatFailsAfterMakingRoomLeavesNoTableItsRoomEmptied) {
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "throws" : "returns 3");
    TileMemory memory(OnePathAnd(1) + kTile / 2);
    ThrowingCanvas canvas(memory);
    ASSERT_EQ(RequestTiles(canvas, 0, 1), 1);
    // The next tile of the street takes the room of the first, whose street stays for it; then
    // it fails, and the street and the tables above it go too.
    canvas.throwOnCall = throws ? 2 : 0;
    canvas.failOnCall = throws ? 0 : 2;
    canvas.failStatus = 3;
    Image one(64, 64);
    if (throws) {
      EXPECT_THROW(canvas.GetRegion(one, 64, 0), std::bad_alloc);
    } else {
      EXPECT_EQ(canvas.GetRegion(one, 64, 0), 3);
    }
    EXPECT_EQ(memory.Released(), 1);
    EXPECT_EQ(canvas.Root(), nullptr);
    EXPECT_EQ(Counted(canvas), Census{});
    EXPECT_EQ(memory.Used(), 0);
  }
}

TEST(TileMemoryBound, CanvasesSharingTheBoundMakeRoomForEachOther) {
  TileMemory memory(2 * OnePathAnd(8));
  CountingCanvas a(memory);
  CountingCanvas b(memory);
  ASSERT_EQ(RequestTiles(a, 0, 16), 1);
  EXPECT_EQ(memory.Used(), OnePathAnd(16));
  // b's first tiles take a's oldest; once b needs all the room, a is empty and gives back its
  // tables and its Region too.
  ASSERT_EQ(RequestTiles(b, 0, 8), 1);
  EXPECT_EQ(a.TileCount(), 8);
  for (int tx = 0; tx < 16; ++tx) EXPECT_EQ(Stored(a, tx, 0), tx >= 8) << tx;
  ASSERT_EQ(RequestTiles(b, 8, 16), 1);
  ASSERT_EQ(RequestTiles(b, 16, 24), 1);
  EXPECT_EQ(a.Root(), nullptr);
  EXPECT_EQ(Counted(a), Census{});
  EXPECT_EQ(b.TileCount(), 24);
  EXPECT_LE(memory.Used(), memory.Limit());
  EXPECT_EQ(memory.Used(), BytesOf(b));
  // b gives way to a in turn, and clearing b leaves a's tile in the order of use: b's next 15
  // tiles fill the bound exactly, the 16th takes the room of a's.
  ASSERT_EQ(RequestTiles(a, 0, 1), 1);
  EXPECT_EQ(b.TileCount(), 15);
  b.Clear();
  EXPECT_EQ(memory.Used(), OnePathAnd(1));
  ASSERT_EQ(RequestTiles(b, 0, 15), 1);
  EXPECT_EQ(memory.Used(), memory.Limit());
  EXPECT_TRUE(Stored(a, 0, 0));
  ASSERT_EQ(RequestTiles(b, 15, 16), 1);
  EXPECT_EQ(a.Root(), nullptr);
}

// Long random sequences of requests on two canvases sharing a small bound, each request
// repeated until it completes, with clears mixed in: after every call the bound holds, the
// counters match the hierarchy and the bytes, and only tiles outside the request, least
// recently used first, were released; every completed request shows exact values and computed
// exactly the tiles it lacked at its start.
TEST(TileMemoryBound, RandomSessionsStayWithinTheBoundAndGiveExactValues) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    const auto pick = [&random](int lo, int hi) {
      return std::uniform_int_distribution<int>(lo, hi)(random);
    };
    // Room for the largest request (6 x 6 tiles on four paths) and then some.
    TileMemory memory(2 * kRegion + 24 * kTable + 80 * kTile);
    CountingCanvas canvases[2] = {CountingCanvas(memory), CountingCanvas(memory)};
    const auto isStored = [&canvases](int c, std::int64_t tx, std::int64_t ty) {
      return Stored(canvases[c], static_cast<int>(tx), static_cast<int>(ty));
    };

    UseOrderModel model;
    const std::int64_t centres[] = {0, 4096, -4096, 1 << 18, INT_MAX - 1000, INT_MIN};
    Image dest;
    for (int step = 0; step < 300; ++step) {
      const int which = pick(0, 1);
      CountingCanvas& canvas = canvases[which];
      if (pick(0, 30) == 0) {
        canvas.Clear();
        model.Clear(which);
        continue;
      }
      const int w = pick(1, 300);
      const int h = pick(1, 300);
      const int x = static_cast<int>(
          std::clamp<std::int64_t>(centres[pick(0, 5)] + pick(-700, 700), INT_MIN, INT_MAX - w));
      const int y = static_cast<int>(
          std::clamp<std::int64_t>(centres[pick(0, 5)] + pick(-700, 700), INT_MIN, INT_MAX - h));
      const int tx0 = x >> 6, ty0 = y >> 6;
      const int tx1 = static_cast<int>((std::int64_t{x} + w + 63) >> 6);
      const int ty1 = static_cast<int>((std::int64_t{y} + h + 63) >> 6);
      int missing = 0;
      for (int ty = ty0; ty < ty1; ++ty)
        for (int tx = tx0; tx < tx1; ++tx) missing += !Stored(canvas, tx, ty);
      const int budget = pick(1, 20);
      dest.SetSize(w, h);
      const std::size_t callsBefore = canvas.calls.size();
      int status = 2;
      for (int call = 0; status != kComplete; ++call) {
        ASSERT_LT(call, 100);
        model.Begin(which, tx0, ty0, tx1, ty1);
        status = canvas.GetRegion(dest, x, y, budget);
        ASSERT_TRUE(status == 0 || status == 2) << status;
        for (int ty = ty0; ty < ty1; ++ty)
          for (int tx = tx0; tx < tx1; ++tx)
            if (Stored(canvas, tx, ty) && !model.Holds(which, tx, ty)) model.Store(which, tx, ty);
        ASSERT_EQ(model.End(isStored), "") << "step " << step;
        ASSERT_EQ(static_cast<int>(model.Count()),
                  canvases[0].TileCount() + canvases[1].TileCount());
        ASSERT_LE(memory.Used(), memory.Limit()) << "step " << step;
        ASSERT_EQ(memory.Used(), BytesOf(canvases[0]) + BytesOf(canvases[1]));
      }
      ASSERT_EQ(canvas.calls.size() - callsBefore, static_cast<std::size_t>(missing));
      for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
          ASSERT_EQ(dest.rows[r][c], CountingCanvas::ValueAt(x + c, y + r)) << "step " << step;
      if (step % 50 == 0) {
        ASSERT_EQ(Walk(canvases[0]), Counted(canvases[0]));
        ASSERT_EQ(Walk(canvases[1]), Counted(canvases[1]));
      }
    }
    EXPECT_GT(memory.Released(), 500);
  }
}

}  // namespace
