#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "gfx/TBitmap.h"
#include "gfx/TCanvas.h"

class QMenu;
class QTimer;

enum TMouseButton { mbLeft, mbRight, mbMiddle };

// The image control of a set window: owns the picture bitmap, created the first time its canvas
// is used, and paints it at (0, 0) without rescaling. The picture holds device pixels: the
// control's size times the device pixel ratio, so that on a scaled screen every device pixel is
// a picture pixel. It follows the control: a resize or a change of ratio makes it anew at the new
// size, so that it always covers the control exactly and a copy is one picture. The picture's
// canvas draws in those device pixels; mouse events are forwarded in logical client pixels of
// the control.
class TImage : public QWidget {
 public:
  using MouseButtonHandler = std::function<void(TMouseButton, Qt::KeyboardModifiers, int, int)>;
  using MouseMoveHandler = std::function<void(Qt::KeyboardModifiers, int, int)>;

  explicit TImage(QWidget* parent);

  // The picture's canvas; creates the picture at the control's current size on first use.
  TCanvas* Canvas();
  // The picture bitmap, or null before the canvas was first used.
  TBitmap* Picture() const { return picture.get(); }
  // Device pixels per logical pixel of the picture: the ratio it was made for, 1 before.
  double PictureRatio() const { return pictureRatio; }
  // When the control's size in device pixels or its device pixel ratio is no longer the
  // picture's, makes the picture anew at the control's current size and ratio (window-coloured)
  // and returns true.
  bool RemakeStalePicture();
  // RemakeStalePicture, then OnPictureRemade when the picture was made anew.
  void RemakeStalePictureAndNotify();
  // True while the picture is stale and its successor is being made by events of their own (after
  // a pass of resize events): OnPictureRemade follows once it is shown, so whoever would only
  // draw on the picture meanwhile may leave that to it.
  bool RemakeUnderWay() const;

  QMenu* PopupMenu = nullptr;  // opened by the right button; not owned
  MouseButtonHandler OnMouseDown;
  MouseMoveHandler OnMouseMove;
  MouseButtonHandler OnMouseUp;
  // Called when the control found its size or its device pixel ratio changed (the window was
  // resized, or went to another screen) and has made its picture anew; and when a remake under
  // way ends without one (resized back meanwhile), for what was left to its showing.
  std::function<void()> OnPictureRemade;

  // True once the control has painted: the window has been drawn at least once.
  bool HasPainted() const { return hasPainted; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  bool hasPainted = false;
  void MakePicture();
  // Follows the screen changes of the window's current native window.
  void WatchScreen();
  // A picture of the control's current size and ratio, its pixels not yet written.
  std::unique_ptr<TBitmap> NewPicture() const;
  // Colours the next picture's rows from nextRows on with the window colour, at most pixels of
  // them (all when negative).
  void WriteNextRows(std::int64_t pixels);
  // Whether a picture made for this ratio is the control's current size and ratio.
  bool Fits(const TBitmap& made, double ratio) const;
  // After a pass of resize events, while the current picture is stale: makes the next picture
  // and colours a band of its rows, then again in an event of its own until all are written,
  // and leaves its drawing to ShowNextPicture, an event of its own too.
  void MakeNextPicture();
  // Makes the next picture the picture and tells the window, when it still fits.
  void ShowNextPicture();

  std::unique_ptr<TBitmap> picture;
  double pictureRatio = 1.0;
  Qt::MouseButtons held;            // buttons pressed on the control and not yet released
  QPointer<QWindow> watchedWindow;  // whose screen changes reach RemakeStalePictureAndNotify
  QTimer* remakeLater = nullptr;    // runs MakeNextPicture after a pass of resize events
  QTimer* showLater = nullptr;      // runs ShowNextPicture after that
  std::unique_ptr<TBitmap> next;    // made by MakeNextPicture, not yet shown
  int nextRows = 0;                 // rows of next written so far, from the top
  bool remakeAsked = false;         // a resize left the picture stale, in the event loop
};

// Device pixels covering a logical extent at a device pixel ratio: ceil(logical x ratio).
int DeviceExtent(int logical, double ratio);
