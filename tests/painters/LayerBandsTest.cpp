// A layer rendered over several calls, one band of tiles at a time: the same tiles in the same
// order as one request for the whole area, the same statuses, and the same picture as counts
// coloured afresh, whatever changes the painter's colours or constant between two calls.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <new>
#include <utility>
#include <vector>

#include "canvas/MandelbrotCanvas.h"
#include "gfx/TBitmap.h"
#include "painters/CJuliaPainter.h"
#include "painters/CMandelbrotPainter.h"

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000;
constexpr int kLevel = 8;
// 24 x 16 tiles: the budget of 16 ends inside a row of tiles on most calls.
constexpr MapRect kArea{-768, -512, 768, 512};
constexpr int kTiles = 24 * 16;

// The layer as the painter's counts, coloured one by one: computed in one request with a
// budget that covers it, independent of how RenderLayer assembles it.
QImage Reference(CMandelbrotPainter& painter, int level, MapRect area) {
  Array2D<int> counts;
  const int status = painter.ComputeLayer(level, area, counts, 1 << 20);
  EXPECT_EQ(status, kComplete);
  QImage image(counts.width, counts.height, QImage::Format_RGB32);
  for (int r = 0; r < counts.height; ++r) {
    for (int c = 0; c < counts.width; ++c) {
      image.setPixel(c, r,
                     kOpaque | static_cast<std::uint32_t>(painter.ColorOfCount(counts.rows[r][c])));
    }
  }
  return image;
}

// Whether tile number i of the area, in row order, is stored: a request for that tile alone
// with no budget succeeds only then.
bool Stored(CMandelbrotPainter& painter, int i) {
  const double x = kArea.left + 64 * (i % 24);
  const double y = kArea.top + 64 * (i / 24);
  Array2D<int> out;
  return painter.ComputeLayer(kLevel, MapRect{x, y, x + 64, y + 64}, out, 0) == kComplete;
}

TEST(LayerBands, SixteenNewTilesACallInRowOrderAndThePictureOnlyWhenComplete) {
  TileMemory memory;
  CMandelbrotPainter painter(memory);
  TBitmap target;
  target.SetWidth(3);
  target.SetHeight(2);
  const QImage before = target.Picture().copy();
  for (int call = 1; call < kTiles / 16; ++call) {
    ASSERT_EQ(painter.RenderLayer(kLevel, kArea, &target), 2) << call;
    EXPECT_EQ(painter.Canvases()[kLevel].TileCount(), 16 * call) << call;
    EXPECT_TRUE(Stored(painter, 16 * call - 1)) << call;
    EXPECT_FALSE(Stored(painter, 16 * call)) << call;
    EXPECT_EQ(target.Picture(), before) << call;  // the cached layer stays as it was
  }
  ASSERT_EQ(painter.RenderLayer(kLevel, kArea, &target), 0);
  EXPECT_EQ(painter.Canvases()[kLevel].TileCount(), kTiles);
  EXPECT_EQ(target.Width(), 1536);
  EXPECT_EQ(target.Height(), 1024);
  EXPECT_EQ(target.Picture(), Reference(painter, kLevel, kArea));
  // Done: the next request for the same area starts from the stored tiles, in one call.
  EXPECT_EQ(painter.RenderLayer(kLevel, kArea, &target), 0);
}

// A Mandelbrot tile store whose n-th FillTile (1-based; 0: none) throws, as an allocation
// inside it would.
class ThrowingCanvas : public MandelbrotCanvas {
 public:
  using MandelbrotCanvas::MandelbrotCanvas;
  int throwOnFill = 0;
  int fills = 0;
  int FillTile(Image& tile, int x, int y) override {
    if (++fills == throwOnFill) throw std::bad_alloc();
    return MandelbrotCanvas::FillTile(tile, x, y);
  }
};

// A Mandelbrot painter over ThrowingCanvas stores. Its n-th ComputeLayer call (1-based; 0:
// none) throws once the band's counts are in, before the band is coloured.
class ThrowingPainter : public CMandelbrotPainter {
 public:
  explicit ThrowingPainter(TileMemory& bound)
      : CMandelbrotPainter(bound), stores(CanvasPerLevel<ThrowingCanvas>(bound)) {
    ScaleByLevel(stores);
  }
  std::array<ThrowingCanvas, kLevels> stores;
  int throwOnBand = 0;
  int bands = 0;
  int ComputeLayer(int level, MapRect area, Array2D<int>& out, int budget) override {
    const int status = FetchRegion(stores[level], area, out, budget);
    if (++bands == throwOnBand) throw std::bad_alloc();
    return status;
  }

