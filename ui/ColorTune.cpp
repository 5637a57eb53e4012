#include "ColorTune.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QSlider>
#include <QTimer>
#include <QVersionNumber>
#include <QWindow>

#include "Accessibility.h"
#include "ClientSize.h"
#include "FormFonts.h"
#include "Placement.h"
#include "UnitJuliaScan.h"
#include "UnitMandelbrotScan.h"

TForm1* Form1 = nullptr;

namespace {

QSlider* MakeSlider(QWidget* parent, QRect geometry, int minimum, int maximum, int position,
                    int tickInterval) {
  auto* slider = new QSlider(Qt::Horizontal, parent);
  slider->setGeometry(geometry);
  slider->setRange(minimum, maximum);
  slider->setValue(position);
  slider->setTickPosition(QSlider::TicksBelow);
  slider->setTickInterval(tickInterval);
  slider->setSingleStep(1);
  slider->setPageStep(2);
  return slider;
}

// Where no window has the focus, Qt 6.8's Wayland platform asks the compositor for an
// activation token from the surface of the window being activated, and Qt 6.4's asks for none:
// the focus is gone while the pop-up menu closes. Qt 6.4 keeps mapping the window anew, as it
// always did; with Qt 6.8 the program waits for the focus to come back to a set window.
bool ActivationFromTheFocusWindow() {
  return QLibraryInfo::version() >= QVersionNumber(6, 8);
}

bool IsSetWindow(const QWindow* window) {
  return window != nullptr &&
         ((FormMandelbrotScan != nullptr && window == FormMandelbrotScan->windowHandle()) ||
          (FormJuliaScan != nullptr && window == FormJuliaScan->windowHandle()));
}

}  // namespace

TForm1::TForm1()
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
  setWindowTitle(QStringLiteral("色調整"));
  setFont(DesignedFont({QStringLiteral("Tahoma")}, 11));
  // Fixed size: window managers then offer neither resizing nor maximising (where the toolkit
  // draws the frame, the compositor may resize it by the frame's extents, and it comes back).
  setFixedSize(255, 74);
  LimitClientSize(this, size());
  move(480, 460);
  KeepOnScreen(this);
  // Shown at start-up and by the colour menu command, which gives it focus itself: mapping it
  // must not take the focus from the Mandelbrot window.
  setAttribute(Qt::WA_ShowWithoutActivating);

  TrackBar1 = MakeSlider(this, QRect(66, 8, 185, 33), 5, 15, 10, 1);
  Label1 = new QLabel(QStringLiteral("ガンマ補正"), this);
  Label1->setGeometry(8, 14, 52, 13);
  TrackBar2 = MakeSlider(this, QRect(66, 39, 185, 34), 10, 300, 90, 10);
  Label2 = new QLabel(QStringLiteral("色相"), this);
  Label2->setGeometry(8, 43, 24, 13);
  PopupMenu1 = new QMenu(this);
  MenuReset = PopupMenu1->addAction(QStringLiteral("リセット"));

  // Handlers are attached after the positions are set, so building the window sends nothing.
  // A finished drag sends its value once more.
  connect(TrackBar1, &QSlider::valueChanged, this, [this] { TrackBar1Change(TrackBar1); });
  connect(TrackBar1, &QSlider::sliderReleased, this, [this] { TrackBar1Change(TrackBar1); });
  connect(TrackBar2, &QSlider::valueChanged, this, [this] { TrackBar2Change(TrackBar2); });
  connect(TrackBar2, &QSlider::sliderReleased, this, [this] { TrackBar2Change(TrackBar2); });
  connect(MenuReset, &QAction::triggered, this, [this] { MenuResetClick(MenuReset); });
  MakeAccessible(this,
                 {{Label1, TrackBar1,
                   [](int position) { return GammaDescription(GammaOfPosition(position)); }},
                  {Label2, TrackBar2, [](int position) { return HueDescription(position); }}});
}

