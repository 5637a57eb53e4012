#include <gtest/gtest.h>

#include <locale.h>
#include <QImage>
#include <clocale>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "gfx/TBitmap.h"
#include "painters/CMapPainter.h"
#include "tests/support/InkBox.h"

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kLime = 0xFF00FF00;
constexpr std::uint32_t kGray = 0xFF808080;

struct Label {
  std::string text;
  int x, y;                 // where the text's top-left corner must be
  QRect region;             // the area around it that holds no line and no other label
  bool drawnTwice = false;  // both labels 0 at the corner: blended twice, compare only the box
};

// Positions of the pure-lime pixels along one row or one column.
std::vector<int> LimeInRow(const QImage& image, int y) {
  std::vector<int> found;
  for (int x = 0; x < image.width(); ++x) {
    if (image.pixel(x, y) == kLime) found.push_back(x);
  }
  return found;
}

std::vector<int> LimeInColumn(const QImage& image, int x) {
  std::vector<int> found;
  for (int y = 0; y < image.height(); ++y) {
    if (image.pixel(x, y) == kLime) found.push_back(y);
  }
  return found;
}

class GridPainterTest : public ::testing::Test {
 protected:
  void Prepare(int w, int h, std::uint32_t fill = kGray) {
    bitmap.SetWidth(w);
    bitmap.SetHeight(h);
    bitmap.Picture().fill(fill);
  }

  // Ink of the text as TextOut draws it at (0, 0) in clear lime on white.
  QImage ReferenceInk(const std::string& text, QRect& box) {
    TBitmap reference;
    reference.SetWidth(200);
    reference.SetHeight(100);
    reference.Picture().fill(kWhite);
    reference.Canvas()->SetBrushStyle(bsClear);
    reference.Canvas()->SetFontColor(clLime);
    reference.Canvas()->TextOut(0, 0, text);
    box = InkBox(reference.Picture(), reference.Picture().rect(), kWhite);
    return reference.Picture().copy(box);
  }

  // The label's ink sits in its region exactly where the text with its top-left corner at
  // (x, y) puts it, and reads as the expected text.
  void ExpectLabel(const Label& label) {
    QRect box;
    const QImage ink = ReferenceInk(label.text, box);
    ASSERT_FALSE(box.isNull());
    const QRect expected = box.translated(label.x, label.y);
    EXPECT_EQ(InkBox(bitmap.Picture(), label.region, kWhite), expected) << label.text;
    if (!label.drawnTwice) {
      EXPECT_EQ(bitmap.Picture().copy(expected), ink) << label.text;
    }
  }

  CMapPainter painter;
  TBitmap bitmap;
};

TEST_F(GridPainterTest, DrawsLinesAndLabelsOfTheWholePlaneView) {
  Prepare(640, 512);
  const int status =
      painter.Paint(MapRect{-2.5, -2, 2.5, 2}, bitmap.Canvas(), TRect{0, 0, 640, 512});
  EXPECT_EQ(status, 0);
  const QImage& image = bitmap.Picture();

  // Columns and rows of the lines, seen along a row and a column without labels.
  EXPECT_EQ(LimeInRow(image, 100), (std::vector<int>{64, 192, 320, 448, 576}));
  EXPECT_EQ(LimeInColumn(image, 100), (std::vector<int>{0, 128, 256, 384}));
  EXPECT_EQ(LimeInColumn(image, 576).size(), 512u);  // a vertical line runs from T to B - 1
  EXPECT_EQ(LimeInRow(image, 384).size(), 640u);

  // Horizontal-line labels, then vertical-line labels, each 4 px right of and below its line.
  const Label labels[] = {
      {"-2", 4, 4, QRect(1, 1, 62, 126)},     {"-1", 4, 132, QRect(1, 129, 62, 126)},
      {"0", 4, 260, QRect(1, 257, 62, 126)},  {"1", 4, 388, QRect(1, 385, 62, 126)},
      {"-2", 68, 4, QRect(65, 1, 126, 126)},  {"-1", 196, 4, QRect(193, 1, 126, 126)},
      {"0", 324, 4, QRect(321, 1, 126, 126)}, {"1", 452, 4, QRect(449, 1, 126, 126)},
      {"2", 580, 4, QRect(577, 1, 63, 126)},
  };
  for (const Label& label : labels) ExpectLabel(label);
  // Everything else is white: the background was filled over the gray.
  EXPECT_EQ(InkBox(image, QRect(65, 129, 126, 126), kWhite), QRect());

  // The settings stay on the canvas.
  EXPECT_EQ(bitmap.Canvas()->BrushStyle(), bsClear);
  EXPECT_EQ(bitmap.Canvas()->FontColor(), clLime);
  EXPECT_EQ(bitmap.Canvas()->PenColor(), clLime);
  EXPECT_EQ(bitmap.Canvas()->PenWidth(), 1);
  EXPECT_EQ(bitmap.Canvas()->BrushColor(), clWhite);
}

