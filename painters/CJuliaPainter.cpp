#include "CJuliaPainter.h"

#include <cmath>

CJuliaPainter::CJuliaPainter() { ShareScales(); }

CJuliaPainter::CJuliaPainter(TileMemory& shared) : CMandelbrotPainter(shared) { ShareScales(); }

void CJuliaPainter::ShareScales() {
  for (int i = 0; i < kLevels; ++i) {
    juliaCanvases[i].scale = std::ldexp(1.0, i);
    juliaCanvases[i].ShareMemory(*memory);
  }
}

CJuliaPainter::~CJuliaPainter() = default;

int CJuliaPainter::ComputeLayer(int level, MapRect area, Array2D<int>& out) {
  return FetchRegion(juliaCanvases[level], area, out);
}

VirtualMegaCanvas& CJuliaPainter::LevelCanvas(int level) { return juliaCanvases[level]; }

void CJuliaPainter::SetConstant(double cx, double cy) {
  for (JuliaCanvas& canvas : juliaCanvases) {
    canvas.Clear();
    canvas.cx = cx;
    canvas.cy = cy;
  }
  ClearCache();
}
