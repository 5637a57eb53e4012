#include "TImage.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "NumberConversion.h"

namespace {

bool ToButton(Qt::MouseButton qt, TMouseButton& button) {
  switch (qt) {
    case Qt::LeftButton:
      button = mbLeft;
      return true;
    case Qt::RightButton:
      button = mbRight;
      return true;
    case Qt::MiddleButton:
      button = mbMiddle;
      return true;
    default:
      return false;
  }
}

// Client pixel under the pointer; positions are whole pixels except on scaled displays. Saturated
// at the ends of the int range, which an event's position (a double) can pass.
int Pixel(double v) { return TruncToInt(std::floor(v)); }

}  // namespace

TImage::TImage(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);  // the read-outs follow the pointer without a button held
  setAttribute(Qt::WA_OpaquePaintEvent);
}

TCanvas* TImage::Canvas() {
  if (!picture) {
    picture = std::make_unique<TBitmap>();
    picture->SetWidth(width());
    picture->SetHeight(height());
    picture->SetPixelFormat(pf32bit);
    picture->Picture().fill(palette().color(QPalette::Window));
  }
  return picture->Canvas();
}

void TImage::paintEvent(QPaintEvent* /*event*/) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
  if (picture && !picture->Picture().isNull()) p.drawImage(QPoint(0, 0), picture->Picture());
}

void TImage::mousePressEvent(QMouseEvent* event) {
  held |= event->button();
  TMouseButton button;
  if (OnMouseDown && ToButton(event->button(), button)) {
    OnMouseDown(button, event->modifiers(), Pixel(event->position().x()),
                Pixel(event->position().y()));
  }
}

void TImage::mouseMoveEvent(QMouseEvent* event) {
  if (OnMouseMove) {
    OnMouseMove(event->modifiers(), Pixel(event->position().x()), Pixel(event->position().y()));
  }
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
  held &= ~event->button();
  TMouseButton button;
  if (OnMouseUp && ToButton(event->button(), button)) {
    OnMouseUp(button, event->modifiers(), Pixel(event->position().x()),
              Pixel(event->position().y()));
  }
}

void TImage::contextMenuEvent(QContextMenuEvent* event) {
  // Not in the middle of a drag: the open menu would take the drag's release, leaving the view
  // panning with every later pointer move.
  if (held & (Qt::LeftButton | Qt::MiddleButton)) return;
  if (PopupMenu != nullptr) PopupMenu->popup(event->globalPos());
}