TEST_F(GridPainterTest, LinesOnTheLeftAndTopEdgesAreDrawnThoseOnTheRightAndBottomNot) {
  Prepare(700, 600);
  // Plane (0, 0, 5, 4) on 640 x 512 pixels starting at (10, 20): 128 px per unit, step 1.
  EXPECT_EQ(painter.Paint(MapRect{0, 0, 5, 4}, bitmap.Canvas(), TRect{10, 20, 650, 532}), 0);
  EXPECT_EQ(LimeInRow(bitmap.Picture(), 100), (std::vector<int>{10, 138, 266, 394, 522}));
  EXPECT_EQ(LimeInColumn(bitmap.Picture(), 100), (std::vector<int>{20, 148, 276, 404}));
  EXPECT_EQ(bitmap.Picture().pixel(5, 5), kGray);  // outside the destination
  EXPECT_EQ(bitmap.Picture().pixel(660, 100), kGray);
}

TEST_F(GridPainterTest, TheTwoDirectionsGetTheirOwnSteps) {
  Prepare(1000, 100);
  EXPECT_EQ(painter.Paint(MapRect{0, 0, 10, 10}, bitmap.Canvas(), TRect{0, 0, 1000, 100}), 0);
  EXPECT_EQ(LimeInRow(bitmap.Picture(), 60), (std::vector<int>{0, 200, 400, 600, 800}));
  EXPECT_EQ(LimeInColumn(bitmap.Picture(), 100), (std::vector<int>{0}));
  const Label labels[] = {
      {"0", 4, 4, QRect(1, 1, 190, 99), true}, {"2", 204, 4, QRect(201, 1, 190, 99)},
      {"4", 404, 4, QRect(401, 1, 190, 99)},   {"6", 604, 4, QRect(601, 1, 190, 99)},
      {"8", 804, 4, QRect(801, 1, 190, 99)},
  };
  for (const Label& label : labels) ExpectLabel(label);
}

TEST_F(GridPainterTest, EmptyRequestsFillTheDestinationWhiteAndReturnOne) {
  struct Case {
    MapRect plane;
    TRect dest;
  };
  const Case cases[] = {
      {{0, 0, 0, 1}, {10, 10, 50, 50}}, {{0, 1, 1, 1}, {10, 10, 50, 50}},
      {{1, 0, 0, 1}, {10, 10, 50, 50}}, {{0, 0, 1, 1}, {10, 10, 10, 50}},
      {{0, 0, 1, 1}, {10, 10, 50, 10}}, {{0, 0, 1, 1}, {50, 10, 10, 50}},
  };
  for (const Case& c : cases) {
    Prepare(60, 60);
    EXPECT_EQ(painter.Paint(c.plane, bitmap.Canvas(), c.dest), 1);
    const bool destEmpty = c.dest.Right <= c.dest.Left || c.dest.Bottom <= c.dest.Top;
    const QRect box = InkBox(bitmap.Picture(), bitmap.Picture().rect(), kGray);
    EXPECT_EQ(box, destEmpty ? QRect() : QRect(10, 10, 40, 40));
    EXPECT_EQ(InkBox(bitmap.Picture(), box, kWhite), QRect());  // no line, no label
  }
}

