#include "app/RenderView.h"

#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <limits>

#include "gfx/TColor.h"
#include "painters/CJuliaPainter.h"
#include "painters/NumberConversion.h"

namespace {

constexpr int kTileRows = TileMemory::kTileSize;  // [level px] of one row of tiles

// First source position and step [1/65536 source px] of a nearest-pixel stretch of source
// [from, from + sourceExtent) onto target [first, first + targetExtent), starting at target
// pixel first.
// Reckoned in 64 bits: the same as the engine's 32 wherever its positions fit (pictures up to
// 32767 pixels a side, the most it copies this way), and without wrapping beyond.
void Stretch(int from, int sourceExtent, int targetExtent, std::uint64_t& base,
             std::uint64_t& step) {
  const double ratio = sourceExtent / static_cast<double>(targetExtent);
  step = static_cast<std::uint64_t>(static_cast<int>(0x00010000 * ratio));
  const int start = static_cast<int>(std::ceil((0 + 0.5) * ratio * 65536)) - 1;
  base = static_cast<std::uint64_t>(from * 65536.0) + static_cast<std::uint64_t>(start);
}

// What a window shows where the painter draws nothing (beyond the plane's bounds): its palette's
// window colour, that of Qt's own palette when no application (and so no desktop theme) is there.
std::uint32_t WindowColour() {
  constexpr std::uint32_t kQtWindowColour = 0xEFEFEF;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
    return kQtWindowColour;
  }
  return ResolveColor(clBtnFace);
}

}  // namespace

std::unique_ptr<CMandelbrotPainter> MakeRenderPainter(const RenderRequest& request,
                                                      TileMemory& bound) {
  std::unique_ptr<CMandelbrotPainter> painter;
  if (request.julia) {
    auto julia = std::make_unique<CJuliaPainter>(bound);
    julia->SetConstant(request.cx, request.cy);
    painter = std::move(julia);
  } else {
    painter = std::make_unique<CMandelbrotPainter>(bound);
  }
  painter->SetGamma(request.gammaPosition / 10.0);
  painter->SetHue(request.hue);
  return painter;
}

RenderGeometry::RenderGeometry(const RenderRequest& request, CLayerCashedPainter& chooser) {
  // The window's view in scaled pixels, clamped outward to the painter's bounds.
  const double scale = request.scale;
  std::int64_t left = request.offsetX;
  std::int64_t top = request.offsetY;
  std::int64_t right = left + request.width;
  std::int64_t bottom = top + request.height;
  MapRect b = chooser.GetBounds();
  b = MapRect{b.left * scale, b.top * scale, b.right * scale, b.bottom * scale};
  if (static_cast<double>(left) < b.left) left = static_cast<std::int64_t>(std::floor(b.left));
  if (static_cast<double>(top) < b.top) top = static_cast<std::int64_t>(std::floor(b.top));
  if (static_cast<double>(right) > b.right) right = static_cast<std::int64_t>(std::ceil(b.right));
  if (static_cast<double>(bottom) > b.bottom) {
    bottom = static_cast<std::int64_t>(std::ceil(b.bottom));
  }
  const double r = 1.0 / scale;
  const MapRect world{static_cast<double>(left) * r, static_cast<double>(top) * r,
                      static_cast<double>(right) * r, static_cast<double>(bottom) * r};
  const TRect dest{TruncToInt(left - request.offsetX), TruncToInt(top - request.offsetY),
                   TruncToInt(right - request.offsetX), TruncToInt(bottom - request.offsetY)};
  if (IsEmpty(world) || IsEmpty(dest)) return;

  double p = (static_cast<double>(dest.Right) - dest.Left) / (world.right - world.left);
  MapRect area = world;
  level = chooser.ChooseLevel(p, area);
  layer = CLayerCashedPainter::SnappedLayer(area);
  const TRect src = CLayerCashedPainter::SourceRect(area, layer);
  if (IsEmpty(src)) return;
  drawn = dest;
  Stretch(src.Left, src.Right - src.Left, dest.Right - dest.Left, baseX, stepX);
  Stretch(src.Top, src.Bottom - src.Top, dest.Bottom - dest.Top, baseY, stepY);

  // The copy leaves out a last row or column whose source falls beyond the layer.
  const auto layerW = static_cast<std::int64_t>(layer.right - layer.left);
  const auto layerH = static_cast<std::int64_t>(layer.bottom - layer.top);
  const int w = drawn.Right - drawn.Left;
  const int h = drawn.Bottom - drawn.Top;
  if (static_cast<std::int64_t>((baseX + stepX * static_cast<std::uint64_t>(w - 1)) >> 16) >=
      layerW) {
    --drawn.Right;
  }
  if (static_cast<std::int64_t>((baseY + stepY * static_cast<std::uint64_t>(h - 1)) >> 16) >=
      layerH) {
    --drawn.Bottom;
  }
}

