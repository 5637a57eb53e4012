#include "ui/ClientSize.h"

#include <QEvent>
#include <QMargins>
#include <QMetaObject>
#include <QWidget>
#include <QWindow>

#include "ui/Placement.h"

namespace {

class ClientLimit : public QObject {
 public:
  ClientLimit(QWidget* watched, const QSize& clientSize)
      : QObject(watched),
        window(watched),
        client(clientSize),
        fixed(watched->minimumSize() == clientSize) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    // The frame is made when the window is shown, after the event; the compositor's sizes
    // arrive as resizes.
    if (watched == window && (event->type() == QEvent::Show || event->type() == QEvent::Resize)) {
      QMetaObject::invokeMethod(this, &ClientLimit::Check, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void Check() {
    QWindow* handle = window->windowHandle();
    if (handle == nullptr) return;
    const QMargins frame = handle->frameMargins();
    if (frame != applied) {
      applied = frame;
      window->setMaximumSize(client.grownBy(frame));
      if (window->size() != client) window->resize(client);
      return;
    }
    // Qt 6.8 applies the compositor's first size, made for the limit without the frame (the
    // client size less the frame), after the frame is known: ask for the client size again.
    // Any other size (the user's, a tiling compositor's) stands, but for a window of fixed size:
    // its limits, passed on for the whole window, leave the compositor the frame's extents to
    // resize it by.
    if (frame.isNull() || window->size() == client) return;
    if (fixed || window->size() == client.shrunkBy(frame)) window->resize(client);
  }

  QWidget* window;
  QSize client;
  bool fixed;  // minimum and maximum both the client size
  QMargins applied;
};

}  // namespace

void LimitClientSize(QWidget* window, const QSize& client) {
  // A tiling compositor gives a window its tile, and Qt would hold a native window to its
  // maximum inside it, leaving the rest of the tile empty: there the window takes the tile,
  // which the picture fills at any size.
  if (InTilingSession()) return;
  window->setMaximumSize(client);
  // On X11 the frame is the window manager's, outside the client area and the limit.
  if (OnWayland()) {
    window->installEventFilter(new ClientLimit(window, client));
  }
}

void SetDesignedSizeAndPlace(QWidget* window, const QSize& client, const QPoint& place) {
  // Sized before the limit, which is the outer size less the frame.
  window->resize(client);
  LimitClientSize(window, client);
  window->move(place);
  KeepOnScreen(window);
}