TEST_F(GridPainterTest, GridStepFollowsTheOneTwoFiveRule) {
  struct Case {
    double scale;
    double step;
  };
  const Case cases[] = {
      {10, 20},
      {50, 5},
      {100, 2},
      {128, 1},
      {300, 1},
      {400, 0.5},
      {1000, 0.1},  // r / c falls just short of 5 in extended
                    // precision
      {1000000, 0.0001},
      {0.5, 500},
  };
  for (const Case& c : cases) EXPECT_EQ(CMapPainter::GridStep(c.scale), c.step) << c.scale;
  EXPECT_EQ(CMapPainter::GridStep(0.0), 0.0);
  EXPECT_EQ(CMapPainter::GridStep(-5.0), 0.0);
  EXPECT_EQ(CMapPainter::GridStep(std::numeric_limits<double>::quiet_NaN()), 0.0);
}

TEST_F(GridPainterTest, LabelsReadAsPercentPointFiveGInTheCLocale) {
  const std::pair<double, const char*> cases[] = {
      {0.5, "0.5"},       {0.0002, "0.0002"}, {0.00005, "5e-05"}, {123456, "1.2346e+05"},
      {-2, "-2"},         {0, "0"},           {1000, "1000"},     {-0.1, "-0.1"},
      {99999.5, "1e+05"}, {12345, "12345"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(CMapPainter::FormatLabel(value), text);

  // Agrees with printf in the C locale on many values, whatever locale the process has.
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  locale_t previous = uselocale(c);
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-8, 8);
  for (int i = 0; i < 2000; ++i) {
    const double value = std::ldexp(mantissa(random), exponent(random) * 3);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.5g", value);
    EXPECT_EQ(CMapPainter::FormatLabel(value), expected);
  }
  uselocale(previous);
  freelocale(c);
  std::setlocale(LC_ALL, "C");
}

TEST_F(GridPainterTest, ALineAtZeroReachedByAddingStepsIsLabelledZero) {
  // Scale 1000, step 0.1, first line at -0.3: adding 0.1 three times gives 2.8e-17, not 0.
  Prepare(500, 100);
  EXPECT_EQ(painter.Paint(MapRect{-0.35, 0, 0.15, 0.1}, bitmap.Canvas(), TRect{0, 0, 500, 100}), 0);
  const std::vector<int> columns = LimeInRow(bitmap.Picture(), 60);
  ASSERT_EQ(columns.size(), 5u);
  EXPECT_EQ(columns[0], 49);
  ExpectLabel({"-0.2", columns[1] + 4, 4, QRect(columns[1] + 1, 1, 95, 99)});
  ExpectLabel({"0", columns[3] + 4, 4, QRect(columns[3] + 1, 1, 95, 99)});
}

TEST_F(GridPainterTest, BoundsConfigureAndDrawOfThePlainPainter) {
  const MapRect bounds = painter.GetBounds();
  EXPECT_EQ(bounds.left, -1000);
  EXPECT_EQ(bounds.top, -1000);
  EXPECT_EQ(bounds.right, 1000);
  EXPECT_EQ(bounds.bottom, 1000);
  painter.Configure("anything");

  Prepare(300, 200);
  painter.Paint(MapRect{-1.3, -0.7, 1.7, 1.3}, bitmap.Canvas(), TRect{5, 5, 295, 195});
  const QImage painted = bitmap.Picture().copy();
  Prepare(300, 200);
  painter.Draw(MapRect{-1.3, -0.7, 1.7, 1.3}, bitmap.Canvas(), TRect{5, 5, 295, 195});
  EXPECT_EQ(bitmap.Picture(), painted);
}

TEST_F(GridPainterTest, CoordinatesBeyondTheStepsResolutionEndTheLines) {
  // 62.5 px per unit gives step 2, below the spacing of doubles near 1e17 (16): adding the
  // step changes nothing, and the painter must still return, with the first lines drawn.
  Prepare(1000, 1000);
  EXPECT_EQ(painter.Paint(MapRect{1e17, 1e17, 1e17 + 16, 1e17 + 16}, bitmap.Canvas(),
                          TRect{0, 0, 1000, 1000}),
            0);
  EXPECT_EQ(LimeInRow(bitmap.Picture(), 500), (std::vector<int>{0}));
  EXPECT_EQ(LimeInColumn(bitmap.Picture(), 500), (std::vector<int>{0}));
}

}  // namespace
