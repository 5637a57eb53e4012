#include "Startup.h"

#include "Application.h"
#include "CJuliaPainter.h"
#include "CMandelbrotPainter.h"
#include "ColorTune.h"
#include "UnitJuliaScan.h"
#include "UnitMandelbrotScan.h"

namespace {
// Kept here so that the painters stay reachable for the life of the process.
CMapPainter* mandelbrotPainter = nullptr;
CMapPainter* juliaPainter = nullptr;
}  // namespace

CMapPainter* MandelbrotPainterInstance() { return mandelbrotPainter; }
CMapPainter* JuliaPainterInstance() { return juliaPainter; }

int RunMandelscan() {
  try {
    Application->Initialize();
    Application->CreateForm(FormMandelbrotScan);
    Application->CreateForm(FormJuliaScan);
    Application->CreateForm(Form1);
    mandelbrotPainter = new CMandelbrotPainter();
    FormMandelbrotScan->SetPainter(mandelbrotPainter);
    juliaPainter = new CJuliaPainter();
    FormJuliaScan->SetPainter(juliaPainter);
    Application->Run();
  } catch (...) {
    Application->ReportCurrentException();
  }
  return 0;
}
