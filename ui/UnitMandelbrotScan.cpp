#include "ui/UnitMandelbrotScan.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <cstdint>

#include "painters/CMandelbrotPainter.h"
#include "ui/UnitJuliaScan.h"

TFormMandelbrotScan* FormMandelbrotScan = nullptr;

TFormMandelbrotScan::TFormMandelbrotScan()
    : TScanForm(QStringLiteral("マンデルブロ集合　　Ver.2015.04.01"), 90, 50, 63,
                QStringLiteral("マンデルブロ集合の図")) {
  setAcceptDrops(true);
}

TFormMandelbrotScan::~TFormMandelbrotScan() {
  // Another instance may have taken the pointer, so it is cleared only when it is this one.
  if (FormMandelbrotScan == this) FormMandelbrotScan = nullptr;
}

void TFormMandelbrotScan::Image1MouseUp(QObject* sender, TMouseButton button,
                                        Qt::KeyboardModifiers shift, int x, int y) {
  if (button == mbRight) return;
  TScanForm::Image1MouseUp(sender, button, shift, x, y);  // ends the drag
  // Only a release the user made picks a constant: one lost to a minimise or a switch of desktop
  // ends the drag where the pointer was last seen, which the user never chose.
  if (ReleaseLost()) return;
  const double r = 1.0 / Scale();
  const double px = static_cast<double>(std::int64_t{x} + OffsetX()) * r;
  const double py = static_cast<double>(std::int64_t{y} + OffsetY()) * r;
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
