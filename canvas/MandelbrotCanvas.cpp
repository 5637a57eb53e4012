/*
 * Computes a tile's iteration counts through the vector kernel when the object is exactly this
 * class and the tile fits the coordinate buffers, otherwise cell by cell through Evaluate. Both
 * paths derive plane points from level pixels by the same division.
 */
#include "canvas/MandelbrotCanvas.h"

#include <typeinfo>

#include "canvas/EscapeKernels.h"

MandelbrotCanvas::MandelbrotCanvas(TileMemory& bound) : VirtualMegaCanvas(bound) {}

int MandelbrotCanvas::FillTile(Image& tile, int x, int y) {
  if (FillTileFast(tile, x, y)) return 0;
  for (int r = 0; r < tile.height; ++r) {
    int* row = tile.rows[r];
    const double py = static_cast<double>(y + r) / scale;
    for (int c = 0; c < tile.width; ++c) {
      row[c] = Evaluate(static_cast<double>(x + c) / scale, py);
    }
  }
  return 0;
}

bool MandelbrotCanvas::FillTileFast(Image& tile, int x, int y) {
  // A class derived from this one may count differently: only this class's own Evaluate is what
  // the kernel computes.
  if (typeid(*this) != typeid(MandelbrotCanvas)) return false;
  // The buffers below hold kTileSize entries a side; a larger tile would overrun them.
  if (tile.width > kTileSize || tile.height > kTileSize) return false;
  double xs[kTileSize];  // [plane units]
  double ys[kTileSize];
  PlaneCoordinates(tile, x, y, xs, ys);
  escape::MandelbrotGrid(xs, tile.width, ys, tile.height, tile.data);
  return true;
}

void MandelbrotCanvas::PlaneCoordinates(const Image& tile, int x, int y, double* xs,
                                        double* ys) const {
  // With scale 4 and x = -64, column 2 is -62 / 4 = -15.5.
  for (int c = 0; c < tile.width; ++c) xs[c] = static_cast<double>(x + c) / scale;
  for (int r = 0; r < tile.height; ++r) ys[r] = static_cast<double>(y + r) / scale;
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
    // Strictly above 4: x = 3, y = 0 gives m = 9 and returns 0, while x = -2 stays at m = 4 and
    // returns 50, as does NaN.
    if (m > 4.0) return i;
  }
  return kMaxIterations;
}
