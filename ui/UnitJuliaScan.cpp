#include "ui/UnitJuliaScan.h"

#include "painters/CJuliaPainter.h"

TFormJuliaScan* FormJuliaScan = nullptr;

TFormJuliaScan::TFormJuliaScan()
    : TScanForm(QStringLiteral("ジュリア集合"), 740, 50, 64, QStringLiteral("ジュリア集合の図")) {
  // Shown at start-up and by releases in the Mandelbrot window, where the user goes on working:
  // it never takes the focus by appearing.
  setAttribute(Qt::WA_ShowWithoutActivating);
}

TFormJuliaScan::~TFormJuliaScan() {
  if (FormJuliaScan == this) FormJuliaScan = nullptr;
}

void TFormJuliaScan::SetJuliaConstant(double x, double y) {
  if (auto* julia = dynamic_cast<CJuliaPainter*>(painter)) {
    julia->SetConstant(x, y);
    dirty = true;
  }
}

void TFormJuliaScan::ComeBack() {
  const bool away = !isVisible() || isMinimized();
  setWindowState(windowState() & ~Qt::WindowMinimized);
  setVisible(true);
  // A window that was closed or minimised comes back in front; one already on screen keeps its
  // place in the stacking order, so that it does not cover the Mandelbrot window at every click.
  if (away) raise();
}

PictureView TFormJuliaScan::DescribedView() const {
  PictureView view = TScanForm::DescribedView();
  if (const auto* julia = dynamic_cast<const CJuliaPainter*>(painter)) {
    view.hasConstant = true;
    view.cx = julia->ConstantX();
    view.cy = julia->ConstantY();
  }
  return view;
}

CMandelbrotPainter* TFormJuliaScan::FractalPainter() const {
  return dynamic_cast<CJuliaPainter*>(painter);
}
