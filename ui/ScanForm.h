#pragma once

#include <QWidget>
#include <cstdint>
#include <string>

#include "painters/CMapPainter.h"
#include "ui/Accessibility.h"
#include "ui/TImage.h"
#include "ui/TPanel.h"

class QAction;
class QMenu;
class QTimer;
class CMandelbrotPainter;

// The behaviour both set windows share: a view of the plane (scale in client pixels per plane
// unit and an integer offset in scaled pixels), drag to pan, wheel to zoom in sixths of a
// doubling about the anchor, three read-outs, and the two-speed redraw: a quick Draw of the
// painter's cache after every navigation step, and a full Paint on the next timer tick while the
// view is dirty. Client pixel (X, Y) shows the plane point ((X + offsetX) / scale,
// (Y + offsetY) / scale). See docs/redraw.md.
class TScanForm : public QWidget {
 public:
  static constexpr int kClientWidth = 632;
  static constexpr int kClientHeight = 476;

  // The view at construction and after a reset: the plane origin at client (320, 240), at
  // 2^(42 / 6) = 128 client px per plane unit.
  static constexpr int kStartOffsetX = -320;  // [scaled px]
  static constexpr int kStartOffsetY = -240;
  static constexpr int kStartZoomLevel = 42;

  // Components, in the layout's order.
  QTimer* Timer1 = nullptr;          // 100 ms tick: a full paint while the view is dirty
  TImage* Image1 = nullptr;          // the picture over the client area; takes the mouse
  TPanel* Panel1 = nullptr;          // zoom read-out, red while computing
  TPanel* Panel2 = nullptr;          // plane x under the pointer
  TPanel* Panel3 = nullptr;          // plane y under the pointer
  QMenu* PopupMenu1 = nullptr;       // Image1's right-button menu
  QAction* MenuColorTune = nullptr;  // 色調整...: brings the colour window back
  QAction* MenuCopy = nullptr;       // コピー, Ctrl+C: the picture to the clipboard
  QAction* MenuReset = nullptr;      // リセット: the view as constructed

  // Zoom limits [client px / plane unit] and steps of the wheel per doubling of the scale.
  static constexpr double maxScale = 1000000.0;
  static constexpr double minScale = 10.0;
  static constexpr int stepsPerDoubling = 6;

  ~TScanForm() override;

  void SetPainter(CMapPainter* p);
  void SetZoomLevel(int n);
  void UpdateView(bool quick);
  void SetGamma(double g);
  void SetHue(int h);

  void Image1MouseDown(QObject* sender, TMouseButton button, Qt::KeyboardModifiers shift, int x,
                       int y);
  void Image1MouseMove(QObject* sender, Qt::KeyboardModifiers shift, int x, int y);
  virtual void Image1MouseUp(QObject* sender, TMouseButton button, Qt::KeyboardModifiers shift,
                             int x, int y);
  void FormMouseWheelUp(QObject* sender, Qt::KeyboardModifiers shift, QPoint mousePos,
                        bool& handled);
  void FormMouseWheelDown(QObject* sender, Qt::KeyboardModifiers shift, QPoint mousePos,
                          bool& handled);
  void Timer1Timer(QObject* sender);
  // True while paints of the last tick, or the drawing of its picture, are still due: each runs
  // as an event of its own.
  bool PaintsPending() const { return paintsDue > 0 || pictureDue; }
  // True while a new picture is under way: the view waits for its picture, paints of the last
  // tick are still due, or the picture of a new size is still being made.
  bool Computing() const { return dirty || PaintsPending() || Image1->RemakeUnderWay(); }

  // The view and the pointer as the window keeps them.
  CMapPainter* Painter() const { return painter; }
  double AnchorX() const { return anchorX; }
  double AnchorY() const { return anchorY; }
  int OffsetX() const { return offsetX; }
  int OffsetY() const { return offsetY; }
  double Scale() const { return scale; }
  int ZoomLevel() const { return zoomLevel; }  // unclamped
  bool Dragging() const { return dragging; }
  // True while the picture is out of date: the next tick makes a full paint.
  bool Dirty() const { return dirty; }
  // Moves the view: client pixel (0, 0) then shows the plane point (x / scale, y / scale). The
  // picture follows at the next tick.
  void SetOffsets(int x, int y);
  void MenuColorTuneClick(QObject* sender);
  void MenuCopyClick(QObject* sender);
  void MenuResetClick(QObject* sender);

