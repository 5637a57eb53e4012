/*
 * Paints a plane rectangle by rendering a layer, snapped outward and at a power-of-two scale, into
 * one bitmap and stretching the matching part onto the destination. CoverRequest picks the scale
 * and renders only when the cached layer does not cover the request. Paint copies after it,
 * Prepare runs it with a pixel budget and copies nothing, and Draw copies from the cached layer
 * without rendering.
 */
#include "painters/CLayerCashedPainter.h"

#include <cmath>

#include "painters/NumberConversion.h"

namespace {

double SnapDown(double v) {
  return std::floor(v / CLayerCashedPainter::kSnap) * CLayerCashedPainter::kSnap;
}

double SnapUp(double v) {
  return std::ceil(v / CLayerCashedPainter::kSnap) * CLayerCashedPainter::kSnap;
}

}  // namespace

MapRect CLayerCashedPainter::SnappedLayer(const MapRect& area) {
  return MapRect{SnapDown(area.left), SnapDown(area.top), SnapUp(area.right), SnapUp(area.bottom)};
}

TRect CLayerCashedPainter::SourceRect(const MapRect& area, const MapRect& layer) {
  // Bitmap pixel (0, 0) is the layer's top-left corner, so the area is taken relative to it: left
  // 70.4 in a layer starting at 64 gives column 6.
  return TRect{TruncToInt(std::nearbyint(area.left - layer.left)),
               TruncToInt(std::nearbyint(area.top - layer.top)),
               TruncToInt(std::nearbyint(area.right - layer.left)),
               TruncToInt(std::nearbyint(area.bottom - layer.top))};
}

CLayerCashedPainter::CLayerCashedPainter()
    : layerBitmap(nullptr), layerRect{0.0, 0.0, 0.0, 0.0}, layerLevel(-1) {
  layerBitmap = new TBitmap();
  ClearCache();
}

CLayerCashedPainter::~CLayerCashedPainter() { delete layerBitmap; }

void CLayerCashedPainter::ClearCache() {
  // ChooseLevel counts up from 0, so -1 makes the next request miss.
  layerLevel = -1;
  layerRect = MapRect{0.0, 0.0, 0.0, 0.0};
  layerBitmap->SetWidth(0);
  layerBitmap->SetHeight(0);
}

int CLayerCashedPainter::MaxLevel() { return 6; }

int CLayerCashedPainter::RenderLayer(int /*level*/, MapRect /*area*/, TBitmap* /*target*/) {
  return kComplete;
}

int CLayerCashedPainter::RenderLayerWithin(int level, MapRect area, TBitmap* target,
                                           std::int64_t /*pixelBudget*/) {
  return RenderLayer(level, area, target);
}

// Halves p, the destination pixels per plane unit, until it is below 2, doubling the area each
// time. A plane 20 wide shown 100 wide has p = 5, then 2.5, then 1.25: level 2, with an area 80
// wide. At MaxLevel p may stay at 2 or more, and the copy stretches further.
int CLayerCashedPainter::ChooseLevel(double& p, MapRect& area) {
  int level = 0;
  while (p >= 2 && level < MaxLevel()) {
    p /= 2;
    area.left *= 2;
    area.top *= 2;
    area.right *= 2;
    area.bottom *= 2;
    ++level;
  }
  return level;
}

int CLayerCashedPainter::CoverRequest(MapRect plane, TRect dest, std::int64_t pixelBudget,
                                      MapRect& area) {
  double p = (static_cast<double>(dest.Right) - dest.Left) / (plane.right - plane.left);
  area = plane;  // becomes [level px]
  const int level = ChooseLevel(p, area);

  const bool hit = level == layerLevel && area.left >= layerRect.left &&
                   area.top >= layerRect.top && area.right <= layerRect.right &&
                   area.bottom <= layerRect.bottom;
  if (!hit) {
    const MapRect snapped = SnappedLayer(area);
    const int status = pixelBudget == kAnyPixels
                           ? RenderLayer(level, snapped, layerBitmap)
                           : RenderLayerWithin(level, snapped, layerBitmap, pixelBudget);
    if (status != kComplete) return status;
    layerLevel = level;
    // Recording the snapped rectangle rather than the requested one lets later requests hit while
    // they stay within its margin.
    layerRect = snapped;
  }
  return kComplete;
}

int CLayerCashedPainter::Paint(MapRect plane, TCanvas* canvas, TRect dest) {
  if (IsEmptyRequest(plane, dest)) return kComplete;
  MapRect area;
  const int status = CoverRequest(plane, dest, kAnyPixels, area);
  if (status != kComplete) return status;
  canvas->CopyRect(dest, layerBitmap->Canvas(), SourceRect(area, layerRect));
  return kComplete;
}

bool CLayerCashedPainter::CanPrepare() const { return true; }

int CLayerCashedPainter::Prepare(MapRect plane, TRect dest) {
  if (IsEmptyRequest(plane, dest)) return kComplete;
  MapRect area;
  return CoverRequest(plane, dest, kPreparePixels, area);
}

void CLayerCashedPainter::Draw(MapRect plane, TCanvas* canvas, TRect dest) {
  if (layerBitmap->Width() == 0) return;
  if (IsEmptyRequest(plane, dest)) return;
  // Scales by the cached layer's own level, not the one this zoom would choose, so the layer still
  // lines up after a zoom.
  for (int i = 0; i < layerLevel; ++i) {
    plane.left *= 2;
    plane.top *= 2;
    plane.right *= 2;
    plane.bottom *= 2;
  }
  canvas->CopyRect(dest, layerBitmap->Canvas(), SourceRect(plane, layerRect));
}
