/*
 * Checks how a bitmap's picture follows its width and height, how rows written through ScanLine
 * read back as pixels, and that its canvas stays one object. Each test builds its own bitmap and
 * sets width and height separately. No picture exists until both are nonzero.
 */
#include <gtest/gtest.h>

#include "gfx/TBitmap.h"
#include "gfx/TCanvas.h"

namespace {

TEST(TBitmapTest, WidthThenHeightMakeThePictureAndZeroMakesItNull) {
  TBitmap bitmap;
  EXPECT_TRUE(bitmap.Picture().isNull());
  bitmap.SetWidth(7);
  EXPECT_EQ(bitmap.Width(), 7);
  EXPECT_EQ(bitmap.Height(), 0);
  EXPECT_TRUE(bitmap.Picture().isNull());
  bitmap.SetHeight(5);
  bitmap.SetPixelFormat(pf32bit);
  ASSERT_FALSE(bitmap.Picture().isNull());
  EXPECT_EQ(bitmap.Picture().size(), QSize(7, 5));
  EXPECT_EQ(bitmap.Picture().format(), QImage::Format_RGB32);

  // One zero side is enough to drop the picture.
  bitmap.SetWidth(0);
  EXPECT_TRUE(bitmap.Picture().isNull());
  bitmap.SetHeight(0);
  EXPECT_EQ(bitmap.Width(), 0);
  EXPECT_EQ(bitmap.Height(), 0);
}

TEST(TBitmapTest, ScanLineWritesThePictureRowsAndResizeKeepsTheOverlap) {
  TBitmap bitmap;
  bitmap.SetWidth(4);
  bitmap.SetHeight(3);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      // Each pixel encodes row * 16 + column, so row 2, column 3 reads 0x23.
      bitmap.ScanLine(r)[c] = 0xFF000000u | static_cast<std::uint32_t>(r * 16 + c);
    }
  }
  EXPECT_EQ(bitmap.Picture().pixel(3, 2), 0xFF000023u);
  EXPECT_EQ(bitmap.Picture().pixel(0, 1), 0xFF000010u);

  bitmap.SetWidth(6);
  EXPECT_EQ(bitmap.Picture().pixel(3, 2), 0xFF000023u);
  EXPECT_EQ(bitmap.Picture().pixel(5, 2), 0xFFFFFFFFu);  // new pixels are white
  bitmap.SetHeight(2);
  EXPECT_EQ(bitmap.Picture().size(), QSize(6, 2));
  EXPECT_EQ(bitmap.Picture().pixel(1, 1), 0xFF000011u);
}

TEST(TBitmapTest, CanvasIsBoundToTheBitmapForItsLife) {
  TBitmap bitmap;
  TCanvas* canvas = bitmap.Canvas();
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->Target(), &bitmap);
  // Resizing comes after the pointer was taken, so a canvas rebuilt with the picture would fail
  // below.
  bitmap.SetWidth(10);
  bitmap.SetHeight(10);
  EXPECT_EQ(bitmap.Canvas(), canvas);
}

}  // namespace