int RenderGeometry::SourceRow(int y) const {
  if (y < drawn.Top || y >= drawn.Bottom) return -1;
  return static_cast<int>((baseY + stepY * static_cast<std::uint64_t>(y - drawn.Top)) >> 16);
}

int RenderGeometry::SourceColumn(int x) const {
  if (x < drawn.Left || x >= drawn.Right) return -1;
  return static_cast<int>((baseX + stepX * static_cast<std::uint64_t>(x - drawn.Left)) >> 16);
}

std::vector<int> RenderBands(const RenderGeometry& geometry, int height) {
  std::vector<int> starts;
  int key = std::numeric_limits<int>::min();
  for (int y = 0; y < height; ++y) {
    const int row = geometry.SourceRow(y);
    const int rowKey = row < 0 ? -1 : row / kTileRows;
    if (rowKey != key || y - starts.back() >= kMaxBandRows) {
      starts.push_back(y);
      key = rowKey;
    }
  }
  starts.push_back(height);
  return starts;
}

void RenderRows(const RenderGeometry& geometry, CMandelbrotPainter& painter, int width, int y0,
                int y1, std::vector<std::uint32_t>& out) {
  out.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(y1 - y0));
  const std::uint32_t background = WindowColour();
  std::uint32_t colours[256];
  for (int n = 0; n < 256; ++n) {
    colours[n] = static_cast<std::uint32_t>(
        painter.ColorOfCount(n <= MandelbrotCanvas::kMaxIterations ? n : 0));
  }

  const TRect& drawn = geometry.Drawn();
  int firstRow = -1;
  int lastRow = -1;
  for (int y = y0; y < y1; ++y) {
    const int row = geometry.SourceRow(y);
    if (row < 0) continue;
    if (firstRow < 0) firstRow = row;
    lastRow = row;
  }
  // Freed before the band is encoded: the counts and the encoder's buffers never coexist.
  Array2D<int> counts;
  int firstColumn = 0;
  if (firstRow >= 0) {
    firstColumn = geometry.SourceColumn(drawn.Left);
    const int lastColumn = geometry.SourceColumn(drawn.Right - 1);
    const MapRect& layer = geometry.Layer();
    const MapRect area{layer.left + firstColumn, layer.top + firstRow, layer.left + lastColumn + 1,
                       layer.top + lastRow + 1};
    painter.ComputeLayer(geometry.Level(), area, counts, std::numeric_limits<int>::max());
  }

  std::vector<int> columns(static_cast<std::size_t>(std::max(drawn.Right - drawn.Left, 0)));
  bool oneToOne = true;
  for (int x = drawn.Left; x < drawn.Right; ++x) {
    const int column = geometry.SourceColumn(x) - firstColumn;
    columns[static_cast<std::size_t>(x - drawn.Left)] = column;
    oneToOne = oneToOne && column == x - drawn.Left;
  }
  for (int y = y0; y < y1; ++y) {
    std::uint32_t* line = out.data() + static_cast<std::size_t>(y - y0) * width;
    const int row = geometry.SourceRow(y);
    if (row < 0) {
      std::fill(line, line + width, background);
      continue;
    }
    std::fill(line, line + std::max(drawn.Left, 0), background);
    const int* values = counts.rows[row - firstRow];
    if (oneToOne) {  // one layer pixel a picture pixel: no column table to read
      const int* from = values - drawn.Left;
      for (int x = drawn.Left; x < drawn.Right; ++x) line[x] = colours[from[x] & 0xFF];
    } else {
      for (int x = drawn.Left; x < drawn.Right; ++x) {
        line[x] = colours[values[columns[static_cast<std::size_t>(x - drawn.Left)]] & 0xFF];
      }
    }
    std::fill(line + drawn.Right, line + width, background);
  }
}
