#pragma once

#include <QMetaObject>
#include <QWidget>

class QAction;
class QLabel;
class QMenu;
class QSlider;
class QTimer;

// The colour adjustment tool window: a gamma slider (positions 5 to 15, sent as position / 10)
// and a hue slider (10 to 300). Every change goes to both set windows, the Mandelbrot window
// first; the pop-up menu puts both sliders back to their defaults.
class TForm1 : public QWidget {
 public:
  QSlider* TrackBar1 = nullptr;
  QLabel* Label1 = nullptr;
  QSlider* TrackBar2 = nullptr;
  QLabel* Label2 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* MenuReset = nullptr;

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
  // Notes when the window manager shows the recalled window.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Wayland: where the toolkit asks for activation with a token from the focused window, the
  // window stays mapped and is activated once a set window holds the focus again.
  void RecallOnWayland();
  void ActivateFromSetWindow();
  // Unmaps the window if mapped and maps it again, on top, asking for the focus.
  void MapAnew();

  bool shownSinceRecall = false;  // exposed since the last Recall
  // The last Recall on Wayland with Qt 6.8: whether the window was mapped then, whether its
  // activation was asked for, whether it has had the focus since.
  bool keptMapped = false;
  bool activationAsked = false;
  bool focusedSinceRecall = false;
  QMetaObject::Connection focusWait;
  QTimer* fallback = nullptr;  // maps the window anew when it got no focus
};

extern TForm1* Form1;
