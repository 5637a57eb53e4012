/*
 * Drives the Mandelbrot and Julia painters through single layers and full paints, checking counts,
 * colours, stored tiles and the cached layer. A painter has one canvas per level, each with twice
 * the scale of the level before. A layer's counts come from its level's canvas, are coloured into
 * a bitmap, and a full paint brings that bitmap to the screen. One call computes a limited number
 * of tiles, so the tests repeat a large request with the same arguments until it no longer reports
 * a spent budget.
 */
#include <gtest/gtest.h>

#include "gfx/TBitmap.h"
#include "painters/CJuliaPainter.h"
#include "painters/CMandelbrotPainter.h"

namespace {

// ScanLine gives the raw 32-bit pixels, so expected colours must include the alpha byte.
constexpr std::uint32_t kOpaque = 0xFF000000;

// Number of tiles stored in a canvas.
int TileCount(const VirtualMegaCanvas& canvas) {
  if (canvas.Root() == nullptr) return 0;
  int count = 0;
  const Region& region = *canvas.Root();
  // Walks the four nested tables and skips null branches, so the result rests on the tiles
  // actually linked in, not on a counter kept by the canvas.
  for (int a = 0; a < region.height; ++a)
    for (int b = 0; b < region.width; ++b) {
      const City* city = region.rows[a][b];
      if (city == nullptr) continue;
      for (int c = 0; c < city->height; ++c)
        for (int d = 0; d < city->width; ++d) {
          const Town* town = city->rows[c][d];
          if (town == nullptr) continue;
          for (int e = 0; e < town->height; ++e)
            for (int f = 0; f < town->width; ++f) {
              const Street* street = town->rows[e][f];
              if (street == nullptr) continue;
              for (int g = 0; g < street->height; ++g)
                for (int h = 0; h < street->width; ++h) count += street->rows[g][h] != nullptr;
            }
        }
    }
  return count;
}

TEST(FractalPainterTest, ConstructionSetsLevelsScalesAndConstant) {
  TileMemory memory;
  CJuliaPainter julia(memory);
  CMandelbrotPainter mandelbrot(memory);
  EXPECT_EQ(mandelbrot.MaxLevel(), 20);
  EXPECT_EQ(julia.MaxLevel(), 20);
  for (int i = 0; i < 21; ++i) {
    // A power of two is exact in a double, so the scales can be compared for equality.
    const double scale = std::ldexp(1.0, i);
    EXPECT_EQ(mandelbrot.Canvases()[i].scale, scale);
    EXPECT_EQ(julia.Canvases()[i].scale, scale);
    EXPECT_EQ(julia.JuliaCanvases()[i].scale, scale);
    EXPECT_EQ(julia.JuliaCanvases()[i].cx, 0.0);
    EXPECT_EQ(julia.JuliaCanvases()[i].cy, 0.0);
    EXPECT_EQ(mandelbrot.Canvases()[i].TileBudget(), 16);
  }
  EXPECT_EQ(mandelbrot.Canvases()[20].scale, 1048576.0);
  EXPECT_EQ(mandelbrot.LayerValues().width, 0);
  EXPECT_EQ(mandelbrot.LayerValues().data, nullptr);
  // Level -1 means that no layer is cached.
  EXPECT_EQ(mandelbrot.LayerLevel(), -1);
}

TEST(FractalPainterTest, RenderLayerColoursEveryCountIntoTheRows) {
  TileMemory memory;
  CMandelbrotPainter painter(memory);
  TBitmap target;
  // The rectangle covers 4 x 4 tiles of 64 pixels, which is just the budget of 16, so one call
  // completes it.
  ASSERT_EQ(painter.RenderLayer(0, MapRect{0, 0, 256, 256}, &target), 0);
  EXPECT_EQ(target.Width(), 256);
  EXPECT_EQ(target.Height(), 256);
  EXPECT_EQ(target.Picture().format(), QImage::Format_RGB32);
  EXPECT_EQ(target.ScanLine(0)[0], kOpaque | 0x030000);  // the point 0: count 50
  EXPECT_EQ(target.ScanLine(0)[2], kOpaque | 0x000076);  // the point 2: count 1
  EXPECT_EQ(target.ScanLine(0)[3], kOpaque | 0x000064);  // the point 3: count 0

  // Every pixel is the colour of its count, level pixel (c, r) at bitmap pixel (c, r).
  MandelbrotCanvas reference(memory);  // scale 1, as level 0
  // At scale 1 a level pixel's number is its plane coordinate, so c and r go to Evaluate
  // unchanged.
  for (int r = 0; r < 256; r += 5) {
    for (int c = 0; c < 256; c += 3) {
      const int count = reference.Evaluate(c, r);
      ASSERT_EQ(target.ScanLine(r)[c],
                kOpaque | static_cast<std::uint32_t>(painter.ColorOfCount(count)))
          << c << "," << r;
    }
  }
}

TEST(FractalPainterTest, ALargeLayerFillsOnlyWhenItsLastTileIsComputed) {
  TileMemory memory;
  CMandelbrotPainter painter(memory);
  TBitmap target;
  // A size other than the layer's 512 x 512 makes an early resize visible, not just early
  // colouring.
  target.SetWidth(7);
  target.SetHeight(5);
  target.Picture().fill(0xFF123456);
  // The snapshot needs its own pixels so that writes to the target cannot change it too.
  const QImage before = target.Picture().copy();
  // The layer has 8 x 8 = 64 tiles at 16 a call: after three calls 48 are stored and the target
  // must still be untouched. The fourth call computes the last 16 and fills it.
  for (int call = 1; call <= 3; ++call) {
    EXPECT_EQ(painter.RenderLayer(0, MapRect{-256, -256, 256, 256}, &target), 2) << call;
    EXPECT_EQ(target.Picture(), before) << call;
  }
  EXPECT_EQ(painter.RenderLayer(0, MapRect{-256, -256, 256, 256}, &target), 0);
  EXPECT_EQ(target.Width(), 512);
  EXPECT_EQ(target.Height(), 512);
  EXPECT_EQ(TileCount(painter.Canvases()[0]), 64);
  // The layer starts at level pixel -256, so level pixel 0 is at index 256.
  EXPECT_EQ(target.ScanLine(256)[256], kOpaque | 0x030000);  // the point 0
  EXPECT_EQ(target.ScanLine(256)[258], kOpaque | 0x000076);  // the point 2
}

TEST(FractalPainterTest, ComputeLayerAtTheDeepestLevel) {
  TileMemory memory;
  CMandelbrotPainter painter(memory);
  Array2D<int> out;
  // At level 20 one plane unit is 2^20 pixels, so this level pixel is the plane coordinate 1.
  const double side = 1048576.0;
  ASSERT_EQ(painter.ComputeLayer(20, MapRect{side, 0, side + 256, 256}, out,
                                 VirtualMegaCanvas::kDefaultBudget),
            0);
  EXPECT_EQ(out.width, 256);
  EXPECT_EQ(out.height, 256);
  EXPECT_EQ(out.rows[0][0], 2);  // the point (1, 0)
  MandelbrotCanvas reference(memory);
  for (int r = 0; r < 256; r += 17) {
    for (int c = 0; c < 256; c += 13) {
      // Dividing by a power of two is exact here, so the reference point carries no rounding
      // error.
      EXPECT_EQ(out.rows[r][c], reference.Evaluate((side + c) / side, r / side)) << c << "," << r;
    }
  }
}

TEST(FractalPainterTest, FullPaintFillsInOverRepeatedCalls) {
  TileMemory memory;
  CMandelbrotPainter painter(memory);
  TBitmap screen;
  screen.SetWidth(800);
  screen.SetHeight(600);
  // 800 pixels for 6.25 units is 128 per unit, exactly level 7's scale, so the layer is shown
  // unstretched.
  const MapRect view{-3, -2, 3.25, 2.6875};  // level 7, a 1024 x 768 layer of 192 tiles
  int calls = 1;
  while (painter.Paint(view, screen.Canvas(), TRect{0, 0, 800, 600}) == kBudgetSpent) ++calls;
  // 192 tiles at 16 a call: eleven calls spend their budget and the twelfth completes the paint.
  EXPECT_EQ(calls, 12);
  EXPECT_EQ(painter.LayerLevel(), 7);
  // Screen pixel (x, y) is level pixel (x - 384, y - 256): the point 0 lies at (384, 256).
  EXPECT_EQ(screen.Picture().pixel(384, 256), kOpaque | 0x030000);
  // The layer starts at level pixel -512 and the view at -384, hence column 128; both start at row
  // -256.
  EXPECT_EQ(screen.Picture().copy(0, 0, 800, 600),
            painter.LayerBitmap()->Picture().copy(128, 0, 800, 600));
}

// Paints level pixels (0, 0) to (256, 256) of level 0 one to one, caching that layer.
void CacheLevel0Layer(CJuliaPainter& painter) {
  TBitmap screen;
  screen.SetWidth(256);
  screen.SetHeight(256);
  while (painter.Paint(MapRect{0, 0, 256, 256}, screen.Canvas(), TRect{0, 0, 256, 256}) ==
         kBudgetSpent) {
  }
  // A failed ASSERT here leaves only this helper; the calling test goes on.
  ASSERT_EQ(painter.LayerLevel(), 0);
}

TEST(FractalPainterTest, SetConstantEmptiesEveryJuliaCanvasAndTheCache) {
  TileMemory memory;
  CJuliaPainter painter(memory);
  TBitmap target;
  // Levels at both ends and between them get tiles, so the null roots checked later are not just
  // those of unused canvases.
  for (int level : {0, 5, 20}) {
    ASSERT_EQ(painter.RenderLayer(level, MapRect{0, 0, 256, 256}, &target), 0);
  }
  CacheLevel0Layer(painter);

  painter.SetConstant(-1, 0);
  for (int i = 0; i < 21; ++i) {
    EXPECT_EQ(painter.JuliaCanvases()[i].Root(), nullptr) << i;
    EXPECT_EQ(painter.JuliaCanvases()[i].cx, -1.0);
    EXPECT_EQ(painter.JuliaCanvases()[i].cy, 0.0);
  }
  // The cached picture was made with the old constant, so it must go together with the tiles.
  EXPECT_EQ(painter.LayerLevel(), -1);
  EXPECT_EQ(painter.LayerBitmap()->Width(), 0);

  ASSERT_EQ(painter.RenderLayer(0, MapRect{-256, -256, 256, 256}, &target), 2);
  while (painter.RenderLayer(0, MapRect{-256, -256, 256, 256}, &target) == kBudgetSpent) {
  }
  EXPECT_EQ(target.ScanLine(256)[256], kOpaque | 0x000076);  // level pixel (0, 0): count 1

  // The same constant again still discards the tiles and the cache.
  CacheLevel0Layer(painter);
  painter.SetConstant(-1, 0);
  EXPECT_EQ(painter.JuliaCanvases()[0].Root(), nullptr);
  EXPECT_EQ(painter.LayerLevel(), -1);
}

TEST(FractalPainterTest, JuliaPainterNeverFillsItsMandelbrotCanvases) {
  TileMemory memory;
  CJuliaPainter painter(memory);
  painter.SetConstant(-0.75, 0.1);
  TBitmap screen;
  screen.SetWidth(400);
  screen.SetHeight(300);
  while (painter.Paint(MapRect{-2, -1.5, 2, 1.5}, screen.Canvas(), TRect{0, 0, 400, 300}) ==
         kBudgetSpent) {
  }
  // 100 pixels per unit lies between levels 6 (64) and 7 (128), so the level used is asked of the
  // painter. Stored tiles here prove that the paint did compute something.
  EXPECT_GT(TileCount(painter.JuliaCanvases()[painter.LayerLevel()]), 0);
  for (int i = 0; i < 21; ++i) EXPECT_EQ(painter.Canvases()[i].Root(), nullptr) << i;
}

TEST(FractalPainterTest, LayersBeyondTheIntRangeHaveCountZeroWhereNoTileExists) {
  TileMemory memory;
  CMandelbrotPainter painter(memory);
  Array2D<int> out;
  out.SetSize(256, 256);
  // The filler 77 shows whether a pixel was written at all.
  out.Fill(77);
  // Level pixels 2^31 - 128 to 2^31 + 127: the right half lies beyond the store.
  const double start = 2147483648.0 - 128;
  ASSERT_EQ(painter.ComputeLayer(20, MapRect{start, 0, start + 256, 256}, out,
                                 VirtualMegaCanvas::kDefaultBudget),
            0);
  // Column 200 is level pixel 2^31 + 72, past INT_MAX: no tile covers it, yet 77 must have become
  // 0.
  EXPECT_EQ(out.rows[0][200], 0);
  MandelbrotCanvas reference(memory);
  // Column 0 is level pixel 2^31 - 128, two tiles before the end of the range, and still gets its
  // computed count.
  EXPECT_EQ(out.rows[0][0], reference.Evaluate(start / 1048576.0, 0));
}

}  // namespace
