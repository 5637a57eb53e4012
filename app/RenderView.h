#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "gfx/TRect.h"
#include "painters/CMandelbrotPainter.h"
#include "painters/MapRect.h"
#include "ui/ScanForm.h"

// A picture to render from the command line: what a set window of this client size shows once
// complete at device pixel ratio 1, for this view and these colours.
struct RenderRequest {
  // By default the windows' start view at their designed size.
  int width = TScanForm::kClientWidth;  // [client px]
  int height = TScanForm::kClientHeight;
  double scale =  // [client px / plane unit]
      std::exp2(TScanForm::kStartZoomLevel / static_cast<double>(TScanForm::stepsPerDoubling));
  int offsetX = TScanForm::kStartOffsetX;  // [scaled px] client top-left corner, as the windows
  int offsetY = TScanForm::kStartOffsetY;  // keep it
  bool julia = false;
  double cx = 0.0;  // the Julia constant
  double cy = 0.0;
  int gammaPosition = 10;  // the colour window's gamma slider: gamma = position / 10
  int hue = 90;            // [%]
};

// A painter of the request's set with the request's colours (and constant), under the bound.
std::unique_ptr<CMandelbrotPainter> MakeRenderPainter(const RenderRequest& request,
                                                      TileMemory& bound);

// Where each picture pixel comes from when a window paints the whole view: the level the
// painter chooses, its layer snapped to 256 level px, and the nearest-pixel stretch of the
// layer's part onto the picture, reckoned as the raster engine's scaled copy does it (16.16
// fixed point stepping from the first drawn row and column). Rows and columns are independent,
// so any band of rows is exactly that band of the whole picture.
class RenderGeometry {
 public:
  // The same clamping, level choice and snapping as a window's full paint (chooser only picks
  // the level).
  RenderGeometry(const RenderRequest& request, CLayerCashedPainter& chooser);

  int Level() const { return level; }
  const MapRect& Layer() const { return layer; }  // [level px]
  // The picture's part the painter draws [client px]; outside it the window keeps its colour.
  const TRect& Drawn() const { return drawn; }
  // The layer row [layer px from its top] shown by picture row y, or -1 where none is drawn.
  int SourceRow(int y) const;
  // The layer column shown by picture column x, or -1 where none is drawn.
  int SourceColumn(int x) const;

 private:
  int level = 0;
  MapRect layer{0.0, 0.0, 0.0, 0.0};
  TRect drawn{0, 0, 0, 0};  // empty when nothing is drawn
  std::uint64_t baseX = 0;  // [1/65536 layer px] first drawn column's source
  std::uint64_t baseY = 0;
  std::uint64_t stepX = 0;  // [1/65536 layer px] per picture pixel
  std::uint64_t stepY = 0;
};

// Bands of picture rows that each need one row of tiles of the layer (or none), in order; a
// band has at most kMaxBandRows rows. Element i is the first row of band i; the last element is
// the picture's height.
std::vector<int> RenderBands(const RenderGeometry& geometry, int height);
constexpr int kMaxBandRows = 128;

// Renders picture rows [y0, y1) into out (row-major, width words per row, 0x00RRGGBB) with the
// painter's own tile store; painters of one request give the same pixels.
void RenderRows(const RenderGeometry& geometry, CMandelbrotPainter& painter, int width, int y0,
                int y1, std::vector<std::uint32_t>& out);