 protected:
  VirtualMegaCanvas& LevelCanvas(int level) override { return stores[level]; }
};

// Renders a layer until it is complete (at most 100 calls): each call's status with the tiles
// the level's store gained by then.
std::vector<std::pair<int, int>> RenderToTheEnd(ThrowingPainter& painter, MapRect area,
                                                TBitmap& target) {
  std::vector<std::pair<int, int>> calls;
  const int before = painter.stores[kLevel].TileCount();
  for (int status = kBudgetSpent; status == kBudgetSpent && calls.size() < 100;) {
    status = painter.RenderLayer(kLevel, area, &target);
    calls.emplace_back(status, painter.stores[kLevel].TileCount() - before);
  }
  return calls;
}

TEST(LayerBands, AThrowPartwayThroughALayerLeavesTheLevelAsGoodAsNew) {
  struct Case {
    const char* name;
    MapRect area;  // [level px]
    int throwOnFill;
    int throwOnBand;
  };
  const Case cases[] = {
      // 8 x 4 tiles: the first band takes 8 of the 16, a tile of the second band throws.
      {"fill", MapRect{0, -256, 512, 0}, 12, 0},
      // 16 x 2 tiles: the first band takes the whole budget, the second band throws.
      {"band", MapRect{-512, 0, 512, 128}, 0, 2},
  };
  // 16 x 16 tiles that neither case touches: 16 new tiles a call.
  constexpr MapRect kAfter{-2048, -2048, -1024, -1024};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TileMemory memory;
    ThrowingPainter painter(memory);
    painter.stores[kLevel].throwOnFill = c.throwOnFill;
    painter.throwOnBand = c.throwOnBand;
    TBitmap target;
    EXPECT_THROW(painter.RenderLayer(kLevel, c.area, &target), std::bad_alloc);

    TileMemory freshMemory;
    ThrowingPainter fresh(freshMemory);
    TBitmap expected;
    const auto calls = RenderToTheEnd(fresh, kAfter, expected);
    ASSERT_EQ(calls.size(), 16u);
    EXPECT_EQ(RenderToTheEnd(painter, kAfter, target), calls);
    EXPECT_EQ(target.Picture(), expected.Picture());

    // The interrupted layer completes too, with the picture a painter makes of it afresh.
    EXPECT_EQ(RenderToTheEnd(painter, c.area, target).back().first, kComplete);
    EXPECT_EQ(RenderToTheEnd(fresh, c.area, expected).back().first, kComplete);
    EXPECT_EQ(target.Picture(), expected.Picture());
  }
}

// What may happen between two calls of an unfinished layer, and what it must lead to.
struct Interruption {
  const char* name;
  std::function<void(CJuliaPainter&, TBitmap&)> act;
};

TEST(LayerBands, BandsDoneBeforeAChangeAreNotReused) {
  const Interruption cases[] = {
      {"gamma", [](CJuliaPainter& p, TBitmap&) { p.SetGamma(0.5); }},
      {"hue", [](CJuliaPainter& p, TBitmap&) { p.SetHue(250); }},
      {"constant", [](CJuliaPainter& p, TBitmap&) { p.SetConstant(-0.8, 0.156); }},
      {"another area",
       [](CJuliaPainter& p, TBitmap& t) {
         // A layer of stored tiles in between, then back: the first layer is assembled anew.
         EXPECT_EQ(p.RenderLayer(kLevel, MapRect{0, -512, 512, -256}, &t), 0);
       }},
  };
  for (const Interruption& c : cases) {
    TileMemory memory;
    CJuliaPainter painter(memory);
    painter.SetConstant(-0.1, 0.65);
    TBitmap target;
    for (int call = 0; call < 10; ++call) {
      ASSERT_EQ(painter.RenderLayer(kLevel, kArea, &target), 2) << c.name;
    }
    c.act(painter, target);
    int calls = 0;
    while (painter.RenderLayer(kLevel, kArea, &target) == kBudgetSpent)
      ASSERT_LT(++calls, 100) << c.name;
    EXPECT_EQ(target.Picture(), Reference(painter, kLevel, kArea)) << c.name;
  }
}

