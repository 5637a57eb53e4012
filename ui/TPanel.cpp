#include "TPanel.h"

#include <QPalette>

namespace {
QColor ToQColor(TColor c) { return QColor::fromRgb((c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff); }
}  // namespace

TPanel::TPanel(QWidget* parent) : QLabel(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setLineWidth(1);
  setAlignment(Qt::AlignCenter);
  setAutoFillBackground(true);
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
