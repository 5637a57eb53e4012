#include "painters/CMandelbrotPainter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "painters/NumberConversion.h"

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000;  // alpha of every pixel written to a layer
constexpr int kMaxCount = MandelbrotCanvas::kMaxIterations;
constexpr int kRingOffset = Palette::kRingOffset;  // ring position of count 0

// Width or height of a layer area [level px]: truncated, never negative.
int Extent(double from, double to) { return std::max(TruncToInt(to - from), 0); }

}  // namespace

CMandelbrotPainter::CMandelbrotPainter(TileMemory& shared)
    : memory(shared), canvases(CanvasPerLevel<MandelbrotCanvas>(shared)) {
  ScaleByLevel(canvases);
  ClearCache();
}

CMandelbrotPainter::~CMandelbrotPainter() = default;

int CMandelbrotPainter::MaxLevel() { return 20; }

int CMandelbrotPainter::ComputeLayer(int level, MapRect area, Array2D<int>& out, int budget) {
  return FetchRegion(canvases[level], area, out, budget);
}

int CMandelbrotPainter::FetchRegion(VirtualMegaCanvas& canvas, MapRect area, Array2D<int>& out,
                                    int budget) {
  const int w = Extent(area.left, area.right);
  const int h = Extent(area.top, area.bottom);
  out.SetSize(w, h);
  const int left = TruncToInt(area.left);
  const int top = TruncToInt(area.top);
  // Cells whose level pixel lies beyond the int range get no count from the store; give them
  // count 0 rather than leaving whatever the grid held.
  constexpr double kEnd = 2147483648.0;  // one past the last int
  if (area.left < -kEnd || area.top < -kEnd || static_cast<double>(left) + w > kEnd ||
      static_cast<double>(top) + h > kEnd) {
    out.Fill(0);
  }
  return canvas.GetRegion(out, left, top, budget);
}

VirtualMegaCanvas& CMandelbrotPainter::LevelCanvas(int level) { return canvases[level]; }

void CMandelbrotPainter::DropPending() {
  pending.level = -1;
  pending.area = MapRect{0.0, 0.0, 0.0, 0.0};
  pending.picture.SetSizeUnwritten(0, 0);
  pending.bandsDone = 0;
}

void CMandelbrotPainter::ClearCache() {
  DropPending();
  CLayerCashedPainter::ClearCache();
}

int CMandelbrotPainter::RenderLayer(int level, MapRect area, TBitmap* target) {
  return RenderLayerWithin(level, area, target, kAnyPixels);
}

int CMandelbrotPainter::RenderLayerWithin(int level, MapRect area, TBitmap* target,
                                          std::int64_t pixelBudget) {
  constexpr int kBand = VirtualMegaCanvas::kTileSize;  // [level px] rows of one band
  const int w = Extent(area.left, area.right);
  const int h = Extent(area.top, area.bottom);
  if (pending.level != level || pending.area != area) {
    // Left unwritten: every row is coloured before the picture is handed over, and pages are
    // touched band by band rather than all at once.
    DropPending();
    pending.picture.SetSizeUnwritten(w, h);  // may throw: nothing is pending then
    pending.level = level;
    pending.area = area;
  }

  // Ring position of every possible count byte, so that each pixel costs two table reads.
  int ringIndex[256];
  for (int n = 0; n < 256; ++n) ringIndex[n] = n <= kMaxCount ? RingIndex(n) : kRingOffset;

  // The bands share the budget: the same tiles are computed, in the same order, as by one
  // request for the whole area. The budget left travels with each band's request, so nothing
  // of the canvas is changed when a band throws.
  const VirtualMegaCanvas& canvas = LevelCanvas(level);
  int budgetLeft = canvas.TileBudget();
  std::int64_t coloured = 0;  // [level px] by this call
  while (pending.bandsDone * kBand < h) {
    if (coloured >= pixelBudget) return kBudgetSpent;
    const int y0 = pending.bandsDone * kBand;
    const int rows = std::min(kBand, h - y0);
    const MapRect band{area.left, area.top + y0, area.right, area.top + y0 + rows};
    const int status = ComputeLayer(level, band, layerValues, budgetLeft);
    if (status != kComplete) return status;
    budgetLeft -= canvas.TilesMade();
    for (int r = 0; r < rows; ++r) {
      std::uint32_t* line = pending.picture.ScanLine(y0 + r);
      const int* counts = layerValues.rows[r];
      for (int c = 0; c < w; ++c) {
        const int colour = palette.RingColor(ringIndex[counts[c] & 0xFF]);
        line[c] = kOpaque | static_cast<std::uint32_t>(colour);
      }
    }
    ++pending.bandsDone;
    coloured += std::int64_t{w} * rows;
  }

  target->Adopt(pending.picture);
  target->SetPixelFormat(pf32bit);
  DropPending();
  return kComplete;
}

void CMandelbrotPainter::SetGamma(double gamma) {
  palette.SetGamma(gamma);
  ClearCache();
}

void CMandelbrotPainter::SetHue(int newHue) {
  palette.SetHue(newHue);
  ClearCache();
}
