#include "canvas/JuliaCanvas.h"

#include <cmath>
#include <typeinfo>

#include "canvas/EscapeKernels.h"

bool JuliaCanvas::FillTileFast(Image& tile, int x, int y) {
  // As on the Mandelbrot canvas: a derived class may count differently.
  if (typeid(*this) != typeid(JuliaCanvas)) return false;
  if (tile.width > kTileSize || tile.height > kTileSize || !std::isfinite(cy)) return false;
  double xs[kTileSize];  // [plane units]
  double ys[kTileSize];
  PlaneCoordinates(tile, x, y, xs, ys);
  escape::JuliaGrid(xs, tile.width, ys, tile.height, cx, cy, tile.data);
  return true;
}

int JuliaCanvas::Evaluate(double x, double y) {
  constexpr double kNearOrigin = 0.01;  // squared radius 0.1
  double magnitudes[256];               // room to spare; the first 50 are used
  double zr = x;
  double zi = y;
  for (int i = 0; i < kMaxIterations; ++i) {
    const double re = zr * zr - zi * zi + cx;
    const double im = zr * zi + zi * zr + cy;
    zr = re;
    zi = im;
    const double m = zr * zr + zi * zi;
    magnitudes[i] = m;
    if (m > 4.0) return i;
  }
  // Reached only without an escape, so all 50 entries are written.
  for (int j = 0; j < kMaxIterations; ++j) {
    if (magnitudes[j] < kNearOrigin) return j;
  }
  return kMaxIterations;
}