TForm1::~TForm1() {
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::Recall() {
  // A minimised tool window has no taskbar entry: this command is the way back to it.
  setWindowState(windowState() & ~Qt::WindowMinimized);
  if (OnWayland()) {
    RecallOnWayland();
    return;
  }
  show();
  raise();
  activateWindow();
  // An X11 window manager may keep a utility window hidden while its own window is not the
  // active one (KWin, when another application was active), whatever is asked. A window still
  // not shown after a second is unmapped and mapped again: it comes back at its place. One the
  // window manager showed meanwhile is the user's again: minimised by then, it stays so.
  shownSinceRecall = false;
  if (QWindow* handle = windowHandle()) handle->installEventFilter(this);
  QTimer::singleShot(1000, this, [this] {
    if (!isVisible() || isMinimized() || shownSinceRecall ||
        (windowHandle() != nullptr && windowHandle()->isExposed())) {
      return;
    }
    MapAnew();
  });
}

void TForm1::RecallOnWayland() {
  // A Wayland client can neither raise a window nor learn that it was minimised. Without a
  // token only a window mapped anew comes up, where the compositor places it.
  const bool mapped = isVisible();
  if (!ActivationFromTheFocusWindow()) {
    MapAnew();
    return;
  }
  // With one, the window stays mapped and the compositor brings it back where the user left
  // it, once the set window whose menu was used has the focus again (the menu's pop-up held it
  // meanwhile). A closed window is mapped first and then activated the same way.
  if (!mapped) show();
  keptMapped = mapped;
  focusedSinceRecall = false;
  activationAsked = false;
  QObject::disconnect(focusWait);
  focusWait = connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus) {
    if (focus != nullptr && focus == windowHandle()) {
      focusedSinceRecall = true;
      QObject::disconnect(focusWait);
    } else if (IsSetWindow(focus)) {
      ActivateFromSetWindow();
    }
  });
  // Where the focus does not come back to a set window in time (the user went to another
  // program), or the compositor grants no activation, a window kept mapped is mapped anew. The
  // second is counted again from the activation, which goes through the compositor.
  if (fallback == nullptr) {
    fallback = new QTimer(this);
    fallback->setSingleShot(true);
    fallback->setInterval(1000);
    connect(fallback, &QTimer::timeout, this, [this] {
      QObject::disconnect(focusWait);
      if (focusedSinceRecall || QGuiApplication::focusWindow() == windowHandle() || !keptMapped ||
          !isVisible()) {
        return;
      }
      MapAnew();
    });
  }
  fallback->start();
  if (IsSetWindow(QGuiApplication::focusWindow())) ActivateFromSetWindow();
}

void TForm1::MapAnew() {
  if (isVisible()) hide();
  show();
  raise();
  activateWindow();
}

void TForm1::ActivateFromSetWindow() {
  if (activationAsked || !isVisible()) return;
  activationAsked = true;
  fallback->start();
  raise();
  activateWindow();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Expose && watched == windowHandle() && windowHandle()->isExposed()) {
    shownSinceRecall = true;
  }
  return QWidget::eventFilter(watched, event);
}

double TForm1::GammaOfPosition(int position) {
  // position * 0.1 in extended precision, rounded to a double once: exactly the nearest double
  // to position / 10 for the slider's positions (plain doubles give 0.7000000000000001 for 7).
  return static_cast<double>(static_cast<long double>(position) * 0.1L);
}

void TForm1::TrackBar1Change(QObject*) {
  const double gamma = GammaOfPosition(TrackBar1->value());
  if (FormMandelbrotScan != nullptr) FormMandelbrotScan->SetGamma(gamma);
  if (FormJuliaScan != nullptr) FormJuliaScan->SetGamma(gamma);
}

void TForm1::TrackBar2Change(QObject*) {
  const int hue = TrackBar2->value();
  if (FormMandelbrotScan != nullptr) FormMandelbrotScan->SetHue(hue);
  if (FormJuliaScan != nullptr) FormJuliaScan->SetHue(hue);
}

void TForm1::MenuResetClick(QObject*) {
  TrackBar1->setValue(10);
  TrackBar2->setValue(90);
}

void TForm1::contextMenuEvent(QContextMenuEvent* event) { PopupMenu1->popup(event->globalPos()); }
