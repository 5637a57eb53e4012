#include "ui/Placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QMetaObject>
#include <QScreen>
#include <QWidget>
#include <QWindow>

bool OnWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

bool DesktopIsOneOf(const QByteArray& currentDesktop, std::initializer_list<const char*> names) {
  for (const QByteArray& entry : currentDesktop.split(':')) {
    const QByteArray desktop = entry.trimmed();
    for (const char* name : names) {
      if (desktop.compare(name, Qt::CaseInsensitive) == 0) return true;
    }
  }
  return false;
}

bool InTilingSession() {
  return OnWayland() &&
         DesktopIsOneOf(qgetenv("XDG_CURRENT_DESKTOP"), {"sway", "Hyprland", "river"});
}

QPoint FitFrameInto(const QRect& frame, const QRect& available) {
  QPoint p = frame.topLeft();
  // Right and bottom first, so that a frame too large for the area ends at its left and top.
  if (frame.right() > available.right()) p.rx() -= frame.right() - available.right();
  if (frame.bottom() > available.bottom()) p.ry() -= frame.bottom() - available.bottom();
  if (p.x() < available.left()) p.setX(available.left());
  if (p.y() < available.top()) p.setY(available.top());
  return p;
}

namespace {

class ScreenFit : public QObject {
 public:
  explicit ScreenFit(QWidget* watched) : QObject(watched), window(watched) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window) {
      switch (event->type()) {
        case QEvent::Show:
          // After the show has settled the frame's position, which the event precedes.
          if (!checked) QMetaObject::invokeMethod(this, &ScreenFit::Check, Qt::QueuedConnection);
          break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
          if (checked) Check();
          break;
        default:
          break;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void Check() {
    QWindow* handle = window->windowHandle();
    if (handle == nullptr || !window->isVisible()) return;
    if (window->windowState() &
        (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) {
      return;
    }
    const QMargins margins = handle->frameMargins();
    if (checked && margins == measured) return;  // this frame was placed already
    checked = true;
    measured = margins;
    if (QScreen* screen = handle->screen()) {
      const QRect frame = window->frameGeometry();
      const QPoint fitted = FitFrameInto(frame, screen->availableGeometry());
      // The frame's corner, as the designed position is: where the client lands depends on the
      // frame the window manager gives the window.
      if (fitted != frame.topLeft()) handle->setFramePosition(fitted);
    }
    if (!margins.isNull()) {  // the real frame is known: from now on the user places it
      window->removeEventFilter(this);
      deleteLater();
    }
  }

  QWidget* window;
  bool checked = false;
  QMargins measured;
};

}  // namespace

void KeepOnScreen(QWidget* window) { window->installEventFilter(new ScreenFit(window)); }