// A full paint split in two, Prepare over as many calls as Paint takes and then one Draw,
// gives Paint's statuses after the same calls, stores the same tiles, and draws exactly
// Paint's picture: on a level's scale (one layer pixel per canvas pixel), stretched between two
// levels, and on a request that reaches past the painter's bounds.
TEST(LayerBands, PrepareThenDrawIsPaint) {
  struct Request {
    const char* name;
    MapRect plane;
    TRect dest;
  };
  const Request requests[] = {
      {"level scale", MapRect{-640 / 256.0, -480 / 256.0, 624 / 256.0, 472 / 256.0},
       TRect{0, 0, 1264, 952}},
      {"stretched", MapRect{-2.5, -1.875, 2.4375, 1.84375}, TRect{0, 0, 948, 714}},
      {"past the bounds", MapRect{990.5, -2, 1010.5, 13}, TRect{0, 0, 800, 600}},
  };
  for (const Request& r : requests) {
    TileMemory paintedMemory;
    TileMemory preparedMemory;
    CMandelbrotPainter painted(paintedMemory);
    CMandelbrotPainter prepared(preparedMemory);
    ASSERT_TRUE(prepared.CanPrepare());
    TBitmap byPaint;
    TBitmap byDraw;
    for (TBitmap* b : {&byPaint, &byDraw}) {
      b->SetWidth(r.dest.Right);
      b->SetHeight(r.dest.Bottom);
      b->Picture().fill(0xFF123456);
    }
    const QImage marker = byDraw.Picture().copy();
    int calls = 0;
    for (;;) {
      const int status = painted.Paint(r.plane, byPaint.Canvas(), r.dest);
      ASSERT_EQ(prepared.Prepare(r.plane, r.dest), status) << r.name << " call " << calls;
      ASSERT_EQ(prepared.LayerLevel(), painted.LayerLevel()) << r.name << " call " << calls;
      if (status != kBudgetSpent) break;
      ASSERT_LT(++calls, 100) << r.name;
    }
    EXPECT_GT(calls, 0) << r.name;  // more than one call: the budget was reached
    prepared.Draw(r.plane, byDraw.Canvas(), r.dest);
    EXPECT_EQ(byDraw.Picture(), byPaint.Picture()) << r.name;
    EXPECT_NE(byDraw.Picture(), marker) << r.name;
  }
}

// A layer whose tiles are all stored is coloured in one Paint, but over several Prepares of
// at most kPreparePixels each; the designed window's largest layer still takes one.
TEST(LayerBands, PrepareSpreadsTheColouringOfStoredTilesOverCalls) {
  struct Request {
    const char* name;
    MapRect plane;  // at 256 px per unit: level 8, one layer pixel per canvas pixel
    TRect dest;
    int prepares;
  };
  const Request requests[] = {
      // A layer of 1024 x 768, the most a 632 x 476 view spans.
      {"designed", MapRect{-255 / 256.0, -255 / 256.0, 377 / 256.0, 221 / 256.0},
       TRect{0, 0, 632, 476}, 1},
      // 4096 x 2304 = 9 kPreparePixels.
      {"4K", MapRect{-2.5, -1.875, -2.5 + 3840 / 256.0, -1.875 + 2160 / 256.0},
       TRect{0, 0, 3840, 2160}, 9},
  };
  for (const Request& r : requests) {
    TileMemory memory;
    CMandelbrotPainter painter(memory);
    TBitmap byPaint;
    byPaint.SetWidth(r.dest.Right);
    byPaint.SetHeight(r.dest.Bottom);
    TBitmap byDraw;
    byDraw.SetWidth(r.dest.Right);
    byDraw.SetHeight(r.dest.Bottom);
    int calls = 0;
    while (painter.Paint(r.plane, byPaint.Canvas(), r.dest) == 2) ASSERT_LT(++calls, 1000);
    const QImage painted = byPaint.Picture().copy();
    // A palette step empties the layer; a Paint colours it anew at once.
    painter.SetHue(120);
    ASSERT_EQ(painter.Paint(r.plane, byPaint.Canvas(), r.dest), 0) << r.name;
    const QImage recoloured = byPaint.Picture().copy();
    ASSERT_NE(recoloured, painted) << r.name;

    painter.SetHue(120);
    int prepares = 1;
    while (painter.Prepare(r.plane, r.dest) == 2) {
      ASSERT_EQ(painter.LayerLevel(), -1) << r.name;  // nothing handed over half-coloured
      ASSERT_LT(++prepares, 100) << r.name;
    }
    EXPECT_EQ(prepares, r.prepares) << r.name;
    painter.Draw(r.plane, byDraw.Canvas(), r.dest);
    EXPECT_EQ(byDraw.Picture(), recoloured) << r.name;
  }
}

}  // namespace
