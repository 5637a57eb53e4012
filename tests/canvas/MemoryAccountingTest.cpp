// The tile and table counters of a canvas against a full walk of its hierarchy: the counters are
// kept incrementally where GetRegion links something and must never drift from what is really
// reachable, whatever the request, its outcome or a Clear in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <ostream>
#include <random>

#include "CountingCanvas.h"
#include "VirtualMegaCanvas.h"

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
  if (canvas.root == nullptr) return census;
  const auto each = [](const auto& table, auto visit) {
    for (int r = 0; r < table.height; ++r)
      for (int c = 0; c < table.width; ++c)
        if (table.rows[r][c] != nullptr) visit(*table.rows[r][c]);
  };
  census.tables = 1;
  each(*canvas.root, [&](const City& city) {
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
    CountingCanvas canvas;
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
  // 17 missing tiles in two streets: the refused 17th position already got its street.
  {
    CountingCanvas canvas;
    Image dest(17 * 64, 1);
    EXPECT_EQ(canvas.GetRegion(dest, 4096 - 16 * 64, 0), 2);
    EXPECT_EQ(Counted(canvas), (Census{16, 5}));
    EXPECT_EQ(Walk(canvas), Counted(canvas));
    EXPECT_EQ(canvas.GetRegion(dest, 4096 - 16 * 64, 0), 0);
    EXPECT_EQ(Counted(canvas), (Census{17, 5}));
  }
  // A failing FillTile: the tile is dropped, the tables on its way stay and are counted.
  {
    CountingCanvas canvas;
    canvas.failOnCall = 2;
    canvas.failStatus = 5;
    Image dest(128, 64);
    EXPECT_EQ(canvas.GetRegion(dest, 4096 - 64, 0), 5);
    EXPECT_EQ(Counted(canvas), (Census{1, 5}));
    EXPECT_EQ(Walk(canvas), Counted(canvas));
  }
  // A FillTile that throws: nothing half-made is linked or counted.
  {
    ThrowingCanvas canvas;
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

  CountingCanvas canvas;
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
