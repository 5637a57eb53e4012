#pragma once

#include <cstdint>
#include <limits>

#include "gfx/TBitmap.h"
#include "painters/CMapPainter.h"

// A painter that paints from one cached layer: a bitmap holding level pixels of one
// magnification level (level L has 2^L level pixels per plane unit), one bitmap pixel per level
// pixel. Paint picks the level from the request's scale, renders a new layer through the
// derived class's RenderLayer when the cached one does not cover the request, and stretches
// the requested part onto the canvas. Draw only stretches the cached layer and never renders.
class CLayerCashedPainter : public CMapPainter {
 public:
  static constexpr int kSnap = 256;  // [level px] layers start and end on multiples of this
  // [level px] the most one Prepare colours of a layer whose tiles are stored: a layer of a
  // large picture made anew from stored tiles (a pan or zoom back to a seen view, a palette
  // step) is spread over several of a tick's paints. At least the largest layer of the designed
  // client area.
  static constexpr std::int64_t kPreparePixels = std::int64_t{1} << 20;
  static constexpr std::int64_t kAnyPixels = std::numeric_limits<std::int64_t>::max();  // no bound

  CLayerCashedPainter();
  ~CLayerCashedPainter() override;

  void Draw(MapRect plane, TCanvas* canvas, TRect dest) override;
  // kComplete when dest shows the picture or the request is empty, otherwise RenderLayer's
  // status.
  int Paint(MapRect plane, TCanvas* canvas, TRect dest) override;
  // True: Prepare renders the layer, and Draw of the same request then copies it as Paint does.
  bool CanPrepare() const override;
  // Paint without the copy onto the canvas: the cached layer is made to cover the request,
  // colouring at most kPreparePixels of it (then kBudgetSpent: the next call goes on).
  int Prepare(MapRect plane, TRect dest) override;

  // Forgets the cached layer.
  virtual void ClearCache();
  // The highest level Paint may choose; 6 here.
  virtual int MaxLevel();
  // Renders the level pixels of area [level px, multiples of kSnap] of the given level into
  // target, sizing it to the area. On a non-zero result target must be left untouched. Draws
  // nothing here and returns 0.
  virtual int RenderLayer(int level, MapRect area, TBitmap* target);
  // RenderLayer that may stop once it has coloured pixelBudget level pixels in this call, with
  // kBudgetSpent, and go on from there in the next call for the same layer. Here RenderLayer.
  virtual int RenderLayerWithin(int level, MapRect area, TBitmap* target, std::int64_t pixelBudget);

  // The level Paint picks for a request of p destination pixels per plane unit across, with the
  // request scaled to level pixels of that level; p ends as destination pixels per level pixel.
  // Calls MaxLevel() once per doubling test, only while p >= 2.
  int ChooseLevel(double& p, MapRect& area);
  // The layer Paint renders for a request's area [level px]: snapped outward to kSnap.
  static MapRect SnappedLayer(const MapRect& area);
  // The part of a layer [bitmap px] that shows area [level px]: each edge rounded on its own to
  // the nearest integer, ties to even.
  static TRect SourceRect(const MapRect& area, const MapRect& layer);

  // The cached layer: its bitmap, area [level px] and level; an empty bitmap, (0, 0, 0, 0) and
  // -1 when there is none.
  const TBitmap* LayerBitmap() const { return layerBitmap; }
  MapRect LayerRect() const { return layerRect; }
  int LayerLevel() const { return layerLevel; }

 private:
  TBitmap* layerBitmap;  // owned; bitmap pixel (i, j) is level pixel (left + i, top + j)
  MapRect layerRect;
  int layerLevel;

  // Paint's work up to the copy: the status, and the request's area [level px] of the layer.
  int CoverRequest(MapRect plane, TRect dest, std::int64_t pixelBudget, MapRect& area);
};
