// The set windows on scaled screens: the picture holds device pixels of the same view, a tick
// makes up to ceil(ratio^2) paints, each an event of its own, so that the first pictures come
// as soon as at ratio 1, and pointer positions, offsets and read-outs stay logical. Run once per
// ratio (QT_SCALE_FACTOR 1, 1.5 and 2), and once on two screens of ratios 1 and 2 of a private X
// server.
#include <QAction>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPointer>
#include <QTest>
#include <QWindow>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/ExpectedPicture.h"
#include "tests/ui/WindowsFixture.h"

namespace {

struct RatioCase {
  double ratio;
  QSize picture;          // [device px] of the designed 632 x 476 client area
  int left, top;          // [device px] offsets of the default view: floor(-320 r), floor(-240 r)
  int dragLeft, dragTop;  // the same after a pan by one logical pixel each way (-321, -241)
  bool levelScale;        // 128 r is the scale of a magnification level: one count per pixel
  int paintsPerTick;
  int completingTick;  // of the default view's first picture: 128 r^2 tiles, snapped to layers
};

constexpr RatioCase kCases[] = {
    {1.0, QSize(632, 476), -320, -240, -321, -241, true, 1, 8},
    {1.5, QSize(948, 714), -480, -360, -482, -362, false, 3, 3},  // 128 tiles, 8 paints
    {2.0, QSize(1264, 952), -640, -480, -642, -482, true, 4, 6},  // 384 tiles, 24 paints
};

// One timer tick of the window, and the paints of that tick that follow it as events.
void Tick(TScanForm* f) {
  f->Timer1Timer(f->Timer1);
  const QDeadlineTimer deadline(10000);
  while (f->PaintsPending() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  ASSERT_FALSE(f->PaintsPending()) << "the tick's paints did not run";
}

const RatioCase* CaseOfThisRun() {
  const char* factor = std::getenv("QT_SCALE_FACTOR");
  const double ratio = factor != nullptr ? std::strtod(factor, nullptr) : 1.0;
  for (const RatioCase& c : kCases) {
    if (c.ratio == ratio) return &c;
  }
  return nullptr;
}

class DeviceRatio : public WindowsFixture {
 protected:
  void SetUp() override {
    WindowsFixture::SetUp();
    c = CaseOfThisRun();
    ASSERT_NE(c, nullptr) << "no expectations for this QT_SCALE_FACTOR";
    ASSERT_EQ(FormMandelbrotScan->devicePixelRatioF(), c->ratio);
  }

  const RatioCase* c = nullptr;
};

// The Mandelbrot picture of the default view at the case's ratio, from the canvases and the
// palette: where 128 r is a level's scale, the counts of that level's canvas, one per device
// pixel; otherwise a full paint of a fresh painter at the device destination.
QImage ExpectedDefaultPicture(const RatioCase& c, const Palette& palette) {
  return ExpectedPicture(c.levelScale, 128.0 * c.ratio, c.left, c.top, c.picture.width(),
                         c.picture.height(), palette);
}

TEST_F(DeviceRatio, FirstPicturesHoldDevicePixelsAndCompleteAsSoonAsAtRatioOne) {
  TScanForm* m = FormMandelbrotScan;
  TScanForm* j = FormJuliaScan;
  ASSERT_EQ(j->devicePixelRatioF(), c->ratio);
  for (int tick = 1; tick < c->completingTick; ++tick) {
    Tick(m);
    Tick(j);
    ASSERT_TRUE(m->Dirty()) << tick;
    ASSERT_TRUE(j->Dirty()) << tick;
    ASSERT_EQ(mandelbrot->LayerLevel(), -1) << tick;
  }
  Tick(m);
  Tick(j);
  EXPECT_FALSE(m->Dirty());
  EXPECT_FALSE(j->Dirty());
  EXPECT_EQ(Picture(j).size(), c->picture);
  EXPECT_EQ(m->Image1->PictureRatio(), c->ratio);

  const QImage picture = Picture(m);
  ASSERT_EQ(picture.size(), c->picture);
  const QImage expected = ExpectedDefaultPicture(*c, mandelbrot->CurrentPalette());
  for (int y = 0; y < expected.height(); ++y) {
    for (int x = 0; x < expected.width(); ++x) {
      ASSERT_EQ(picture.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
    }
  }

  // The copy is that device picture, whole.
  m->MenuCopy->trigger();
  const QImage copied = QGuiApplication::clipboard()->image();
  EXPECT_EQ(copied.size(), c->picture);
  EXPECT_EQ(copied.convertToFormat(QImage::Format_RGB32), picture);
}

// A painter that answers each Paint with the next status of a script (then 0) and logs calls.
struct ScriptedPainter : CMapPainter {
  std::vector<int> statuses;
  std::vector<std::string> calls;
  std::vector<MapRect> worlds;
  std::vector<TRect> dests;
  int Paint(MapRect world, TCanvas*, TRect dest) override {
    calls.push_back("Paint");
    worlds.push_back(world);
    dests.push_back(dest);
    const std::size_t i = calls.size() - 1;
    return i < statuses.size() ? statuses[i] : 0;
  }
  void Draw(MapRect, TCanvas*, TRect) override { calls.push_back("Draw"); }
};

TEST_F(DeviceRatio, ATickPaintsUpToRatioSquaredTimesAndStopsAtTheFirstCompletePaint) {
  TScanForm* f = FormJuliaScan;
  const std::vector<std::string> unfinished = [&] {
    std::vector<std::string> calls(static_cast<std::size_t>(c->paintsPerTick), "Paint");
    calls.push_back("Draw");
    return calls;
  }();

  ScriptedPainter never;  // every paint unfinished
  never.statuses.assign(100, 2);
  f->SetPainter(&never);
  // The tick itself makes one paint; each further paint of the tick is an event of its own, so
  // the thread is never blocked for more than one paint. At ratio 1 the tick is all there is.
  f->Timer1Timer(f->Timer1);
  if (c->paintsPerTick == 1) {
    EXPECT_EQ(never.calls, unfinished);
  } else {
    EXPECT_EQ(never.calls, std::vector<std::string>{"Paint"});
  }
  EXPECT_EQ(f->PaintsPending(), c->paintsPerTick > 1);
  EXPECT_TRUE(f->Dirty());
  ASSERT_TRUE(QTest::qWaitFor([f] { return !f->PaintsPending(); }, 10000))
      << "the tick's paints did not run";
  EXPECT_EQ(never.calls, unfinished);  // the stand-in once, after the tick's last paint
  EXPECT_TRUE(f->Dirty());
  // Every paint asks for the same view: the default plane rectangle on the whole device picture.
  const double r = 1.0 / (128.0 * c->ratio);
  for (std::size_t i = 0; i < never.dests.size(); ++i) {
    EXPECT_EQ(never.worlds[i].left, c->left * r);
    EXPECT_EQ(never.worlds[i].top, c->top * r);
    EXPECT_EQ(never.worlds[i].right, (c->left + c->picture.width()) * r);
    EXPECT_EQ(never.worlds[i].bottom, (c->top + c->picture.height()) * r);
    EXPECT_EQ(never.dests[i].Right, c->picture.width());
    EXPECT_EQ(never.dests[i].Bottom, c->picture.height());
  }

  ScriptedPainter second;  // the second paint completes
  second.statuses = {2, 0};
  f->SetPainter(&second);
  Tick(f);
  if (c->paintsPerTick >= 2) {
    EXPECT_EQ(second.calls, (std::vector<std::string>{"Paint", "Paint"}));
    EXPECT_FALSE(f->Dirty());
  } else {
    EXPECT_EQ(second.calls, (std::vector<std::string>{"Paint", "Draw"}));
    EXPECT_TRUE(f->Dirty());
  }

  ScriptedPainter first;  // complete at once: one paint, however high the ratio
  f->SetPainter(&first);
  Tick(f);
  Tick(f);  // idle
  EXPECT_EQ(first.calls, (std::vector<std::string>{"Paint"}));
  f->SetPainter(julia);
}

TEST_F(DeviceRatio, ADragBetweenThePaintsOfATickMovesTheRestOfTheTick) {
  if (c->paintsPerTick == 1) GTEST_SKIP() << "one paint a tick: nothing comes between";
  TScanForm* f = FormJuliaScan;
  ScriptedPainter never;
  never.statuses.assign(100, 2);
  f->SetPainter(&never);
  f->Timer1Timer(f->Timer1);
  ASSERT_EQ(never.calls, std::vector<std::string>{"Paint"});
  // Pan by 10 logical pixels to the right before the tick's next paint.
  SendMouse(f, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 300, 200);
  SendMouse(f, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, 290, 200);
  SendMouse(f, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, 290, 200);
  ASSERT_EQ(f->OffsetX(), -310);
  ASSERT_TRUE(QTest::qWaitFor([f] { return !f->PaintsPending(); }, 10000))
      << "the tick's paints did not run";

  std::vector<std::string> expected{"Paint", "Draw"};  // the quick draw of the pan
  for (int i = 1; i < c->paintsPerTick; ++i) expected.push_back("Paint");
  expected.push_back("Draw");
  EXPECT_EQ(never.calls, expected);
  const double r = 1.0 / (128.0 * c->ratio);
  const auto moved = static_cast<double>(DeviceOffset(-310, c->ratio));
  EXPECT_EQ(never.worlds.front().left, c->left * r);
  for (std::size_t i = 1; i < never.worlds.size(); ++i) {
    EXPECT_EQ(never.worlds[i].left, moved * r) << i;
    EXPECT_EQ(never.worlds[i].top, c->top * r) << i;
  }
  f->SetPainter(julia);
}

// A painter whose full paint splits into Prepare and Draw, answering each Prepare (or Paint)
// with the next status of a script (then 0). Every call is logged, and marks its end with an
// event posted to the log: "|" in the log closes the event the call ran in.
struct PreparingPainter : CMapPainter {
  struct EndOfEvent : QObject {
    std::vector<std::string>* log = nullptr;
    bool event(QEvent* e) override {
      if (e->type() != QEvent::User) return QObject::event(e);
      log->push_back("|");
      return true;
    }
  };
  std::vector<int> statuses;
  std::vector<std::string>* log = nullptr;
  EndOfEvent end;
  std::size_t answered = 0;

  int Answer(const char* call) {
    log->push_back(call);
    QCoreApplication::postEvent(&end, new QEvent(QEvent::User));
    const std::size_t i = answered++;
    return i < statuses.size() ? statuses[i] : 0;
  }
  bool CanPrepare() const override { return true; }
  int Prepare(MapRect, TRect) override { return Answer("Prepare"); }
  int Paint(MapRect, TCanvas*, TRect) override { return Answer("Paint"); }
  void Draw(MapRect, TCanvas*, TRect) override { static_cast<void>(Answer("Draw")); }
};

// Logs every repaint of the whole picture.
struct RepaintLog : QObject {
  QWidget* image = nullptr;
  std::vector<std::string>* log = nullptr;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == image && e->type() == QEvent::Paint &&
        static_cast<QPaintEvent*>(e)->rect() == image->rect()) {
      log->push_back("repaint");
    }
    return false;
  }
};

// With several paints a tick, each picture-sized pass of a tick runs in an event of its own: a
// paint (prepared: computing only), the drawing of the cached layer onto the picture (the new
// picture, or the stand-in when the tick's last paint is unfinished), and the repaint, asked
// for and made by the next repaint event. At ratio 1 the tick's one paint draws and repaints
// the picture itself, within the tick.
TEST_F(DeviceRatio, EachPicturePassOfATickIsAnEventOfItsOwn) {
  TScanForm* f = FormJuliaScan;
  const int n = c->paintsPerTick;
  struct Script {
    const char* name;
    std::vector<int> statuses;
    std::vector<std::string> expected;  // at ratio 1, then with several paints a tick
    std::vector<std::string> expectedSeveral;
  };
  std::vector<std::string> unfinished;  // all paints of the tick unfinished, several a tick
  for (int i = 0; i < n; ++i) unfinished.insert(unfinished.end(), {"Prepare", "|"});
  unfinished.insert(unfinished.end(), {"Draw", "|", "repaint"});
  const Script scripts[] = {
      {"completes on the second paint",
       {2, 0},
       {"Paint", "Draw", "repaint", "|", "|"},
       {"Prepare", "|", "Prepare", "|", "Draw", "|", "repaint"}},
      {"unfinished", std::vector<int>(100, 2), {"Paint", "Draw", "repaint", "|", "|"}, unfinished},
  };
  std::vector<std::string> calls;
  RepaintLog repaints;
  repaints.image = f->Image1;
  repaints.log = &calls;
  for (const Script& script : scripts) {
    PreparingPainter painter;
    painter.statuses = script.statuses;
    painter.log = &calls;
    painter.end.log = &calls;
    f->SetPainter(&painter);
    QCoreApplication::sendPostedEvents();  // whatever the windows had still to do
    QCoreApplication::processEvents();
    calls.clear();
    f->Image1->installEventFilter(&repaints);
    const std::vector<std::string>& expected = n == 1 ? script.expected : script.expectedSeveral;
    f->Timer1Timer(f->Timer1);
    const QDeadlineTimer deadline(10000);
    while (calls.size() < expected.size() && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    f->Image1->removeEventFilter(&repaints);
    EXPECT_EQ(calls, expected) << script.name;
    EXPECT_FALSE(f->PaintsPending()) << script.name;
    const bool completes = n > 1 && script.statuses.size() == 2;  // in the tick's second paint
    EXPECT_EQ(f->Dirty(), !completes) << script.name;
    f->SetPainter(julia);
  }
}

TEST_F(DeviceRatio, PointerOffsetsAndReadoutsStayLogical) {
  TScanForm* f = FormMandelbrotScan;
  const auto mouse = [f](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, int x,
                         int y) { SendMouse(f, type, button, buttons, x, y); };
  mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 300, 200);
  EXPECT_EQ(f->AnchorX(), -0.15625);
  EXPECT_EQ(f->AnchorY(), -0.3125);
  mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, 301, 201);
  mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, 301, 201);
  EXPECT_EQ(f->OffsetX(), -321);
  EXPECT_EQ(f->OffsetY(), -241);
  EXPECT_EQ(f->Panel2->text(), "X=-0.1562");
  EXPECT_EQ(f->Panel3->text(), "Y=-0.3125");

  // The picture follows in whole device pixels: floor(offset x ratio).
  ScriptedPainter recorder;
  f->SetPainter(&recorder);
  f->Timer1Timer(f->Timer1);
  ASSERT_EQ(recorder.worlds.size(), 1u);
  const double r = 1.0 / (128.0 * c->ratio);
  EXPECT_EQ(recorder.worlds[0].left, c->dragLeft * r);
  EXPECT_EQ(recorder.worlds[0].top, c->dragTop * r);
  EXPECT_EQ(recorder.dests[0].Left, 0);
  EXPECT_EQ(recorder.dests[0].Top, 0);
  f->SetPainter(mandelbrot);
}

