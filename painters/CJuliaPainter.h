#pragma once

#include "canvas/JuliaCanvas.h"
#include "painters/CMandelbrotPainter.h"

// Paints the Julia set of one constant, taking its counts from 21 Julia tile stores (one per
// level) instead of the inherited Mandelbrot ones, which it never fills. A new constant
// discards every Julia tile and the cached layer.
class CJuliaPainter : public CMandelbrotPainter {
 public:
  // All 42 canvases share the given bound, which must outlive the painter.
  explicit CJuliaPainter(TileMemory& bound);
  ~CJuliaPainter() override;

  int ComputeLayer(int level, MapRect area, Array2D<int>& out, int budget) override;

  // Makes cx + i cy the constant of every Julia canvas, emptying them, and empties the cache.
  void SetConstant(double cx, double cy);
  // The Julia constant, ConstantX() + i ConstantY().
  double ConstantX() const { return juliaCanvases[0].cx; }
  double ConstantY() const { return juliaCanvases[0].cy; }
  // Julia canvas i at scale 2^i.
  const std::array<JuliaCanvas, kLevels>& JuliaCanvases() const { return juliaCanvases; }

 protected:
  VirtualMegaCanvas& LevelCanvas(int level) override;

 private:
  std::array<JuliaCanvas, kLevels> juliaCanvases;  // canvas i at scale 2^i; one constant for all
};
