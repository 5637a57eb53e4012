#include "UnitMandelbrotScan.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <cstdint>

#include "CMandelbrotPainter.h"
#include "UnitJuliaScan.h"

TFormMandelbrotScan* FormMandelbrotScan = nullptr;

TFormMandelbrotScan::TFormMandelbrotScan()
    : TScanForm(QStringLiteral("マンデルブロ集合　　Ver.2015.04.01"), 90, 50, 63,
                QStringLiteral("マンデルブロ集合の図")) {
  setAcceptDrops(true);
}

TFormMandelbrotScan::~TFormMandelbrotScan() {
  if (FormMandelbrotScan == this) FormMandelbrotScan = nullptr;
}

void TFormMandelbrotScan::Image1MouseUp(QObject*, TMouseButton button, Qt::KeyboardModifiers, int x,
                                        int y) {
  if (button == mbRight) return;
  dragging = false;
  const double r = 1.0 / scale;
  const double px = static_cast<double>(std::int64_t{x} + offsetX) * r;
  const double py = static_cast<double>(std::int64_t{y} + offsetY) * r;
  if (FormJuliaScan == nullptr) return;
  FormJuliaScan->SetJuliaConstant(px, py);
  FormJuliaScan->ComeBack();
}

CMandelbrotPainter* TFormMandelbrotScan::FractalPainter() const {
  return dynamic_cast<CMandelbrotPainter*>(painter);
}

void TFormMandelbrotScan::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TFormMandelbrotScan::dropEvent(QDropEvent* event) { event->ignore(); }
