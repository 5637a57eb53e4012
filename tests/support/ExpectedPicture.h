#pragma once

#include <QImage>
#include <cstdint>

#include "canvas/MandelbrotCanvas.h"
#include "gfx/TBitmap.h"
#include "painters/CMandelbrotPainter.h"
#include "painters/Palette.h"

// The picture a set window should show for a view given in device pixels, from the program's
// own canvases and palette, for the tests to compare the windows' pictures with.
//   counts: the counts of a Mandelbrot canvas of that scale [device px / plane unit] (one
//     magnification level), device pixel (x, y) showing level pixel (left + x, top + y), each
//     coloured through the palette;
//   otherwise: a full paint of a fresh Mandelbrot painter for the plane rectangle of that view
//     onto a width x height picture (for scales between two levels, whose picture is stretched).
inline QImage ExpectedPicture(bool counts, double scale, int left, int top, int width, int height,
                              const Palette& palette) {
  TBitmap picture;
  picture.SetWidth(width);
  picture.SetHeight(height);
  TileMemory memory;
  if (counts) {
    MandelbrotCanvas canvas(memory);
    canvas.scale = scale;
    Image values(width, height);
    while (canvas.GetRegion(values, left, top) == kBudgetSpent) {
    }
    for (int y = 0; y < height; ++y) {
      std::uint32_t* row = picture.ScanLine(y);
      for (int x = 0; x < width; ++x) {
        row[x] = 0xFF000000u | static_cast<std::uint32_t>(palette.ColorOfCount(values.rows[y][x]));
      }
    }
  } else {
    CMandelbrotPainter painter(memory);
    const double r = 1.0 / scale;
    const MapRect world{left * r, top * r, (left + width) * r, (top + height) * r};
    while (painter.Paint(world, picture.Canvas(), TRect{0, 0, width, height}) != kComplete) {
    }
  }
  return picture.Picture().copy();
}
