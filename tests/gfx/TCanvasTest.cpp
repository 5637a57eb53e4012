/*
 * Draws on small bitmaps through their canvases and compares the resulting pixels with exact
 * expectations. Each test prepares bitmaps with a known background, sets brush, pen or font where
 * the drawing needs them, draws, and reads the picture back as a coordinate list, as the box
 * around changed pixels, or pixel by pixel. Copies read from a source whose pixels encode their
 * own position, so a wrong offset or scale shows as a wrong number.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPalette>

#include "gfx/TBitmap.h"
#include "gfx/TCanvas.h"
#include "tests/support/InkBox.h"

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kBlue = 0xFF0000FF;

// A bitmap of the given size filled with one opaque colour.
void Prepare(TBitmap& bitmap, int w, int h, std::uint32_t fill) {
  bitmap.SetWidth(w);
  bitmap.SetHeight(h);
  // The fill comes last because the picture is null until both sizes are nonzero.
  bitmap.Picture().fill(fill);
}

// Every pixel whose colour is `colour`, as a string of "x,y;" in row order, for exact compares.
std::string PixelsOf(const QImage& image, std::uint32_t colour) {
  std::string out;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // The whole 32-bit value is compared, so the colour passed in must carry the alpha byte
      // 0xFF.
      if (image.pixel(x, y) == colour) out += std::to_string(x) + "," + std::to_string(y) + ";";
    }
  }
  return out;
}

TEST(TCanvasTest, FillRectCoversLeftTopInclusiveRightBottomExclusiveOpaque) {
  TBitmap bitmap;
  Prepare(bitmap, 6, 5, kWhite);
  TCanvas* canvas = bitmap.Canvas();
  canvas->SetBrushColor(clRed);
  // Right 3 and bottom 4 are outside, which leaves columns 1 and 2 of rows 2 and 3.
  canvas->FillRect(TRect{1, 2, 3, 4});
  EXPECT_EQ(PixelsOf(bitmap.Picture(), 0xFFFF0000), "1,2;2,2;1,3;2,3;");

  // Clipped at the bitmap's edges; empty and clear-brush fills draw nothing.
  canvas->SetBrushColor(clLime);
  // Of this rectangle only columns 4 and 5 of row 0 lie on the 6 x 5 bitmap.
  canvas->FillRect(TRect{4, -10, 100, 1});
  EXPECT_EQ(PixelsOf(bitmap.Picture(), 0xFF00FF00), "4,0;5,0;");
  canvas->SetBrushColor(clGray);
  // The first rectangle has no width and the second runs backwards from 3 to 1; a backward one
  // must not be swapped into a real one.
  canvas->FillRect(TRect{3, 3, 3, 5});
  canvas->FillRect(TRect{3, 3, 1, 5});
  canvas->SetBrushStyle(bsClear);
  canvas->FillRect(TRect{0, 0, 6, 5});
  EXPECT_EQ(PixelsOf(bitmap.Picture(), 0xFF808080), "");

  // Choosing a colour makes the clear brush solid again.
  canvas->SetBrushColor(clGray);
  EXPECT_EQ(canvas->BrushStyle(), bsSolid);
  canvas->FillRect(TRect{5, 4, 6, 5});
  EXPECT_EQ(PixelsOf(bitmap.Picture(), 0xFF808080), "5,4;");
}

TEST(TCanvasTest, LineToLeavesOutItsEndPointAndMovesThePen) {
  struct Case {
    int x0, y0, x1, y1;
    const char* pixels;
  };
  // The lists are in row order, not drawing order: the line up from (2, 4) to (2, 1) is listed
  // from row 2 and lacks its end point (2, 1).
  const Case cases[] = {
      {2, 1, 2, 4, "2,1;2,2;2,3;"},                   // down
      {2, 4, 2, 1, "2,2;2,3;2,4;"},                   // up
      {1, 3, 4, 3, "1,3;2,3;3,3;"},                   // right
      {4, 3, 1, 3, "2,3;3,3;4,3;"},                   // left
      {0, 0, 3, 3, "0,0;1,1;2,2;"},                   // diagonal
      {-3, 2, 2, 2, "0,2;1,2;"},                      // clipped at the left edge
      {5, -100, 5, 100, "5,0;5,1;5,2;5,3;5,4;5,5;"},  // through the whole height
      {3, 3, 3, 3, ""},                               // zero length
  };
  for (const Case& c : cases) {
    TBitmap bitmap;
    Prepare(bitmap, 6, 6, kWhite);
    TCanvas* canvas = bitmap.Canvas();
    canvas->SetPenWidth(1);
    canvas->SetPenColor(clLime);
    canvas->MoveTo(c.x0, c.y0);
    canvas->LineTo(c.x1, c.y1);
    EXPECT_EQ(PixelsOf(bitmap.Picture(), 0xFF00FF00), c.pixels)
        << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    // The pen stops on the very point that was not drawn, so a following LineTo starts there and
    // chained lines have no gap. It takes the end point as given, even when that lies off the
    // bitmap, as with y = 100.
    EXPECT_EQ(canvas->PenX(), c.x1);
    EXPECT_EQ(canvas->PenY(), c.y1);
  }
}

TEST(TCanvasTest, TextOutPlacesTheTopLeftCornerOfTheText) {
  TBitmap reference;
  Prepare(reference, 120, 60, kWhite);
  // A clear brush leaves the background white, so only the glyphs count as ink; a solid brush
  // would fill the whole text box.
  reference.Canvas()->SetBrushStyle(bsClear);
  reference.Canvas()->SetFontColor(clLime);
  reference.Canvas()->TextOut(0, 0, "-1.5e+05");
  const QRect ink = InkBox(reference.Picture(), reference.Picture().rect(), kWhite);
  ASSERT_FALSE(ink.isNull()) << "text at (0, 0) must hang below its top edge, not above";
  const QFontMetrics metrics(reference.Canvas()->Font());
  // Ink inside the font's height and starting above its baseline shows that y is the top of the
  // text box, not the baseline.
  EXPECT_LT(ink.bottom(), metrics.height());
  EXPECT_LT(ink.top(), metrics.ascent());
  EXPECT_LE(ink.left(), 3);

  TBitmap moved;
  Prepare(moved, 120, 60, kWhite);
  moved.Canvas()->SetBrushStyle(bsClear);
  moved.Canvas()->SetFontColor(clLime);
  moved.Canvas()->TextOut(13, 21, "-1.5e+05");
  // Moving the text by (13, 21) must move the ink by exactly that much, and the next check
  // compares the glyph pixels themselves.
  EXPECT_EQ(InkBox(moved.Picture(), moved.Picture().rect(), kWhite), ink.translated(13, 21));
  EXPECT_EQ(moved.Picture().copy(ink.translated(13, 21)), reference.Picture().copy(ink));
}

TEST(TCanvasTest, TextOutWithASolidBrushFillsTheTextBox) {
  TBitmap bitmap;
  Prepare(bitmap, 120, 60, kWhite);
  TCanvas* canvas = bitmap.Canvas();
  canvas->SetBrushColor(clGray);
  canvas->SetFontColor(clLime);
  canvas->TextOut(5, 6, "12");
  const QFontMetrics metrics(canvas->Font());
  const QRect box(5, 6, metrics.horizontalAdvance("12"), metrics.height());
  // The gray fill makes the whole text box differ from white, so the ink box must equal the box
  // computed from the font metrics.
  EXPECT_EQ(InkBox(bitmap.Picture(), bitmap.Picture().rect(), kWhite), box);
  EXPECT_EQ(bitmap.Picture().pixel(box.topLeft()), 0xFF808080u);
}

// A 4 x 3 source whose pixel (x, y) holds 0xFF000000 | (y << 8) | x.
void PrepareNumbered(TBitmap& bitmap) {
  Prepare(bitmap, 4, 3, 0);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      bitmap.ScanLine(y)[x] = 0xFF000000u | static_cast<std::uint32_t>(y << 8 | x);
    }
  }
}

// The value PrepareNumbered stores at (x, y): (3, 2) gives 0xFF000203.
std::uint32_t Numbered(int x, int y) {
  return 0xFF000000u | static_cast<std::uint32_t>(y << 8 | x);
}

TEST(TCanvasTest, CopyRectCopiesAndStretchesToTheNearestPixel) {
  TBitmap source;
  PrepareNumbered(source);

  TBitmap same;
  Prepare(same, 5, 5, kBlue);
  // Both rectangles are 2 x 2, so nothing is stretched. The source starts one column further
  // right: (1, 1) takes source (2, 1). The blue border shows any spill.
  same.Canvas()->CopyRect(TRect{1, 1, 3, 3}, source.Canvas(), TRect{2, 1, 4, 3});
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) {
      const bool inside = x >= 1 && x < 3 && y >= 1 && y < 3;
      EXPECT_EQ(same.Picture().pixel(x, y), inside ? Numbered(x + 1, y) : kBlue) << x << "," << y;
    }
  }

  TBitmap doubled;
  Prepare(doubled, 8, 6, kBlue);
  // Twice the size each way: destination (5, 3) takes source (2, 1), unblended.
  doubled.Canvas()->CopyRect(TRect{0, 0, 8, 6}, source.Canvas(), TRect{0, 0, 4, 3});
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(doubled.Picture().pixel(x, y), Numbered(x / 2, y / 2)) << x << "," << y;
    }
  }

  TBitmap halved;
  Prepare(halved, 2, 2, kBlue);
  halved.Canvas()->CopyRect(TRect{0, 0, 2, 1}, source.Canvas(), TRect{0, 0, 4, 2});
  // Each destination pixel takes one pixel of its 2 x 2 block of the source.
  const std::uint32_t left = halved.Picture().pixel(0, 0);
  const std::uint32_t right = halved.Picture().pixel(1, 0);
  // Which pixel of the block is taken stays open; the left one must come from columns 0 and 1, the
  // right one from columns 2 and 3.
  EXPECT_TRUE(left == Numbered(0, 0) || left == Numbered(1, 0) || left == Numbered(0, 1) ||
              left == Numbered(1, 1));
  EXPECT_TRUE(right == Numbered(2, 0) || right == Numbered(3, 0) || right == Numbered(2, 1) ||
              right == Numbered(3, 1));
  // Row 1 lies below the destination rectangle, whose bottom is 1.
  EXPECT_EQ(halved.Picture().pixel(0, 1), kBlue);
}

TEST(TCanvasTest, CopyRectOfAnEmptyRectangleCopiesNothing) {
  TBitmap source;
  PrepareNumbered(source);
  // Each list has a rectangle without width, one without height and one running backwards: {3, 1,
  // 1, 3} in x, {4, 4, 1, 1} in both directions.
  const TRect sources[] = {{1, 1, 1, 3}, {1, 1, 3, 1}, {3, 1, 1, 3}};
  const TRect dests[] = {{0, 0, 0, 5}, {0, 0, 5, 0}, {4, 4, 1, 1}};
  for (const TRect& src : sources) {
    TBitmap target;
    Prepare(target, 5, 5, kBlue);
    target.Canvas()->CopyRect(TRect{0, 0, 5, 5}, source.Canvas(), src);
    EXPECT_EQ(InkBox(target.Picture(), target.Picture().rect(), kBlue), QRect());
  }
  for (const TRect& dest : dests) {
    TBitmap target;
    Prepare(target, 5, 5, kBlue);
    target.Canvas()->CopyRect(dest, source.Canvas(), TRect{0, 0, 4, 3});
    // These two corners are where the destination rectangles start, so a stray first pixel would
    // land on one of them.
    EXPECT_EQ(target.Picture().pixel(0, 0), kBlue);
    EXPECT_EQ(target.Picture().pixel(4, 4), kBlue);
  }
}

TEST(TCanvasTest, CopyRectLeavesOutTheShareOfASourceOutsideTheBitmap) {
  TBitmap source;
  PrepareNumbered(source);
  TBitmap target;
  Prepare(target, 6, 3, kBlue);
  // Source columns -2 to 3: the first two destination columns have no source and keep blue.
  target.Canvas()->CopyRect(TRect{0, 0, 6, 3}, source.Canvas(), TRect{-2, 0, 4, 3});
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 6; ++x) {
      // The part that exists keeps its place and scale instead of being stretched over the gap:
      // column 2 takes source column 0.
      EXPECT_EQ(target.Picture().pixel(x, y), x < 2 ? kBlue : Numbered(x - 2, y)) << x << "," << y;
    }
  }
  // Entirely outside: nothing.
  Prepare(target, 6, 3, kBlue);
  target.Canvas()->CopyRect(TRect{0, 0, 6, 3}, source.Canvas(), TRect{10, 0, 16, 3});
  EXPECT_EQ(InkBox(target.Picture(), target.Picture().rect(), kBlue), QRect());
}

TEST(TCanvasTest, CopyRectWithinOneBitmapReadsThePixelsAsTheyWere) {
  TBitmap bitmap;
  PrepareNumbered(bitmap);
  // Source and destination overlap, one column apart. Copying in place from left to right would
  // smear column 0 along the row; column 3 must get the old column 2.
  bitmap.Canvas()->CopyRect(TRect{1, 0, 4, 3}, bitmap.Canvas(), TRect{0, 0, 3, 3});
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(bitmap.Picture().pixel(0, y), Numbered(0, y));
    for (int x = 1; x < 4; ++x) EXPECT_EQ(bitmap.Picture().pixel(x, y), Numbered(x - 1, y));
  }
}

TEST(TCanvasTest, ButtonFaceIsTheWindowColourOfTheApplicationPalette) {
  // The mask drops the alpha byte that QColor::rgb() sets, leaving the 0xRRGGBB form that
  // ResolveColor returns.
  const TColor window = QGuiApplication::palette().window().color().rgb() & 0xFFFFFF;
  EXPECT_EQ(ResolveColor(clBtnFace), window);
  EXPECT_EQ(ResolveColor(clGray), 0x808080u);
  TBitmap bitmap;
  Prepare(bitmap, 2, 2, kWhite);
  bitmap.Canvas()->SetBrushColor(clBtnFace);
  bitmap.Canvas()->FillRect(TRect{0, 0, 2, 2});
  EXPECT_EQ(bitmap.Picture().pixel(1, 1), 0xFF000000u | window);
}

}  // namespace
