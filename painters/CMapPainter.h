#pragma once

#include <string>

#include "canvas/RequestStatus.h"
#include "gfx/TCanvas.h"
#include "gfx/TRect.h"
#include "painters/MapRect.h"

// Root of the painters: turns a rectangle of the plane [plane units] into a picture on a
// destination rectangle of a canvas [canvas px]. By itself it paints a white background with a
// labelled lime coordinate grid. The set windows hold their painter through this class.
class CMapPainter {
 public:
  CMapPainter() = default;
  virtual ~CMapPainter();

  CMapPainter(const CMapPainter&) = delete;
  CMapPainter& operator=(const CMapPainter&) = delete;

  // The part of the plane the painter can show: (-1000, -1000, 1000, 1000).
  virtual MapRect GetBounds();
  // Accepts a text and ignores it.
  virtual void Configure(std::string text);
  // Quick redraw; here a Paint whose status is dropped.
  virtual void Draw(MapRect plane, TCanvas* canvas, TRect dest);
  // Full paint. Returns kComplete when dest shows the whole picture, kNothingToDraw when the
  // plane rectangle or dest is empty, kBudgetSpent when the picture is not complete yet (ask
  // again later).
  virtual int Paint(MapRect plane, TCanvas* canvas, TRect dest);
  // True when a full paint splits in two: Prepare, which computes and draws nothing, and a later
  // Draw of the same request, which then draws exactly what Paint would have. False here: the
  // grid is drawn by Paint alone.
  virtual bool CanPrepare() const;
  // The first half of a full paint when CanPrepare(): Paint's status for the request (as
  // above), with nothing drawn. A painter may bound the work of one Prepare more tightly than a
  // Paint's and answer kBudgetSpent sooner. Here a request is only checked: kNothingToDraw when it
  // is empty, else kComplete.
  virtual int Prepare(MapRect plane, TRect dest);

  // Spacing of grid lines [plane units] for a scale [px / plane unit]: 1, 2 or 5 times a power
  // of ten, so that lines lie 100 to 334 pixels apart. 0 when no spacing exists (a scale that is
  // not a positive finite number, or one that leaves the range of powers of ten).
  static double GridStep(double scale);
  // The text of a grid label: the value as printf's "%.5g" writes it in the C locale.
  static std::string FormatLabel(double value);

 protected:
  // Whether a paint request shows nothing: the plane rectangle or dest is empty.
  static bool IsEmptyRequest(const MapRect& plane, const TRect& dest) {
    return IsEmpty(plane) || IsEmpty(dest);
  }
};
