/*
 * Checks how a count becomes a colour: a gamma table turns it into a position from 0 to 1019, the
 * hue scales and shifts that into an index on a ring of 1020 colours, and three offset ramps give
 * the ring its red, green and blue. Some tests use a bare Palette, others go through a painter,
 * whose setters must also drop the cached layer. Expected numbers are literals, so a change in
 * rounding shows up as a failure.
 */
#include <gtest/gtest.h>

#include "gfx/TBitmap.h"
#include "painters/CMandelbrotPainter.h"
#include "painters/Palette.h"

namespace {

// Red sits in bits 16 to 23 and the top byte stays 0, so expected colours carry no alpha.
int Rgb(int red, int green, int blue) { return red << 16 | green << 8 | blue; }

// The painter's palette setters: they forward to its palette and empty its layer cache.
class PainterPaletteTest : public ::testing::Test {
 protected:
  // Puts a layer in the cache by a paint: 8 px per plane unit picks level 3, whose 256 x 256
  // level px around the origin are 16 tiles, one call's budget.
  void CacheALayer() {
    TBitmap screen;
    screen.SetWidth(8);
    screen.SetHeight(8);
    ASSERT_EQ(painter.Paint(MapRect{0, 0, 1, 1}, screen.Canvas(), TRect{0, 0, 8, 8}), kComplete);
    ASSERT_EQ(painter.LayerLevel(), 3);
    ASSERT_EQ(painter.LayerBitmap()->Width(), 256);
  }

  void ExpectCacheEmpty() {
    EXPECT_EQ(painter.LayerLevel(), -1);
    EXPECT_EQ(painter.LayerRect().right, 0);
    EXPECT_EQ(painter.LayerBitmap()->Width(), 0);
    EXPECT_EQ(painter.LayerBitmap()->Height(), 0);
  }

