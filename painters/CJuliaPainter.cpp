/*
 * Supplies iteration counts from per-level Julia canvases through the hooks of the inherited
 * painter.
 */
#include "painters/CJuliaPainter.h"

#include <cmath>

CJuliaPainter::CJuliaPainter(TileMemory& shared)
    : CMandelbrotPainter(shared), juliaCanvases(CanvasPerLevel<JuliaCanvas>(shared)) {
  ScaleByLevel(juliaCanvases);
}

CJuliaPainter::~CJuliaPainter() = default;

int CJuliaPainter::ComputeLayer(int level, MapRect area, Array2D<int>& out, int budget) {
  return FetchRegion(juliaCanvases[level], area, out, budget);
}

VirtualMegaCanvas& CJuliaPainter::LevelCanvas(int level) { return juliaCanvases[level]; }

void CJuliaPainter::SetConstant(double cx, double cy) {
  for (JuliaCanvas& canvas : juliaCanvases) {
    canvas.Clear();
    canvas.cx = cx;
    canvas.cy = cy;
  }
  // A cache hit compares only level and rectangle, so the old constant's layer would still match.
  ClearCache();
}
