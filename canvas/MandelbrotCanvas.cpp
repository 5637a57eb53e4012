/*
 * Fills tiles with iteration counts, turning level pixels into plane points by dividing by scale.
 * Tiles of the two known classes go to the vector kernels as whole grids; the rest call the
 * virtual Evaluate cell by cell.
 */
#include "MandelbrotCanvas.h"

#include <cmath>
#include <typeinfo>

#include "EscapeKernels.h"
#include "JuliaCanvas.h"

MandelbrotCanvas::MandelbrotCanvas(TileMemory& bound) : VirtualMegaCanvas(bound) {}

int MandelbrotCanvas::FillTile(Image& tile, int x, int y) {
  // The vector kernels reproduce exactly the two Evaluate versions of this file and of
  // JuliaCanvas; a further derived class may count differently and goes through its own.
  const std::type_info& type = typeid(*this);
  const bool mandelbrot = type == typeid(MandelbrotCanvas);
  const bool julia = type == typeid(JuliaCanvas);
  // The size test keeps the writes below inside the two stack arrays.
  if ((mandelbrot || julia) && tile.width <= kTileSize && tile.height <= kTileSize) {
    double xs[kTileSize];  // [plane units]
    double ys[kTileSize];
    // With scale 4 and x = 64, column 2 stands for 66 / 4 = 16.5.
    for (int c = 0; c < tile.width; ++c) xs[c] = static_cast<double>(x + c) / scale;
    for (int r = 0; r < tile.height; ++r) ys[r] = static_cast<double>(y + r) / scale;
    if (mandelbrot) {
      escape::MandelbrotGrid(xs, tile.width, ys, tile.height, tile.data);
      return 0;
    }
    const auto& self = static_cast<const JuliaCanvas&>(*this);
    // An infinite or NaN cy skips the kernel and falls through to the scalar loop.
    if (std::isfinite(self.cy)) {
      escape::JuliaGrid(xs, tile.width, ys, tile.height, self.cx, self.cy, tile.data);
      return 0;
    }
  }
  for (int r = 0; r < tile.height; ++r) {
    int* row = tile.rows[r];
    const double py = static_cast<double>(y + r) / scale;
    for (int c = 0; c < tile.width; ++c) {
      row[c] = Evaluate(static_cast<double>(x + c) / scale, py);
    }
  }
  return 0;
}

int MandelbrotCanvas::Evaluate(double x, double y) {
  double zr = 0.0;
  double zi = 0.0;
  for (int i = 0; i < kMaxIterations; ++i) {
    const double re = zr * zr - zi * zi + x;
    const double im = zr * zi + zi * zr + y;
    zr = re;
    zi = im;
    const double m = zr * zr + zi * zi;
    // Strictly greater: for c = 2 the first iterate has m = 4 and goes on, the second is 6 with m
    // = 36, so the count is 1.
    if (m > 4.0) return i;
  }
  return kMaxIterations;
}
