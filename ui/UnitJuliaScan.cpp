#include "UnitJuliaScan.h"

#include "CJuliaPainter.h"

TFormJuliaScan* FormJuliaScan = nullptr;

TFormJuliaScan::TFormJuliaScan() : TScanForm(QStringLiteral("ジュリア集合"), 740, 50, 64) {}

TFormJuliaScan::~TFormJuliaScan() {
  if (FormJuliaScan == this) FormJuliaScan = nullptr;
}

void TFormJuliaScan::SetJuliaConstant(double x, double y) {
  if (auto* julia = dynamic_cast<CJuliaPainter*>(painter)) {
    julia->SetConstant(x, y);
    dirty = true;
  }
}

CMandelbrotPainter* TFormJuliaScan::FractalPainter() const {
  return dynamic_cast<CJuliaPainter*>(painter);
}
