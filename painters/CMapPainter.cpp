#include "painters/CMapPainter.h"

#include <algorithm>
#include <cmath>

#include "painters/NumberConversion.h"

namespace {

// The pixel of a grid line at plane coordinate v: (v - origin) * scale + offset, toward zero.
int LinePixel(double v, double origin, double scale, int offset) {
  return TruncToInt((static_cast<long double>(v) - origin) * scale + offset);
}

// The first multiple of step at or after origin [plane units].
double FirstLine(double origin, double step) {
  return static_cast<double>(std::ceil(static_cast<long double>(origin) / step) * step);
}

// The value a label shows for a line at v. Adding the step line by line leaves a rounding
// residue where the line should sit at 0 (-0.3 + 0.1 + 0.1 + 0.1 is 2.8e-17), and a first line
// just left of 0 comes out as -0; both are labelled plain 0. The line itself is not moved.
double LabelValue(double v, double step) { return std::fabs(v) < step * 0x1p-20 ? 0.0 : v; }

// a + b without leaving the int range.
int AddSaturated(int a, int b) { return TruncToInt(static_cast<long long>(a) + b); }

}  // namespace

CMapPainter::~CMapPainter() = default;

MapRect CMapPainter::GetBounds() { return MapRect{-1000.0, -1000.0, 1000.0, 1000.0}; }

void CMapPainter::Configure(std::string /*text*/) {}

void CMapPainter::Draw(MapRect plane, TCanvas* canvas, TRect dest) {
  static_cast<void>(Paint(plane, canvas, dest));
}

double CMapPainter::GridStep(double scale) {
  const double r = 500.0 / scale;  // [plane units] covered by 500 px
  if (!std::isfinite(r) || !(r > 0)) return 0.0;
  // The largest power of ten not above r; the added 999 turns truncation into floor.
  const long double k =
      std::trunc(std::log(static_cast<long double>(r)) / std::log(10.0L) + 999) - 999;
  double c = static_cast<double>(std::pow(10.0L, k));
  if (!(c > 0) || !std::isfinite(c)) return 0.0;
  // The quotients are taken in extended precision: at scale 1000, r / c is just below 5 there.
  if (static_cast<long double>(r) / c >= 5) c *= 2;
  if (static_cast<long double>(r) / c <= 1.5L) c /= 2;
  return c;
}

std::string CMapPainter::FormatLabel(double value) { return FormatC("%.5g", value); }

bool CMapPainter::CanPrepare() const { return false; }

int CMapPainter::Prepare(MapRect plane, TRect dest) {
  return IsEmptyRequest(plane, dest) ? kNothingToDraw : kComplete;
}

int CMapPainter::Paint(MapRect plane, TCanvas* canvas, TRect dest) {
  canvas->SetBrushColor(clWhite);
  canvas->FillRect(dest);
  if (IsEmptyRequest(plane, dest)) return kNothingToDraw;

  const double sx = (static_cast<double>(dest.Right) - dest.Left) / (plane.right - plane.left);
  const double sy = (static_cast<double>(dest.Bottom) - dest.Top) / (plane.bottom - plane.top);

  canvas->SetPenWidth(1);
  canvas->SetPenColor(clLime);

  const double stepX = GridStep(sx);
  const double stepY = GridStep(sy);
  const double xFirst = stepX > 0 ? FirstLine(plane.left, stepX) : plane.right;
  const double yFirst = stepY > 0 ? FirstLine(plane.top, stepY) : plane.bottom;

  // Lines are found by adding the step to the position each time. A step below the resolution
  // of the coordinates would never get past the end, so such a direction stops there.
  auto forEachLine = [](double first, double end, double step, auto&& visit) {
    for (double v = first; v < end;) {
      visit(v);
      const double next = v + step;
      if (!(next > v)) break;
      v = next;
    }
  };

  forEachLine(xFirst, plane.right, stepX, [&](double x) {
    const int X = LinePixel(x, plane.left, sx, dest.Left);
    canvas->MoveTo(X, dest.Top);
    canvas->LineTo(X, dest.Bottom);
  });
  forEachLine(yFirst, plane.bottom, stepY, [&](double y) {
    const int Y = LinePixel(y, plane.top, sy, dest.Top);
    canvas->MoveTo(dest.Left, Y);
    canvas->LineTo(dest.Right, Y);
  });

  canvas->SetBrushStyle(bsClear);
  canvas->SetFontColor(clLime);
  constexpr int kLabelInset = 4;  // [px] from the line and from the destination's edge
  forEachLine(yFirst, plane.bottom, stepY, [&](double y) {
    const int Y = LinePixel(y, plane.top, sy, dest.Top);
    canvas->TextOut(AddSaturated(dest.Left, kLabelInset), AddSaturated(Y, kLabelInset),
                    FormatLabel(LabelValue(y, stepY)));
  });
  forEachLine(xFirst, plane.right, stepX, [&](double x) {
    const int X = LinePixel(x, plane.left, sx, dest.Left);
    canvas->TextOut(AddSaturated(X, kLabelInset), AddSaturated(dest.Top, kLabelInset),
                    FormatLabel(LabelValue(x, stepX)));
  });
  return kComplete;
}