// Two screens side by side: ratio 1 from x 0, ratio 2 from x 1600 (logical), the RandR monitors
// of the Xvfb that tests/support/XvfbScreens.cpp starts, on the xcb platform.
using ScreenChange = WindowsFixture;

// Moves the window and waits for the X server to have placed it. On the new screen, Qt (6.8)
// first gives the window the device size it had at the old ratio, and its own logical size only
// once the server has resized the native window; the picture follows each size. Nothing is
// painted meanwhile: the picture must follow the move itself, not a paint's late check of the
// ratio.
void MoveTo(TScanForm* f, int x, int y) {
  f->setUpdatesEnabled(false);
  f->move(x, y);
  QGuiApplication::sync();
  f->setUpdatesEnabled(true);
}

TEST_F(ScreenChange, PictureFollowsTheWindowToAScreenOfAnotherRatio) {
  TScanForm* f = FormMandelbrotScan;
  ASSERT_EQ(f->devicePixelRatioF(), 1.0);
  for (int tick = 0; tick < 8; ++tick) f->Timer1Timer(f->Timer1);
  ASSERT_FALSE(f->Dirty());
  const QImage atOne = Picture(f);
  ASSERT_EQ(atOne.size(), QSize(632, 476));

  MoveTo(f, 1700, 50);
  ASSERT_EQ(f->devicePixelRatioF(), 2.0);
  EXPECT_TRUE(f->Dirty());
  // At once a new device picture, showing the cached layer enlarged.
  const QImage moved = Picture(f);
  ASSERT_EQ(moved.size(), QSize(1264, 952));
  for (int y = 0; y < 952; ++y) {
    for (int x = 0; x < 1264; ++x) {
      ASSERT_EQ(moved.pixel(x, y), atOne.pixel(x / 2, y / 2)) << x << "," << y;
    }
  }
  // Then the level-8 picture, in as many ticks as a start at ratio 2 takes.
  for (int tick = 1; tick < 6; ++tick) {
    Tick(f);
    ASSERT_TRUE(f->Dirty()) << tick;
  }
  Tick(f);
  EXPECT_FALSE(f->Dirty());
  EXPECT_EQ(Picture(f), ExpectedDefaultPicture(kCases[2], mandelbrot->CurrentPalette()));

  // Back on the first screen, the stored tiles of level 7 give the first picture in one tick.
  MoveTo(f, 90, 50);
  ASSERT_EQ(f->devicePixelRatioF(), 1.0);
  EXPECT_EQ(Picture(f).size(), QSize(632, 476));
  EXPECT_TRUE(f->Dirty());
  f->Timer1Timer(f->Timer1);
  EXPECT_FALSE(f->Dirty());
  EXPECT_EQ(Picture(f), atOne);
}

TEST_F(ScreenChange, PictureFollowsAWindowWhoseNativeWindowWasMadeAnew) {
  TScanForm* f = FormMandelbrotScan;
  f->Timer1Timer(f->Timer1);
  const QPointer<QWindow> first = f->windowHandle();
  // Its native window destroyed, as Qt does when a window is taken into another, and shown again
  // with a new one.
  struct NativeWindow : QWidget {
    using QWidget::destroy;
  };
  f->hide();
  (f->*&NativeWindow::destroy)(true, true);
  ASSERT_TRUE(first.isNull());
  f->show();
  ASSERT_NE(f->windowHandle(), nullptr);
  ASSERT_EQ(f->Image1->PictureRatio(), 1.0);

  MoveTo(f, 1700, 50);
  ASSERT_EQ(f->devicePixelRatioF(), 2.0);
  EXPECT_EQ(f->Image1->PictureRatio(), 2.0);
  EXPECT_EQ(Picture(f).size(), QSize(1264, 952));
  EXPECT_TRUE(f->Dirty());
}

}  // namespace
