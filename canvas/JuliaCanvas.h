#pragma once

#include "canvas/MandelbrotCanvas.h"

// Tile store of Julia-set counts for the constant cx + i cy: orbits start at the point and add
// the constant. Escaping orbits are counted as on the Mandelbrot canvas; bounded ones are graded
// by the index of their first iterate within 0.1 of the origin.
class JuliaCanvas : public MandelbrotCanvas {
 public:
  double cx = 0.0;  // real part of the constant
  double cy = 0.0;  // imaginary part of the constant

  // Under the given bound, which must outlive the canvas.
  explicit JuliaCanvas(TileMemory& bound) : MandelbrotCanvas(bound) {}

  int Evaluate(double x, double y) override;

 protected:
  // The kernel takes only a finite constant; an infinite or NaN one goes through Evaluate.
  bool FillTileFast(Image& tile, int x, int y) override;
};
