#include "MandelbrotCanvas.h"

MandelbrotCanvas::MandelbrotCanvas() { tileBudget = kDefaultBudget; }

int MandelbrotCanvas::FillTile(Image& tile, int x, int y) {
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
    if (m > 4.0) return i;
  }
  return kMaxIterations;
}