 protected:
  CMapPainter* painter = nullptr;  // not owned
  bool dirty = false;

  // caption, designed screen position, the top of Panel3 and the picture's accessible name,
  // which differ between the windows
  TScanForm(const QString& caption, int left, int top, int panel3Top, const QString& pictureName);

  // The window's own fractal painter class, or null: what SetGamma and SetHue may talk to.
  virtual CMandelbrotPainter* FractalPainter() const = 0;
  // The view as the picture's accessible description gives it.
  virtual PictureView DescribedView() const;

  // True while a release the windowing system never delivered is being made up for: the drag
  // ends, but nothing a real release does beyond that follows.
  bool ReleaseLost() const { return releaseLost; }

  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  double anchorX = 0.0;  // [plane] last left or middle press: the zoom's fixed point
  double anchorY = 0.0;
  int offsetX = kStartOffsetX;  // [scaled px] client top-left corner
  int offsetY = kStartOffsetY;
  double scale = 128.0;  // [client px / plane unit]
  int zoomLevel = 0;     // stored unclamped
  bool dragging = false;
  int downX = 0;
  int downY = 0;
  int lastX = 0;
  int lastY = 0;
  // Left and middle buttons pressed on Image1 whose release has not come: a release lost to a
  // minimise, a desktop switch or a grab elsewhere is made up for by ReleaseButtons.
  Qt::MouseButtons pressedButtons;
  bool releaseLost = false;

  // Releases the given pressed buttons at the last pointer position of the drag, as a release
  // through Image1 would, with ReleaseLost true meanwhile.
  void ReleaseButtons(Qt::MouseButtons lost);

  // Lays Image1 over the whole client area where it does not cover it: Qt may change the size
  // of a hidden window without a resize event (one unmapped and mapped again while the window
  // manager resized it).
  void FollowClientSize();
  // The view in device pixels: the plane rectangle to paint and the picture rectangle it fills.
  void DeviceView(MapRect& world, TRect& dest) const;
  // One full paint of the current view. With one paint a tick (ratio 1) it also draws the
  // picture (the stand-in when unfinished) and repaints it; otherwise PictureStep follows.
  void PaintStep();
  // After the last paint of a tick of several paints: draws the cached layer onto the picture
  // when the paint left that to it, and asks for a repaint.
  void PictureStep();
  // Full paints a tick makes for the picture as it is now.
  int PicturePaintsPerTick() const;
  // Notes that the picture shows the cached layer at this view.
  void Shown(const MapRect& world, const TRect& dest);
  // Draws the cached layer at this view as the stand-in for an unfinished picture, unless the
  // picture shows it already; whether it drew.
  bool DrawStandIn(const MapRect& world, TCanvas* canvas, const TRect& dest);

  int wheelRemainder = 0;         // [1/120 notch] wheel delta not yet turned into steps
  int paintsDue = 0;              // full paints this tick may still make
  QTimer* nextPaint = nullptr;    // runs the tick's next paint once pending events are handled
  bool pictureDue = false;        // PictureStep is still to run
  bool pictureDraw = false;       // and is to draw the cached layer at the current view
  QTimer* nextPicture = nullptr;  // runs PictureStep once pending events are handled
  // The view [device px] at which the picture shows the cached layer since the last paint, while
  // shownValid: no quick draw, picture made anew, new layer or palette change since.
  bool shownValid = false;
  MapRect shownWorld{0.0, 0.0, 0.0, 0.0};
  TRect shownDest{0, 0, 0, 0};
};

// The offset [device px] of a picture made at a device pixel ratio for an offset [scaled px]:
// floor(offset x ratio). At ratio 1 it is the offset itself; at 1.5 a pan by one logical pixel
// moves the picture by one or two device pixels, never by a fraction.
std::int64_t DeviceOffset(int offset, double ratio);

// Full paints one timer tick may make at a device pixel ratio for the designed client area:
// ceil(ratio^2), 1 at ratio 1.
int PaintsPerTick(double ratio);
// Full paints one timer tick may make for a picture of this size [device px] at a device pixel
// ratio: as many as its 256-pixel blocks need against the designed picture's (3 x 2 at ratio 1),
// to the nearest, and never fewer than the designed client area needs at that ratio.
int PaintsPerTick(double ratio, int pictureWidth, int pictureHeight);
