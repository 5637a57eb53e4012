/*
 * Tests how a painter caches one rendered layer between paints. A recording subclass stands in for
 * real rendering: it logs each request and fills the layer with pixels that encode their own
 * coordinates, so the picture on the screen bitmap tells which layer pixel landed where. Paint
 * picks a level, renders only when the cached layer doesn't cover the request, then copies from
 * the layer, while Draw only shows what is already cached. The tests therefore check two things
 * together, the number of logged render calls and the pixels on the blue-filled screen.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <vector>

#include "gfx/TBitmap.h"
#include "painters/CLayerCashedPainter.h"
#include "tests/support/InkBox.h"

namespace {

constexpr std::uint32_t kBlue = 0xFF0000FF;

// Pixel (i, j) of a rendered layer: its own coordinates, so a copy shows where it came from.
std::uint32_t Numbered(int i, int j) {
  // i takes the low 12 bits and j the next 12, so coordinates stay distinct up to 4095 and never
  // reach the opaque alpha byte. Pixel (138, 2), for example, is 0xFF00208A.
  return 0xFF000000u | static_cast<std::uint32_t>(j) << 12 | static_cast<std::uint32_t>(i);
}

// A layer-cached painter whose rendering is recorded and can be told to fail.
class RecordingPainter : public CLayerCashedPainter {
 public:
  struct Call {
    int level;
    MapRect area;
  };

  int maxLevel = 20;
  // Counts the queries so a test can tell how far the level search went, not only where it ended.
  int maxLevelCalls = 0;
  // Any value other than 0 makes RenderLayer fail with that status.
  int renderStatus = 0;
  std::vector<Call> calls;

  int MaxLevel() override {
    ++maxLevelCalls;
    return maxLevel;
  }

  int RenderLayer(int level, MapRect area, TBitmap* target) override {
    // Logged before the failure check, so failed renders count as calls too.
    calls.push_back({level, area});
    // Returns before the target is touched, as a render that produced nothing.
    if (renderStatus != 0) return renderStatus;
    const int w = static_cast<int>(area.right - area.left);
    const int h = static_cast<int>(area.bottom - area.top);
    target->SetWidth(w);
    target->SetHeight(h);
    for (int j = 0; j < h; ++j) {
      for (int i = 0; i < w; ++i) target->ScanLine(j)[i] = Numbered(i, j);
    }
    return 0;
  }
};

void ExpectArea(const MapRect& actual, const MapRect& expected) {
  EXPECT_EQ(actual.left, expected.left);
  EXPECT_EQ(actual.top, expected.top);
  EXPECT_EQ(actual.right, expected.right);
  EXPECT_EQ(actual.bottom, expected.bottom);
}

// Every destination pixel (x, y) shows layer pixel (left + x, top + y).
void ExpectUnscaledCopy(const QImage& image, int left, int top) {
  // Counts every mismatch but reports only the first three, so a shifted picture doesn't flood the
  // log. The && raises the count only for wrong pixels.
  int wrong = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) != Numbered(left + x, top + y) && ++wrong <= 3) {
        ADD_FAILURE() << "pixel " << x << "," << y << " shows " << (image.pixel(x, y) & 0xFFF)
                      << "," << (image.pixel(x, y) >> 12 & 0xFFF);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

class LayerCacheTest : public ::testing::Test {
 protected:
  // Repainting everything blue wipes the previous picture, so any pixel that is still blue
  // afterwards was not drawn.
  void Prepare(int w, int h) {
    screen.SetWidth(w);
    screen.SetHeight(h);
    screen.Picture().fill(kBlue);
  }

  RecordingPainter painter;
  TBitmap screen;
};

TEST_F(LayerCacheTest, LevelIsChosenFromTheHorizontalScale) {
  struct Case {
    int maxLevel;
    double p;
    int level;
    double pAfter;
    int maxLevelCalls;
  };
  // The scale p is halved while it is at least 2 and the level is below MaxLevel: 10, 5, 2.5, 1.25
  // gives level 3. MaxLevel is asked only when p is still 2 or more, hence 3 calls there, none for
  // 1.5, and one extra call when the limit is what stops the search (128 with limit 6 ends at p =
  // 2 after 7 calls).
  const Case cases[] = {
      {20, 10, 3, 1.25, 3},
      {20, 128, 7, 1, 7},
      {20, 1000000, 19, 1.9073486328125, 19},
      {20, 3000000, 20, 2.86102294921875, 21},  // stopped by MaxLevel
      {20, 1.5, 0, 1.5, 0},
      {20, 0.25, 0, 0.25, 0},
      {6, 128, 6, 2, 7},
  };
  for (const Case& c : cases) {
    painter.maxLevel = c.maxLevel;
    painter.maxLevelCalls = 0;
    double p = c.p;
    MapRect area{-1.5, 0.25, 2, 3};
    EXPECT_EQ(painter.ChooseLevel(p, area), c.level) << c.p;
    EXPECT_EQ(p, c.pAfter) << c.p;
    EXPECT_EQ(painter.maxLevelCalls, c.maxLevelCalls) << c.p;
    // ChooseLevel changes both arguments: p becomes the remaining stretch and area is scaled to
    // level pixels. Powers of two keep these products exact, so they can be compared without a
    // tolerance.
    const double factor = std::ldexp(1.0, c.level);
    ExpectArea(area, MapRect{-1.5 * factor, 0.25 * factor, 2 * factor, 3 * factor});
  }
}

TEST_F(LayerCacheTest, MissRendersTheSnappedLayerAndHitReusesIt) {
  Prepare(800, 600);
  EXPECT_EQ(painter.Paint(MapRect{-3, -2, 3.25, 2.6875}, screen.Canvas(), TRect{0, 0, 800, 600}),
            0);
  ASSERT_EQ(painter.calls.size(), 1u);
  EXPECT_EQ(painter.calls[0].level, 7);
  // 800 px over 6.25 units is 128 px per unit, so level 7 with no stretch left. The view is (-384,
  // -256, 416, 344) in level pixels, widened outwards to multiples of 256.
  ExpectArea(painter.calls[0].area, MapRect{-512, -256, 512, 512});
  EXPECT_EQ(painter.LayerLevel(), 7);
  ExpectArea(painter.LayerRect(), MapRect{-512, -256, 512, 512});
  EXPECT_EQ(painter.LayerBitmap()->Width(), 1024);
  EXPECT_EQ(painter.LayerBitmap()->Height(), 768);
  // The view starts at -384 and the layer at -512, so column 0 shows layer column 128.
  ExpectUnscaledCopy(screen.Picture(), 128, 0);

  // Ten pixels further right: still inside the layer, no render.
  Prepare(800, 600);
  EXPECT_EQ(painter.Paint(MapRect{-2.921875, -2, 3.328125, 2.6875}, screen.Canvas(),
                          TRect{0, 0, 800, 600}),
            0);
  EXPECT_EQ(painter.calls.size(), 1u);
  ExpectUnscaledCopy(screen.Picture(), 138, 0);
}

TEST_F(LayerCacheTest, HitTestComparesTheLevelRectangleExactly) {
  // Level 0 with p = 1: the plane rectangle is the level rectangle.
  Prepare(256, 256);
  ASSERT_EQ(painter.Paint(MapRect{0, 0, 256, 256}, screen.Canvas(), TRect{0, 0, 256, 256}), 0);
  ASSERT_EQ(painter.calls.size(), 1u);
  ExpectArea(painter.LayerRect(), MapRect{0, 0, 256, 256});

  // Far less than half a pixel: after rounding, the shifted views would look equal to the layer,
  // so these misses show that the comparison uses unrounded edges.
  const double e = 1.0 / 1024;
  struct Case {
    MapRect plane;
    TRect dest;
    bool hit;
  };
  // The last case scales to (0, 0, 256, 256) on level 1, the same numbers as the cached rectangle,
  // so only the level tells them apart.
  const Case cases[] = {
      {{0, 0, 256, 256}, {0, 0, 256, 256}, true},        // equal to the layer
      {{-e, 0, 256 - e, 256}, {0, 0, 256, 256}, false},  // past the left edge
      {{0, -e, 256, 256 - e}, {0, 0, 256, 256}, false},  // past the top edge
      {{e, 0, 256 + e, 256}, {0, 0, 256, 256}, false},   // past the right edge
      {{0, e, 256, 256 + e}, {0, 0, 256, 256}, false},   // past the bottom edge
      {{0, 0, 128, 128}, {0, 0, 256, 256}, false},       // inside, but on level 1
  };
  for (const Case& c : cases) {
    // Start each case from the cached layer (0, 0, 256, 256) at level 0.
    painter.Paint(MapRect{0, 0, 256, 256}, screen.Canvas(), TRect{0, 0, 256, 256});
    // Taken after the restoring paint, which itself renders whenever the previous case replaced
    // the layer.
    const std::size_t before = painter.calls.size();
    painter.Paint(c.plane, screen.Canvas(), c.dest);
    EXPECT_EQ(painter.calls.size() - before, c.hit ? 0u : 1u)
        << c.plane.left << "," << c.plane.top << "," << c.plane.right << "," << c.plane.bottom;
  }
}

TEST_F(LayerCacheTest, SourceEdgesRoundHalfToEven) {
  struct Case {
    double left;
    int sourceLeft;
  };
  // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The right edge rounds the same way
  // (258.5 to 258, 259.5 to 260), so the source stays 256 wide and the copy unscaled.
  const Case cases[] = {{2.5, 2}, {3.5, 4}, {2.25, 2}, {2.75, 3}};
  for (const Case& c : cases) {
    painter.ClearCache();
    Prepare(256, 256);
    ASSERT_EQ(painter.Paint(MapRect{c.left, 0, c.left + 256, 256}, screen.Canvas(),
                            TRect{0, 0, 256, 256}),
              0);
    ExpectArea(painter.LayerRect(), MapRect{0, 0, 512, 256});
    ExpectUnscaledCopy(screen.Picture(), c.sourceLeft, 0);
  }
}

TEST_F(LayerCacheTest, FailedRenderLeavesCanvasLayerAndCacheAsTheyWere) {
  Prepare(800, 600);
  ASSERT_EQ(painter.Paint(MapRect{-3, -2, 3.25, 2.6875}, screen.Canvas(), TRect{0, 0, 800, 600}),
            0);
  const QImage layer = painter.LayerBitmap()->Picture().copy();

  painter.renderStatus = 2;
  Prepare(800, 600);
  EXPECT_EQ(painter.Paint(MapRect{-30, -20, 32.5, 26.875}, screen.Canvas(), TRect{0, 0, 800, 600}),
            2);
  EXPECT_EQ(painter.calls.size(), 2u);
  // An empty box means no pixel differs from blue: the failed paint left the canvas alone.
  EXPECT_EQ(InkBox(screen.Picture(), screen.Picture().rect(), kBlue), QRect());
  EXPECT_EQ(painter.LayerLevel(), 7);
  ExpectArea(painter.LayerRect(), MapRect{-512, -256, 512, 512});
  EXPECT_EQ(painter.LayerBitmap()->Picture(), layer);

  // A quick draw of the same request still shows the previous layer.
  painter.Draw(MapRect{-3, -2, 3.25, 2.6875}, screen.Canvas(), TRect{0, 0, 800, 600});
  ExpectUnscaledCopy(screen.Picture(), 128, 0);
}

TEST_F(LayerCacheTest, EmptyRequestsNeitherRenderNorDraw) {
  Prepare(100, 100);
  // Caches a layer first, so that the empty requests below would have something to show if they
  // drew. This is the single call counted at the end.
  ASSERT_EQ(painter.Paint(MapRect{0, 0, 100, 100}, screen.Canvas(), TRect{0, 0, 100, 100}), 0);
  Prepare(100, 100);
  const std::pair<MapRect, TRect> cases[] = {
      {{0, 0, 0, 100}, {0, 0, 100, 100}},
      {{0, 0, 100, -1}, {0, 0, 100, 100}},
      {{0, 0, 100, 100}, {0, 0, 100, 0}},
      {{0, 0, 100, 100}, {50, 0, 10, 100}},
  };
  for (const auto& [plane, dest] : cases) {
    EXPECT_EQ(painter.Paint(plane, screen.Canvas(), dest), 0);
    painter.Draw(plane, screen.Canvas(), dest);
  }
  EXPECT_EQ(painter.calls.size(), 1u);
  EXPECT_EQ(InkBox(screen.Picture(), screen.Picture().rect(), kBlue), QRect());
}

TEST_F(LayerCacheTest, ClearCacheForgetsTheLayer) {
  Prepare(256, 256);
  ASSERT_EQ(painter.Paint(MapRect{0, 0, 256, 256}, screen.Canvas(), TRect{0, 0, 256, 256}), 0);
  painter.ClearCache();
  EXPECT_EQ(painter.LayerLevel(), -1);
  ExpectArea(painter.LayerRect(), MapRect{0, 0, 0, 0});
  EXPECT_EQ(painter.LayerBitmap()->Width(), 0);
  EXPECT_EQ(painter.LayerBitmap()->Height(), 0);

  Prepare(256, 256);
  painter.Draw(MapRect{0, 0, 256, 256}, screen.Canvas(), TRect{0, 0, 256, 256});
  EXPECT_EQ(InkBox(screen.Picture(), screen.Picture().rect(), kBlue), QRect());
  EXPECT_EQ(painter.Paint(MapRect{0, 0, 256, 256}, screen.Canvas(), TRect{0, 0, 256, 256}), 0);
  EXPECT_EQ(painter.calls.size(), 2u);
}

TEST_F(LayerCacheTest, DrawStretchesTheCachedLayerAtItsOwnLevelWithoutClipping) {
  Prepare(800, 600);
  ASSERT_EQ(painter.Paint(MapRect{-3, -2, 3.25, 2.6875}, screen.Canvas(), TRect{0, 0, 800, 600}),
            0);

  // Panned 200 level px past the layer's left edge: the first 200 columns have no source.
  Prepare(800, 600);
  // -5.5625 * 128 = -712, which is 200 left of the layer's edge at -512. Destination column x thus
  // shows layer column x - 200, and the columns before 200 keep the blue.
  painter.Draw(MapRect{-5.5625, -2, 0.6875, 2.6875}, screen.Canvas(), TRect{0, 0, 800, 600});
  for (int y = 0; y < 600; y += 37) {
    for (int x = 0; x < 800; x += 13) {
      EXPECT_EQ(screen.Picture().pixel(x, y), x < 200 ? kBlue : Numbered(x - 200, y))
          << x << "," << y;
    }
  }

  // Zoomed in twice: level 7 is kept and the 400 x 300 source is doubled onto the destination.
  Prepare(800, 600);
  // At 256 px per unit a Paint would go to level 8. Draw stays on level 7, where the view starts
  // at (-192, -128), that is layer pixel (320, 128), and x / 2 maps two screen columns to each
  // layer column.
  painter.Draw(MapRect{-1.5, -1, 1.625, 1.34375}, screen.Canvas(), TRect{0, 0, 800, 600});
  EXPECT_EQ(painter.calls.size(), 1u);
  for (int y = 0; y < 600; y += 7) {
    for (int x = 0; x < 800; x += 11) {
      EXPECT_EQ(screen.Picture().pixel(x, y), Numbered(320 + x / 2, 128 + y / 2)) << x << "," << y;
    }
  }
}

TEST(LayerCachedPainterByItselfTest, KeepsTheSnappedAreaWithAnEmptyBitmap) {
  CLayerCashedPainter painter;
  EXPECT_EQ(painter.LayerLevel(), -1);
  EXPECT_EQ(painter.MaxLevel(), 6);
  TBitmap screen;
  screen.SetWidth(100);
  screen.SetHeight(100);
  screen.Picture().fill(kBlue);
  // 100 px per unit halves six times to 1.5625, so level 6. The view (32, 32, 96, 96) snaps to one
  // 256 px square. The base class reports success without sizing the bitmap, so the area is
  // remembered while Draw has no pixels to copy.
  EXPECT_EQ(painter.Paint(MapRect{0.5, 0.5, 1.5, 1.5}, screen.Canvas(), TRect{0, 0, 100, 100}), 0);
  EXPECT_EQ(painter.LayerLevel(), 6);
  ExpectArea(painter.LayerRect(), MapRect{0, 0, 256, 256});
  EXPECT_EQ(painter.LayerBitmap()->Width(), 0);
  painter.Draw(MapRect{0.5, 0.5, 1.5, 1.5}, screen.Canvas(), TRect{0, 0, 100, 100});
  EXPECT_EQ(InkBox(screen.Picture(), screen.Picture().rect(), kBlue), QRect());
}

}  // namespace
