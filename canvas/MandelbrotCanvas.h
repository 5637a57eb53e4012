#pragma once

#include "canvas/VirtualMegaCanvas.h"

// Tile store of Mandelbrot iteration counts (0 to 50) at one magnification: level pixel
// (px, py) stands for the plane point (px / scale, py / scale). The painter sets scale to 2^level
// right after construction.
class MandelbrotCanvas : public VirtualMegaCanvas {
 public:
  static constexpr int kMaxIterations = 50;

  double scale = 1.0;  // [level px / plane unit]

  // Under the given bound, which must outlive the canvas.
  explicit MandelbrotCanvas(TileMemory& bound);

  // Evaluates every cell through the virtual Evaluate, row by row; always returns 0.
  int FillTile(Image& tile, int x, int y) override;

  // Iteration count of the plane point (x, y), x the real part: the index i of the first
  // iterate of z -> z^2 + c (z0 = 0, c = x + iy) whose squared magnitude exceeds 4, or 50.
  virtual int Evaluate(double x, double y);

 protected:
  // Fills the tile at level px (x, y) through the vector kernels where they give exactly this
  // class's counts, and says whether it did; FillTile otherwise evaluates cell by cell.
  virtual bool FillTileFast(Image& tile, int x, int y);
  // The plane coordinates of a tile's columns and rows, for a tile no larger than kTileSize.
  void PlaneCoordinates(const Image& tile, int x, int y, double* xs, double* ys) const;
};
