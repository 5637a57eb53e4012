#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "TBitmap.h"
#include "TCanvas.h"

class QMenu;

enum TMouseButton { mbLeft, mbRight, mbMiddle };

// The image control of a set window: owns the picture bitmap, created at the control's size the
// first time its canvas is used, and paints it unscaled at (0, 0) (a smaller control shows the
// top-left part). Mouse events are forwarded in client pixels of the control.
class TImage : public QWidget {
 public:
  using MouseButtonHandler = std::function<void(TMouseButton, Qt::KeyboardModifiers, int, int)>;
  using MouseMoveHandler = std::function<void(Qt::KeyboardModifiers, int, int)>;

  explicit TImage(QWidget* parent);

  // The picture's canvas; creates the picture at the control's current size on first use.
  TCanvas* Canvas();
  // The picture bitmap, or null before the canvas was first used.
  TBitmap* Picture() const { return picture.get(); }

  QMenu* PopupMenu = nullptr;  // opened by the right button; not owned
  MouseButtonHandler OnMouseDown;
  MouseMoveHandler OnMouseMove;
  MouseButtonHandler OnMouseUp;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  std::unique_ptr<TBitmap> picture;
  Qt::MouseButtons held;  // buttons pressed on the control and not yet released
};
