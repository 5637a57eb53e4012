#pragma once

#include <QMetaObject>
#include <QWidget>

#include "ui/ColorRecall.h"

class QAction;
class QLabel;
class QMenu;
class QSlider;
class QTimer;
class QWindow;

// The colour adjustment tool window: a gamma slider (positions 5 to 15, sent as position / 10)
// and a hue slider (10 to 300). Every change goes to both set windows, the Mandelbrot window
// first; the pop-up menu puts both sliders back to their defaults.
class TForm1 : public QWidget {
 public:
  QSlider* TrackBar1 = nullptr;  // gamma × 10, 5 to 15
  QLabel* Label1 = nullptr;      // ガンマ補正, TrackBar1's caption
  QSlider* TrackBar2 = nullptr;  // hue [%], 10 to 300
  QLabel* Label2 = nullptr;      // 色相, TrackBar2's caption
  QMenu* PopupMenu1 = nullptr;   // the window's right-button menu
  QAction* MenuReset = nullptr;  // リセット: both sliders back to their defaults

  TForm1();
  ~TForm1() override;

  void TrackBar1Change(QObject* sender);
  void TrackBar2Change(QObject* sender);
  void MenuResetClick(QObject* sender);

  // The gamma a slider position stands for: the double nearest to position / 10.
  static double GammaOfPosition(int position);

  // Brings the window back (色調整... of a set window): shown, restored, above the set windows,
  // with the focus.
  void Recall();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  // Tells the way back when the window manager shows the recalled window.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The window as the way back sees it, with this focus window.
  ColorRecall::Window Now(const QWindow* focus) const;
  ColorRecall::Window Now() const;
  // Does what the way back asks, in order.
  void Carry(const ColorRecall::Actions& actions);

  ColorRecall recall;
  QTimer* fallback = nullptr;  // the way back's one restartable timer
  QMetaObject::Connection focusWatch;
};

extern TForm1* Form1;
