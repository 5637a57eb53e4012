#include "app/Startup.h"

#include <QWindow>
#include <algorithm>

#include "app/Application.h"
#include "canvas/TileMemory.h"
#include "painters/CJuliaPainter.h"
#include "painters/CMandelbrotPainter.h"
#include "ui/ColorTune.h"
#include "ui/ScanForm.h"
#include "ui/UnitJuliaScan.h"
#include "ui/UnitMandelbrotScan.h"

namespace {
// Kept here so that the painters and their bound stay reachable for the life of the process.
CMapPainter* mandelbrotPainter = nullptr;
CMapPainter* juliaPainter = nullptr;
TileMemory* tileMemory = nullptr;

// The set windows draw at device pixels: up to this many per client pixel.
constexpr std::int64_t kLargestPixelRatio = 4;
}  // namespace

CMapPainter* MandelbrotPainterInstance() { return mandelbrotPainter; }
CMapPainter* JuliaPainterInstance() { return juliaPainter; }
TileMemory* TileMemoryInstance() { return tileMemory; }

std::int64_t MinimumTileMemoryMiB() {
  // A layer's level pixels are at most as many as the window's device pixels.
  const std::int64_t layer = TileMemory::LayerBytes(TScanForm::kClientWidth * kLargestPixelRatio,
                                                    TScanForm::kClientHeight * kLargestPixelRatio);
  return (2 * layer + TileMemory::kMiB - 1) / TileMemory::kMiB;
}

void KeepAboveMandelbrotWindow(TForm1* colourWindow) {
  if (FormMandelbrotScan == nullptr) return;
  // Both native windows now, so that the tie is in place when the colour window is first mapped.
  FormMandelbrotScan->winId();
  colourWindow->winId();
  colourWindow->windowHandle()->setTransientParent(FormMandelbrotScan->windowHandle());
}

std::int64_t DefaultTileMemoryMiB() {
  return std::max(TileMemory::DefaultLimit() / TileMemory::kMiB, MinimumTileMemoryMiB());
}

int RunMandelscan(std::int64_t tileMemoryMiB) {
  try {
    Application->Initialize();
    Application->CreateForm(FormMandelbrotScan);
    Application->CreateForm(FormJuliaScan);
    Application->CreateForm(Form1, KeepAboveMandelbrotWindow);
    const std::int64_t mib = tileMemoryMiB > 0 ? tileMemoryMiB : DefaultTileMemoryMiB();
    tileMemory = new TileMemory(mib * TileMemory::kMiB);
    mandelbrotPainter = new CMandelbrotPainter(*tileMemory);
    FormMandelbrotScan->SetPainter(mandelbrotPainter);
    juliaPainter = new CJuliaPainter(*tileMemory);
    FormJuliaScan->SetPainter(juliaPainter);
    Application->Run();
  } catch (...) {
    Application->ReportCurrentException();
  }
  return 0;
}