  // Must stay above painter, which is built from it: members are destroyed in reverse order, so
  // the memory outlives the painter.
  TileMemory memory;
  CMandelbrotPainter painter{memory};
};

TEST(PaletteTest, RampRisesStaysAndFalls) {
  // The pairs straddle the bends: the ramp equals a up to 255, holds 255 until 510, then is 765 -
  // a until it reaches 0.
  const std::pair<int, int> cases[] = {{-1000, 0}, {-1, 0},    {0, 0},     {1, 1},
                                       {254, 254}, {255, 255}, {510, 255}, {511, 254},
                                       {764, 1},   {765, 0},   {2000, 0}};
  for (const auto& [a, ramp] : cases) {
    EXPECT_EQ(Palette::Ramp(a), ramp) << a;
    EXPECT_EQ(CMandelbrotPainter::Ramp(a), ramp) << a;
  }
}

TEST(PaletteTest, RingRunsFromBlackThroughBlueWhiteAndRedBackToBlack) {
  const Palette palette;
  // The landmarks fit blue = Ramp(i), green = Ramp(i - 128), red = Ramp(i - 255): at 638 blue is
  // 765 - 638 = 127 and the others are 255.
  const std::pair<int, int> landmarks[] = {
      {0, Rgb(0, 0, 0)},         {100, Rgb(0, 0, 100)},     {200, Rgb(0, 72, 200)},
      {255, Rgb(0, 127, 255)},   {383, Rgb(128, 255, 255)}, {510, Rgb(255, 255, 255)},
      {638, Rgb(255, 255, 127)}, {765, Rgb(255, 128, 0)},   {893, Rgb(127, 0, 0)},
      {1000, Rgb(20, 0, 0)},     {1019, Rgb(1, 0, 0)},
  };
  for (const auto& [i, colour] : landmarks) EXPECT_EQ(palette.RingColor(i), colour) << i;
}

TEST_F(PainterPaletteTest, DefaultGammaTableAndColours) {
  const Palette& palette = painter.CurrentPalette();
  EXPECT_EQ(palette.Hue(), 90);
  // At the default gamma, entry n is 1019 * n / 50 cut to an integer: n = 25 gives 509.5, stored
  // as 509.
  const int expected[51] = {0,   20,  40,  61,  81,  101, 122, 142, 163, 183, 203, 224, 244,
                            264, 285, 305, 326, 346, 366, 387, 407, 427, 448, 468, 489, 509,
                            529, 550, 570, 591, 611, 631, 652, 672, 692, 713, 733, 754, 774,
                            794, 815, 835, 855, 876, 896, 917, 937, 957, 978, 998, 1019};
  for (int n = 0; n <= 50; ++n) EXPECT_EQ(palette.GammaPosition(n), expected[n]) << n;

  struct Case {
    int count, index, colour;
  };
  // The index is position * hue / 100 + 100: count 10 has position 203, and 203 * 90 / 100 is cut
  // to 182, giving 282.
  const Case cases[] = {
      {0, 100, Rgb(0, 0, 100)},      {1, 118, Rgb(0, 0, 118)},      {2, 136, Rgb(0, 8, 136)},
      {5, 190, Rgb(0, 62, 190)},     {10, 282, Rgb(27, 154, 255)},  {20, 466, Rgb(211, 255, 255)},
      {25, 558, Rgb(255, 255, 207)}, {30, 649, Rgb(255, 244, 116)}, {40, 833, Rgb(187, 60, 0)},
      {49, 998, Rgb(22, 0, 0)},      {50, 1017, Rgb(3, 0, 0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(painter.RingIndex(c.count), c.index) << c.count;
    EXPECT_EQ(painter.ColorOfCount(c.count), c.colour) << c.count;
  }
  ExpectCacheEmpty();  // construction ends with an empty cache
}

TEST(PaletteTest, GammaReshapesTheTable) {
  Palette palette;
  struct Case {
    double gamma;
    int first[5];  // entries 1 to 5
  };
  // Entries fit 1019 * pow(n / 50, gamma), cut: for n = 1, gamma 0.5 gives 144.1 and 1.5 gives
  // 2.9, hence 144 and 2.
  const Case cases[] = {{0.5, {144, 203, 249, 288, 322}}, {1.5, {2, 8, 14, 23, 32}}};
  for (const Case& c : cases) {
    palette.SetGamma(c.gamma);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(palette.GammaPosition(i + 1), c.first[i]) << c.gamma;
    EXPECT_EQ(palette.GammaPosition(0), 0);
  }
  // Every gamma the colour window offers keeps both ends of the ring.
  for (int position = 5; position <= 15; ++position) {
    palette.SetGamma(position / 10.0);
    EXPECT_EQ(palette.GammaPosition(0), 0) << position;
    EXPECT_EQ(palette.GammaPosition(50), 1019) << position;
  }
}

TEST_F(PainterPaletteTest, HueStretchesPositionsBeforeTheyWrap) {
  struct Case {
    int hue, count, index, colour;
  };
  // At hue 300, count 20 has position 407: 407 * 300 / 100 + 100 = 1321, which wraps by 1020 to
  // 301. Count 0 has position 0, so it stays at 100 whatever the hue.
  const Case cases[] = {
      {10, 50, 201, Rgb(0, 73, 201)},    {10, 0, 100, Rgb(0, 0, 100)},
      {300, 3, 283, Rgb(28, 155, 255)},  {300, 10, 709, Rgb(255, 184, 56)},
      {300, 20, 301, Rgb(46, 173, 255)}, {300, 49, 34, Rgb(0, 0, 34)},
      {300, 50, 97, Rgb(0, 0, 97)},      {300, 0, 100, Rgb(0, 0, 100)},
  };
  for (const Case& c : cases) {
    painter.SetHue(c.hue);
    EXPECT_EQ(painter.CurrentPalette().Hue(), c.hue);
    EXPECT_EQ(painter.RingIndex(c.count), c.index) << c.hue << " " << c.count;
    EXPECT_EQ(painter.ColorOfCount(c.count), c.colour) << c.hue << " " << c.count;
  }
}

TEST(PaletteTest, OutOfRangeSettingsStillPickAColourOfTheRing) {
  // Neither is offered by the colour window; they must not read outside the ring.
  Palette palette;
  palette.SetHue(-10);
  EXPECT_EQ(palette.RingIndex(50), 1019);  // 1019 * -10 / 100 = -101, + 100 = -1
  palette.SetHue(90);
  palette.SetGamma(-1.0);  // pow(0, -1) is infinite
  for (int n = 0; n <= 50; ++n) {
    EXPECT_GE(palette.RingIndex(n), 0);
    EXPECT_LT(palette.RingIndex(n), 1020);
  }
}

TEST_F(PainterPaletteTest, EverySetterEmptiesTheCacheEvenWithAnUnchangedValue) {
  CacheALayer();
  painter.SetGamma(1.0);
  ExpectCacheEmpty();
  // The first setter emptied the cache, so without a new layer the check after SetHue would prove
  // nothing.
  CacheALayer();
  painter.SetHue(90);
  ExpectCacheEmpty();
  EXPECT_EQ(painter.CurrentPalette().GammaPosition(50), 1019);
}

}  // namespace
