#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

#include "canvas/Array2D.h"
#include "canvas/MandelbrotCanvas.h"
#include "canvas/TileMemory.h"
#include "gfx/TBitmap.h"
#include "painters/CLayerCashedPainter.h"
#include "painters/Palette.h"

// Paints the Mandelbrot set from 21 tile stores, one per magnification level 0 to 20 (canvas i
// holds level pixels of scale 2^i), colouring the iteration counts through its palette. Tiles
// stay until the memory bound its canvases share releases the least recently used; palette
// changes only empty the layer cache.
class CMandelbrotPainter : public CLayerCashedPainter {
 public:
  static constexpr int kLevels = 21;

  // The canvases share the given bound, which must outlive the painter.
  explicit CMandelbrotPainter(TileMemory& bound);
  ~CMandelbrotPainter() override;

  // The bound the painter's canvases share.
  TileMemory& Memory() const { return memory; }

  int MaxLevel() override;  // 20
  // Renders the layer one band of 64 level px (a row of tiles) at a time, all bands of one call
  // sharing the level's tile budget. A band is coloured when its tiles are complete and kept
  // until the layer is: the next call for the same layer goes on with the next band, so a call
  // that cannot finish costs no more than its new tiles, and the call that finishes colours only
  // its own bands.
  int RenderLayer(int level, MapRect area, TBitmap* target) override;
  // RenderLayer that also stops, with kBudgetSpent, once a call has coloured pixelBudget pixels
  // (at least one band) and bands remain: a layer whose tiles are stored is coloured over
  // several calls.
  int RenderLayerWithin(int level, MapRect area, TBitmap* target,
                        std::int64_t pixelBudget) override;
  // Also drops the layer being rendered: its colours or counts are no longer the painter's.
  void ClearCache() override;
  // Fills out with the counts of area [level px of level], computing at most budget missing
  // tiles, and returns kComplete, or kBudgetSpent when the budget ran out first (out is then
  // partly written).
  virtual int ComputeLayer(int level, MapRect area, Array2D<int>& out, int budget);

  // The palette's ramp, Palette::Ramp.
  static int Ramp(int a) { return Palette::Ramp(a); }
  // Refills the palette's gamma table for a positive gamma and empties the layer cache.
  void SetGamma(double gamma);
  // Takes a new hue percentage (not negative) and empties the layer cache.
  void SetHue(int newHue);
  // The colour word of an iteration count.
  int ColorOfCount(int count) const { return palette.ColorOfCount(count); }
  // The ring position of an iteration count under the current gamma and hue.
  int RingIndex(int count) const { return palette.RingIndex(count); }
  const Palette& CurrentPalette() const { return palette; }
  // Canvas i at scale 2^i.
  const std::array<MandelbrotCanvas, kLevels>& Canvases() const { return canvases; }
  // The counts of the band rendered last, kept for the next band and the next layer.
  const Array2D<int>& LayerValues() const { return layerValues; }

 protected:
  TileMemory& memory;  // the bound the canvases share

  // One canvas per level, all under the given bound.
  template <typename Canvas>
  static std::array<Canvas, kLevels> CanvasPerLevel(TileMemory& bound) {
    return CanvasPerLevel<Canvas>(bound, std::make_index_sequence<kLevels>());
  }
  // Gives canvas i of a set its level's scale, 2^i.
  template <typename Canvas>
  static void ScaleByLevel(std::array<Canvas, kLevels>& levels) {
    for (int i = 0; i < kLevels; ++i) levels[i].scale = std::ldexp(1.0, i);
  }

  // Fills out with the values of area [level px] from one tile store, computing at most budget
  // missing tiles; GetRegion's status.
  static int FetchRegion(VirtualMegaCanvas& canvas, MapRect area, Array2D<int>& out, int budget);
  // The tile store ComputeLayer reads for a level.
  virtual VirtualMegaCanvas& LevelCanvas(int level);

 private:
  template <typename Canvas, std::size_t... Level>
  static std::array<Canvas, kLevels> CanvasPerLevel(TileMemory& bound,
                                                    std::index_sequence<Level...>) {
    return {{((void)Level, Canvas(bound))...}};
  }

  // The layer RenderLayer is working on: its level, area [level px], the picture its complete
  // bands are coloured into (rows below bandsDone x 64 not yet written) and the bands done.
  struct PendingLayer {
    int level = -1;
    MapRect area{0.0, 0.0, 0.0, 0.0};
    TBitmap picture;
    int bandsDone = 0;
  };
  PendingLayer pending;
  // Forgets the layer being rendered and frees its picture.
  void DropPending();
  Array2D<int> layerValues;  // counts of the layer being rendered, reused from layer to layer
  std::array<MandelbrotCanvas, kLevels> canvases;  // canvas i at scale 2^i
  Palette palette;
};
