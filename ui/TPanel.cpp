#include "ui/TPanel.h"

#include <QPainter>
#include <QPalette>

#include "gfx/TCanvas.h"

TPanel::TPanel(QWidget* parent) : QLabel(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setLineWidth(1);
  setAlignment(Qt::AlignCenter);
  // The background is filled in paintEvent, not by the toolkit: a child that fills its own
  // background counts as opaque, and the picture under it is then repainted as a region with
  // holes, in bands whose damage a compositor scaling X11 clients by 1.5 was seen to drop
  // (light-grey bars beside the panels). Painted this way, the picture is repainted whole.
  setAutoFillBackground(false);
}

void TPanel::SetColor(TColor color) {
  QPalette p = palette();
  p.setColor(QPalette::Window, ToQColor(color));
  setPalette(p);
}

void TPanel::SetFontColor(TColor color) {
  QPalette p = palette();
  p.setColor(QPalette::WindowText, ToQColor(color));
  setPalette(p);
}

double TPanel::CaptionScale() const {
  const int inside = contentsRect().width();
  const int needed = fontMetrics().horizontalAdvance(text());
  if (needed <= inside || needed <= 0) return 1.0;
  return static_cast<double>(inside) / needed;
}

void TPanel::paintEvent(QPaintEvent* event) {
  {
    QPainter background(this);
    background.fillRect(rect(), palette().color(QPalette::Window));
  }
  const double k = CaptionScale();
  if (k == 1.0) {
    QLabel::paintEvent(event);
    return;
  }
  // The widest read-outs ("X=-0.0001234") need some 63 pixels where the panel has 55.
  QPainter painter(this);
  drawFrame(&painter);
  const QRect inside = contentsRect();
  painter.setPen(palette().color(QPalette::WindowText));
  painter.translate(inside.left(), 0);
  painter.scale(k, 1.0);
  painter.drawText(QRectF(0, inside.top(), inside.width() / k, inside.height()), Qt::AlignCenter,
                   text());
}
