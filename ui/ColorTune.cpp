#include "ui/ColorTune.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QSlider>
#include <QTimer>
#include <QVersionNumber>
#include <QWindow>

#include "ui/Accessibility.h"
#include "ui/ClientSize.h"
#include "ui/FormFonts.h"
#include "ui/Placement.h"
#include "ui/UnitJuliaScan.h"
#include "ui/UnitMandelbrotScan.h"

TForm1* Form1 = nullptr;

namespace {

constexpr int kRecallWait = 1000;  // [ms] before a recalled window is looked at again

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

bool IsSetWindow(const QWindow* window) {
  return window != nullptr &&
         ((FormMandelbrotScan != nullptr && window == FormMandelbrotScan->windowHandle()) ||
          (FormJuliaScan != nullptr && window == FormJuliaScan->windowHandle()));
}

ColorRecall::Platform RecallPlatform() {
  const QVersionNumber qt = QLibraryInfo::version();
  return ColorRecall::PlatformOf(OnWayland(), qt.majorVersion(), qt.minorVersion());
}

}  // namespace

TForm1::TForm1()
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      recall(RecallPlatform()) {
  setWindowTitle(QStringLiteral("色調整"));
  setFont(DesignedFont({QStringLiteral("Tahoma")}, 11));
  // Fixed size: window managers then offer neither resizing nor maximising (where the toolkit
  // draws the frame, the compositor may resize it by the frame's extents, and it comes back).
  setFixedSize(255, 74);
  SetDesignedSizeAndPlace(this, size(), QPoint(480, 460));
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

  focusWatch = connect(qGuiApp, &QGuiApplication::focusWindowChanged, this,
                       [this](QWindow* focus) { Carry(recall.FocusChanged(Now(focus))); });
  fallback = new QTimer(this);
  fallback->setSingleShot(true);
  fallback->setInterval(kRecallWait);
  connect(fallback, &QTimer::timeout, this, [this] { Carry(recall.TimerRanOut(Now())); });
}

TForm1::~TForm1() {
  // Destroying the window may move the focus, after this class's part is gone.
  QObject::disconnect(focusWatch);
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::Recall() { Carry(recall.Recall(Now())); }

ColorRecall::Window TForm1::Now(const QWindow* focus) const {
  const QWindow* handle = windowHandle();
  ColorRecall::Window now;
  now.visible = isVisible();
  now.minimised = isMinimized();
  now.exposed = handle != nullptr && handle->isExposed();
  if (focus != nullptr && focus == handle) {
    now.focus = ColorRecall::Focus::kColorWindow;
  } else if (IsSetWindow(focus)) {
    now.focus = ColorRecall::Focus::kSetWindow;
  }
  return now;
}

ColorRecall::Window TForm1::Now() const { return Now(QGuiApplication::focusWindow()); }

void TForm1::Carry(const ColorRecall::Actions& actions) {
  using Action = ColorRecall::Action;
  for (const Action action : actions) {
    switch (action) {
      case Action::kRestore:
        setWindowState(windowState() & ~Qt::WindowMinimized);
        break;
      case Action::kHide:
        hide();
        break;
      case Action::kShow:
        show();
        break;
      case Action::kRaise:
        raise();
        break;
      case Action::kActivate:
        activateWindow();
        break;
      case Action::kWatchExposure:
        if (QWindow* handle = windowHandle()) handle->installEventFilter(this);
        break;
      case Action::kCheckLater:
        QTimer::singleShot(kRecallWait, this, [this] { Carry(recall.TimerRanOut(Now())); });
        break;
      case Action::kRestartFallback:
        fallback->start();
        break;
    }
  }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Expose && watched == windowHandle() && windowHandle()->isExposed()) {
    recall.Exposed();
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
