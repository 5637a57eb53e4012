#include <QAction>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QMenu>
#include <QPaintEvent>
#include <QTimer>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "canvas/MandelbrotCanvas.h"
#include "tests/ui/WindowsFixture.h"

namespace {

using ScanView = WindowsFixture;

QString Caption(const char* utf8) { return QString::fromUtf8(utf8); }

TEST_F(ScanView, ConstructedStateAndViewRectangle) {
  TScanForm* f = FormMandelbrotScan;
  EXPECT_EQ(f->AnchorX(), 0.0);
  EXPECT_EQ(f->AnchorY(), 0.0);
  EXPECT_EQ(f->OffsetX(), -320);
  EXPECT_EQ(f->OffsetY(), -240);
  EXPECT_EQ(f->Scale(), 128.0);
  EXPECT_EQ(f->ZoomLevel(), 42);
  EXPECT_FALSE(f->Dragging());
  EXPECT_TRUE(f->Dirty());  // set by SetPainter
  EXPECT_EQ(f->Panel1->text(), Caption("   128 倍"));
  EXPECT_EQ(f->Panel2->text(), "Panel2");
  EXPECT_EQ(f->Panel3->text(), "Panel3");

  // The first full paint asks the painter for plane x -2.5 .. 2.4375, y -1.875 .. 1.84375.
  struct Recorder : CMapPainter {
    MapRect world{};
    TRect dest{};
    int Paint(MapRect w, TCanvas*, TRect d) override {
      world = w;
      dest = d;
      return 0;
    }
  } recorder;
  f->SetPainter(&recorder);
  f->Timer1Timer(f->Timer1);
  EXPECT_EQ(recorder.world.left, -2.5);
  EXPECT_EQ(recorder.world.top, -1.875);
  EXPECT_EQ(recorder.world.right, 2.4375);
  EXPECT_EQ(recorder.world.bottom, 1.84375);
  EXPECT_EQ(recorder.dest.Left, 0);
  EXPECT_EQ(recorder.dest.Top, 0);
  EXPECT_EQ(recorder.dest.Right, 632);
  EXPECT_EQ(recorder.dest.Bottom, 476);
  EXPECT_FALSE(f->Dirty());
  f->SetPainter(mandelbrot);
}

// One zoom level with the scale and the Panel1 text it must produce. The number is rounded to an
// integer and padded to six columns; seven digits simply run wider.
struct ZoomCase {
  int level;
  double scale;  // 0: the unclamped power of two
  const char* panel;
};

// GoogleTest finds this overload by argument type and names the level in its messages instead of
// dumping the struct's bytes.
void PrintTo(const ZoomCase& z, std::ostream* os) { *os << "level " << z.level; }

// Joins the window fixture with the parameter interface, so every level is checked on a freshly
// set up fixture.
class ZoomTable : public WindowsFixture, public testing::WithParamInterface<ZoomCase> {};

TEST_P(ZoomTable, ScaleAndReadout) {
  const ZoomCase& z = GetParam();
  TScanForm* f = FormJuliaScan;
  f->SetZoomLevel(z.level);
  EXPECT_EQ(f->ZoomLevel(), z.level);
  // Six levels double the scale: level 42 gives 2^(42/6) = 128 and level 48 gives 256. Cases that
  // state a scale skip the power, which the clamped levels need.
  const double expected = z.scale != 0 ? z.scale : std::pow(2.0, z.level / 6.0);
  EXPECT_EQ(f->Scale(), expected);
  EXPECT_EQ(f->Panel1->text(), QString::fromUtf8(z.panel));
  EXPECT_EQ(f->OffsetX(), -320);  // the anchor is the origin: nothing moves
  EXPECT_EQ(f->OffsetY(), -240);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, ZoomTable,
    testing::Values(ZoomCase{19, 10.0, "    10 倍"}, ZoomCase{20, 0, "    10 倍"},
                    ZoomCase{42, 128.0, "   128 倍"}, ZoomCase{43, 0, "   144 倍"},
                    ZoomCase{48, 256.0, "   256 倍"}, ZoomCase{114, 524288.0, "524288 倍"},
                    ZoomCase{119, 0, "934175 倍"}, ZoomCase{120, 1000000.0, "1000000 倍"}),
    [](const testing::TestParamInfo<ZoomCase>& param) {
      return "Level" + std::to_string(param.param.level);
    });

TEST_F(ScanView, SixNotchesHalveOrDoubleTheScale) {
  TScanForm* f = FormMandelbrotScan;
  for (int notch = 0; notch < 6; ++notch) {
    EXPECT_GT(f->Scale(), 64.0) << notch << " notches out";
    SendWheel(f, {0, -120});
  }
  EXPECT_EQ(f->Scale(), 64.0);
  EXPECT_EQ(f->Panel1->text(), Caption("    64 倍"));
  for (int notch = 0; notch < 12; ++notch) {
    EXPECT_LT(f->Scale(), 256.0) << notch << " notches in";
    SendWheel(f, {0, 120});
  }
  EXPECT_EQ(f->Scale(), 256.0);
  EXPECT_EQ(f->Panel1->text(), Caption("   256 倍"));
}

// A step is accepted while the current scale is still inside the limit, even if the result has to
// be clamped. Level 119 may therefore go up to 120, but at 120 the scale equals the maximum and
// the next step is refused, leaving both the level and the handled flag alone.
TEST_F(ScanView, WheelStepsStopOneLevelPastEachLimit) {
  TScanForm* f = FormMandelbrotScan;
  bool handled = false;
  f->SetZoomLevel(119);
  f->FormMouseWheelUp(f, {}, {}, handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(f->ZoomLevel(), 120);
  EXPECT_EQ(f->Scale(), 1000000.0);
  handled = false;
  f->FormMouseWheelUp(f, {}, {}, handled);  // refused
  EXPECT_FALSE(handled);
  EXPECT_EQ(f->ZoomLevel(), 120);
  f->FormMouseWheelDown(f, {}, {}, handled);
  EXPECT_EQ(f->ZoomLevel(), 119);
  // The scale is derived again from the level, so stepping back from the clamped 1000000 gives
  // exactly the power for 119, with no trace of the clamp.
  EXPECT_EQ(f->Scale(), std::pow(2.0, 119 / 6.0));

  f->SetZoomLevel(20);
  handled = false;
  f->FormMouseWheelDown(f, {}, {}, handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(f->ZoomLevel(), 19);
  EXPECT_EQ(f->Scale(), 10.0);
  handled = false;
  f->FormMouseWheelDown(f, {}, {}, handled);
  EXPECT_FALSE(handled);
  EXPECT_EQ(f->ZoomLevel(), 19);
  // Wheel steps about the origin anchor keep the origin at client (320, 240).
  EXPECT_EQ(f->OffsetX(), -320);
  EXPECT_EQ(f->OffsetY(), -240);
}

// A press sets the anchor to the plane point under the pointer, here (420 - 320) / 128 = 0.78125.
// A zoom step then adds anchor * (new scale - old scale) to the offset and truncates the sum
// toward zero, so a step up and a step down need not return to the starting offset.
TEST_F(ScanView, ZoomKeepsTheAnchorWithTruncatedOffsets) {
  TScanForm* f = FormMandelbrotScan;
  f->Image1MouseDown(f->Image1, mbLeft, {}, 420, 240);
  f->Image1MouseUp(f->Image1, mbMiddle, {}, 420, 240);
  EXPECT_EQ(f->AnchorX(), 0.78125);
  EXPECT_EQ(f->AnchorY(), 0.0);
  bool handled = false;
  f->FormMouseWheelUp(f, {}, {}, handled);
  EXPECT_EQ(f->ZoomLevel(), 43);
  // The scale goes from 128 to about 143.68: -320 + 0.78125 * 15.68 = -307.75, truncated to -307.
  // Rounding down would give -308.
  EXPECT_EQ(f->OffsetX(), -307);
  EXPECT_EQ(f->OffsetY(), -240);
  f->FormMouseWheelDown(f, {}, {}, handled);
  // The way back starts from the truncated value: -307 - 12.25 = -319.25, which becomes -319 and
  // not the original -320.
  EXPECT_EQ(f->OffsetX(), -319);

  TScanForm* g = FormJuliaScan;
  g->Image1MouseDown(g->Image1, mbMiddle, {}, 420, 240);
  g->FormMouseWheelDown(g, {}, {}, handled);
  // The middle button anchors too; with the anchor at the origin the offset would still be -320.
  // Level 41 has a scale of about 114.04, so -320 - 10.91 = -330.91 becomes -330.
  EXPECT_EQ(g->OffsetX(), -330);
}

// Deltas add up until they reach 120, so fine-grained wheels zoom at the same rate as notched
// ones. Two turns of 60 make one step, 360 makes three at once, and -30 followed by -90 makes one
// step down.
TEST_F(ScanView, WheelEventsStepOncePer120Units) {
  TScanForm* f = FormJuliaScan;
  // Sent to the window, where a real wheel event arrives after the image passes it on (the
  // end-to-end test turns a real wheel).
  SendWheel(f, {0, 60});
  EXPECT_EQ(f->ZoomLevel(), 42);
  SendWheel(f, {0, 60});
  EXPECT_EQ(f->ZoomLevel(), 43);
  SendWheel(f, {0, 360});
  EXPECT_EQ(f->ZoomLevel(), 46);
  SendWheel(f, {0, -240});
  EXPECT_EQ(f->ZoomLevel(), 44);
  SendWheel(f, {0, -30});
  SendWheel(f, {0, -90});
  EXPECT_EQ(f->ZoomLevel(), 43);
}

TEST_F(ScanView, EveryNotchZoomsWhateverTheModifiers) {
  TScanForm* f = FormMandelbrotScan;
  // With Alt held Qt delivers a vertical turn as a horizontal delta.
  SendWheel(f, {120, 0}, Qt::AltModifier);
  EXPECT_EQ(f->ZoomLevel(), 43);
  SendWheel(f, {-120, 0}, Qt::AltModifier);
  SendWheel(f, {-120, 0}, Qt::AltModifier);
  EXPECT_EQ(f->ZoomLevel(), 41);
  SendWheel(f, {0, 120}, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(f->ZoomLevel(), 42);
  // A delta that is only horizontal counts in steps of 120 as well, sharing the remainder.
  SendWheel(f, {60, 0});
  EXPECT_EQ(f->ZoomLevel(), 42);
  SendWheel(f, {0, 60});
  EXPECT_EQ(f->ZoomLevel(), 43);
  SendWheel(f, {-360, 0});
  EXPECT_EQ(f->ZoomLevel(), 40);
  // Both at once: the vertical delta is the wheel's.
  SendWheel(f, {-120, 240});
  // Only the vertical 240 counts, two steps from 40 to 42; adding the horizontal -120 would have
  // ended at 41.
  EXPECT_EQ(f->ZoomLevel(), 42);
  EXPECT_EQ(f->OffsetX(), -320);
  EXPECT_EQ(f->OffsetY(), -240);
}

// Checks the two free functions on their own, without a window.
TEST(DeviceRules, OffsetsAndPaintsPerTick) {
  struct OffsetCase {
    int offset;
    double ratio;
    std::int64_t device;
  };
  // Offsets round down, not toward zero: -307 * 1.5 = -460.5 becomes -461 and 307 * 1.5 = 460.5
  // becomes 460. The last two cases leave the int range, hence the 64-bit result.
  for (const OffsetCase& c :
       {OffsetCase{-320, 1.0, -320}, OffsetCase{-307, 1.0, -307}, OffsetCase{-320, 1.5, -480},
        OffsetCase{-307, 1.5, -461}, OffsetCase{307, 1.5, 460}, OffsetCase{-321, 2.0, -642},
        OffsetCase{INT_MIN, 2.0, -4294967296LL}, OffsetCase{INT_MAX, 1.25, 2684354558LL}}) {
    EXPECT_EQ(DeviceOffset(c.offset, c.ratio), c.device) << c.offset << " at " << c.ratio;
  }
  struct PaintsCase {
    double ratio;
    int paints;
  };
  // The count is the ratio squared, rounded up and at least 1: 1.25 gives 1.5625 and so 2, 1.5
  // gives 2.25 and so 3. The square of the double nearest to the root of 2 lies a hair above 2,
  // and that excess must not cost a third paint.
  for (const PaintsCase& c :
       {PaintsCase{1.0, 1}, PaintsCase{1.25, 2}, PaintsCase{std::sqrt(2.0), 2}, PaintsCase{1.5, 3},
        PaintsCase{2.0, 4}, PaintsCase{3.0, 9}, PaintsCase{0.5, 1}}) {
    EXPECT_EQ(PaintsPerTick(c.ratio), c.paints) << c.ratio;
  }
}

// Larger pictures get paints by the 256-pixel blocks they span, to the nearest against the
// designed picture's 3 x 2; the designed client area keeps ceil(ratio^2) at every ratio.
TEST(DeviceRules, PaintsPerTickFollowThePicturesBlocks) {
  struct Case {
    double ratio;
    int width, height;  // [device px]
    int paints;
  };
  for (const Case& c : {Case{1.0, 632, 476, 1}, Case{1.5, 948, 714, 3}, Case{2.0, 1264, 952, 4},
                        Case{3.0, 1896, 1428, 9}, Case{1.0, 400, 300, 1}, Case{1.0, 0, 0, 1},
                        Case{1.0, 769, 476, 1}, Case{1.0, 1025, 476, 2}, Case{1.0, 1280, 720, 2},
                        Case{1.0, 1920, 1080, 7}, Case{1.0, 3840, 2160, 22},
                        Case{2.0, 3840, 2160, 22}, Case{1.0, INT_MAX, INT_MAX, INT_MAX}}) {
    EXPECT_EQ(PaintsPerTick(c.ratio, c.width, c.height), c.paints)
        << c.width << " x " << c.height << " at " << c.ratio;
  }
}

TEST_F(ScanView, DragPansByWholePixelsAndReturnsExactly) {
  TScanForm* f = FormMandelbrotScan;
  const auto mouse = [f](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, int x,
                         int y) { SendMouse(f, type, button, buttons, x, y); };
  mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 100, 100);
  EXPECT_TRUE(f->Dragging());
  mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, 130, 90);
  // The pointer went 30 right and 10 up, so the offset changes by the opposite amounts: -320 - 30
  // and -240 + 10. The grabbed point stays at (130 - 350) / 128 = -1.71875, the same as (100 -
  // 320) / 128 before the move.
  EXPECT_EQ(f->OffsetX(), -350);
  EXPECT_EQ(f->OffsetY(), -230);
  // The read-outs show the grabbed point, which stays under the pointer.
  EXPECT_EQ(f->Panel2->text(), "X=-1.719");
  EXPECT_EQ(f->Panel3->text(), "Y=-1.094");
  mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, -5000, 9000);  // outside the window
  mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, 100, 100);
  // Returning the pointer to the press position restores the offsets exactly, however far it
  // strayed, so no rounding error builds up during a drag.
  EXPECT_EQ(f->OffsetX(), -320);
  EXPECT_EQ(f->OffsetY(), -240);
  EXPECT_TRUE(f->Dirty());
  mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, 100, 100);
  EXPECT_FALSE(f->Dragging());

  // Without a button only the read-outs change; the right button neither drags nor anchors.
  mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, 200, 200);
  mouse(QEvent::MouseMove, Qt::NoButton, Qt::RightButton, 260, 200);
  EXPECT_FALSE(f->Dragging());
  EXPECT_EQ(f->OffsetX(), -320);
  // Still the anchor of the left press at x = 100; the right press at x = 200 would have made it
  // -0.9375.
  EXPECT_EQ(f->AnchorX(), -1.71875);
  EXPECT_EQ(f->Panel2->text(), "X=-0.4688");
}

// Both offsets start 5 short of an int limit and the drag pushes each 100 further out, so the sums
// must be clamped instead of wrapping to the opposite sign.
TEST_F(ScanView, OffsetsSaturateInsteadOfOverflowing) {
  TScanForm* f = FormMandelbrotScan;
  f->SetOffsets(INT_MAX - 5, INT_MIN + 5);
  f->Image1MouseDown(f->Image1, mbLeft, {}, 0, 0);
  f->Image1MouseMove(f->Image1, {}, -100, 100);
  EXPECT_EQ(f->OffsetX(), INT_MAX);
  EXPECT_EQ(f->OffsetY(), INT_MIN);
  f->Image1MouseUp(f->Image1, mbLeft, {}, 0, 0);
  bool handled = false;
  f->FormMouseWheelUp(f, {}, {}, handled);  // anchor ~ 1.6e7 plane units: products overflow int
  EXPECT_EQ(f->OffsetX(), INT_MAX);
  EXPECT_EQ(f->OffsetY(), INT_MIN);
  f->UpdateView(false);  // a view wholly outside the bounds draws nothing and finishes
  EXPECT_FALSE(f->Dirty());
}

// The picture takes several ticks to compute. Until the eighth the painter has no complete layer,
// which it reports as level -1, and the window stays dirty.
TEST_F(ScanView, FirstPictureCompletesOnTheEighthTick) {
  TScanForm* f = FormMandelbrotScan;
  for (int tick = 1; tick <= 7; ++tick) {
    f->Timer1Timer(f->Timer1);
    ASSERT_TRUE(f->Dirty()) << tick;
    ASSERT_EQ(mandelbrot->LayerLevel(), -1) << tick;
  }
  f->Timer1Timer(f->Timer1);
  EXPECT_FALSE(f->Dirty());
  EXPECT_EQ(mandelbrot->LayerLevel(), 7);
  f->Timer1Timer(f->Timer1);  // idle ticks do nothing
  EXPECT_FALSE(f->Dirty());

  // Every pixel has the colour of the count at the plane point it shows.
  const QImage picture = Picture(f);
  ASSERT_EQ(picture.size(), QSize(632, 476));
  // A separate canvas evaluates each point directly, so the comparison does not rely on the tiles
  // the painter has stored.
  MandelbrotCanvas reference(memory);
  for (int y = 0; y < 476; ++y) {
    for (int x = 0; x < 632; ++x) {
      const int count = reference.Evaluate((x - 320) / 128.0, (y - 240) / 128.0);
      ASSERT_EQ(picture.pixel(x, y), PixelOf(*mandelbrot, count)) << x << "," << y;
    }
  }
}

// The colour is visible only while Paint runs, so the probe reads the panel from inside the call.
// Its form pointer must be set before the tick, because Paint dereferences it.
TEST_F(ScanView, PanelTurnsRedWhileAFullPaintRuns) {
  struct Probe : CMapPainter {
    TScanForm* form = nullptr;
    QColor during;
    int Paint(MapRect, TCanvas*, TRect) override {
      during = form->Panel1->palette().color(QPalette::Window);
      return 2;
    }
  } probe;
  TScanForm* f = FormJuliaScan;
  probe.form = f;
  f->SetPainter(&probe);
  f->Timer1Timer(f->Timer1);
  EXPECT_EQ(probe.during, QColor(255, 0, 0));
  EXPECT_EQ(f->Panel1->palette().color(QPalette::Window), QColor(128, 128, 128));
  EXPECT_TRUE(f->Dirty());  // unfinished: asked again next tick
  f->SetPainter(julia);
}

TEST_F(ScanView, GammaAndHueReachOnlyTheWindowsOwnPainterClass) {
  TScanForm* f = FormJuliaScan;
  f->SetPainter(mandelbrot);  // not a Julia painter: ignored
  Settle(f);
  f->SetHue(200);
  EXPECT_FALSE(f->Dirty());
  EXPECT_EQ(mandelbrot->CurrentPalette().Hue(), 90);
  f->SetPainter(nullptr);
  f->SetGamma(0.5);
  f->UpdateView(false);  // no painter: nothing drawn, no painter reached
  EXPECT_TRUE(log.empty());
  f->SetPainter(julia);
  f->SetHue(200);
  EXPECT_EQ(julia->CurrentPalette().Hue(), 200);
  EXPECT_TRUE(f->Dirty());
}

}  // namespace

namespace {

// Records what a window asks of its painter.
struct CallLog : CMapPainter {
  std::vector<std::string> calls;
  std::vector<TRect> dests;
  // What Paint returns: 0 for a finished picture, 2 for one that needs another tick. A test
  // changes it between ticks.
  int status = 0;
  int Paint(MapRect, TCanvas*, TRect dest) override {
    calls.push_back("Paint");
    dests.push_back(dest);
    return status;
  }
  void Draw(MapRect, TCanvas*, TRect dest) override {
    calls.push_back("Draw");
    dests.push_back(dest);
  }
};

// Follows the order of painter calls through ticks, navigation and a resize. A paint that reports
// unfinished work is followed by Draw in the same tick, so the window has something to show
// meanwhile.
TEST_F(ScanView, UnfinishedPaintIsFollowedByAQuickDrawAndAFinishedOneIsNot) {
  CallLog painter;
  TScanForm* f = FormMandelbrotScan;
  f->SetPainter(&painter);
  painter.status = 2;
  f->Timer1Timer(f->Timer1);
  EXPECT_EQ(painter.calls, (std::vector<std::string>{"Paint", "Draw"}));
  EXPECT_TRUE(f->Dirty());
  painter.status = 0;
  painter.calls.clear();
  f->Timer1Timer(f->Timer1);
  f->Timer1Timer(f->Timer1);  // idle
  EXPECT_EQ(painter.calls, (std::vector<std::string>{"Paint"}));
  EXPECT_FALSE(f->Dirty());

  // Navigation draws quickly and never paints.
  painter.calls.clear();
  f->Image1MouseDown(f->Image1, mbLeft, {}, 10, 10);
  f->Image1MouseMove(f->Image1, {}, 20, 10);
  f->Image1MouseUp(f->Image1, mbLeft, {}, 20, 10);
  bool handled = false;
  f->FormMouseWheelUp(f, {}, {}, handled);
  // One Draw comes from the move and one from the wheel step; the press and the release ask for
  // nothing.
  EXPECT_EQ(painter.calls, (std::vector<std::string>{"Draw", "Draw"}));
  EXPECT_TRUE(f->Dirty());

  // A resized window shows the cached picture at once at its new size, and the next paint
  // covers the new client size.
  painter.calls.clear();
  painter.dests.clear();
  f->resize(300, 200);
  // No tick has run yet, so this Draw comes from the resize itself.
  EXPECT_EQ(painter.calls, std::vector<std::string>{"Draw"});
  EXPECT_TRUE(f->Dirty());
  f->Timer1Timer(f->Timer1);
  EXPECT_EQ(painter.calls, (std::vector<std::string>{"Draw", "Paint"}));
  ASSERT_EQ(painter.dests.size(), 2u);
  for (const TRect& dest : painter.dests) {
    EXPECT_EQ(dest.Right, 300);
    EXPECT_EQ(dest.Bottom, 200);
  }
  f->SetPainter(mandelbrot);
}

// Counts the repaints of a whole widget (those of a panel above it repaint only the panel's part).
struct RepaintCount : QObject {
  int repaints = 0;
  bool eventFilter(QObject* o, QEvent* e) override {
    repaints += e->type() == QEvent::Paint &&
                static_cast<QPaintEvent*>(e)->rect() == static_cast<QWidget*>(o)->rect();
    return false;
  }
};

// An unfinished paint leaves the cached layer as it was: the stand-in is drawn and repainted
// once after the last change of what the picture shows, not again on every unfinished tick.
TEST_F(ScanView, AnUnchangedStandInIsNeitherDrawnNorRepaintedAgain) {
  CallLog painter;
  painter.status = 2;
  TScanForm* f = FormMandelbrotScan;
  f->SetPainter(&painter);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
  QCoreApplication::processEvents();
  RepaintCount count;
  f->Image1->installEventFilter(&count);
  struct Step {
    const char* what;
    std::function<void()> before;
    std::vector<std::string> calls;  // of the step and the tick after it
    int repaints;
  };
  const Step steps[] = {
      {"first tick", [] {}, {"Paint", "Draw"}, 1},
      {"unfinished tick", [] {}, {"Paint"}, 0},
      {"unfinished tick", [] {}, {"Paint"}, 0},
      {"pan", [f] { f->SetOffsets(f->OffsetX() + 5, f->OffsetY()); }, {"Paint", "Draw"}, 1},
      {"unfinished tick", [] {}, {"Paint"}, 0},
      {"drag step",
       [f] {
         f->Image1MouseDown(f->Image1, mbLeft, {}, 10, 10);
         f->Image1MouseMove(f->Image1, {}, 20, 10);
         f->Image1MouseUp(f->Image1, mbLeft, {}, 20, 10);
       },
       {"Draw", "Paint", "Draw"},
       2},
      {"unfinished tick", [] {}, {"Paint"}, 0},
      {"picture of another size", [f] { f->resize(600, 400); }, {"Draw", "Paint", "Draw"}, 2},
      {"unfinished tick", [] {}, {"Paint"}, 0},
  };
  for (const Step& step : steps) {
    painter.calls.clear();
    count.repaints = 0;
    step.before();
    f->Timer1Timer(f->Timer1);
    EXPECT_EQ(painter.calls, step.calls) << step.what;
    EXPECT_EQ(count.repaints, step.repaints) << step.what;
    EXPECT_TRUE(f->Dirty()) << step.what;
  }
  f->Image1->removeEventFilter(&count);
  f->SetPainter(mandelbrot);
}

// An interactive resize delivers many resize events in one pass of the event loop: the picture
// follows them once, after the pass, at the size of the last; until then the old one stays.
TEST_F(ScanView, ResizesOfOnePassOfTheEventLoopMakeThePictureAnewOnce) {
  CallLog painter;
  TScanForm* f = FormMandelbrotScan;
  f->SetPainter(&painter);
  f->Timer1Timer(f->Timer1);
  QCoreApplication::processEvents();
  std::vector<std::string> inThePass;
  QSize pictureInThePass;
  QEventLoop loop;
  QTimer::singleShot(0, f, [&] {
    for (const QSize size : {QSize(300, 200), QSize(320, 210), QSize(340, 220), QSize(360, 230)}) {
      painter.calls.clear();
      f->resize(size);
      inThePass.insert(inThePass.end(), painter.calls.begin(), painter.calls.end());
    }
    pictureInThePass = Picture(f).size();
    painter.calls.clear();
    painter.dests.clear();
  });
  QTimer poll;  // ends the loop once the pass's last size was followed, or after 5 s
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (!painter.calls.empty()) loop.quit();
  });
  poll.start(1);
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(inThePass, std::vector<std::string>{});
  EXPECT_EQ(pictureInThePass, QSize(TScanForm::kClientWidth, TScanForm::kClientHeight));
  ASSERT_EQ(painter.calls, std::vector<std::string>{"Draw"});
  EXPECT_EQ(painter.dests[0].Right, 360);
  EXPECT_EQ(painter.dests[0].Bottom, 230);
  EXPECT_EQ(Picture(f).size(), QSize(360, 230));
  EXPECT_TRUE(f->Dirty());
  f->SetPainter(mandelbrot);
}

TEST_F(ScanView, QuickDrawShiftsTheCachedPictureAndComputesNothing) {
  TScanForm* f = FormMandelbrotScan;
  for (int tick = 0; tick < 8; ++tick) f->Timer1Timer(f->Timer1);
  ASSERT_FALSE(f->Dirty());
  const QImage before = Picture(f);
  const int tiles = mandelbrot->Canvases()[7].TileCount();

  f->Image1MouseDown(f->Image1, mbLeft, {}, 300, 200);
  f->Image1MouseMove(f->Image1, {}, 340, 180);  // the picture moves by (40, -20)
  EXPECT_TRUE(f->Dirty());
  EXPECT_EQ(mandelbrot->Canvases()[7].TileCount(), tiles);
  const QImage after = Picture(f);
  for (int y = 0; y < 476 - 20; ++y)
    for (int x = 40; x < 632; ++x)
      ASSERT_EQ(after.pixel(x, y), before.pixel(x - 40, y + 20)) << x << "," << y;
}

TEST_F(ScanView, ClickWithoutMovementRedrawsNothing) {
  TScanForm* f = FormMandelbrotScan;
  for (int tick = 0; tick < 8; ++tick) f->Timer1Timer(f->Timer1);
  ASSERT_FALSE(f->Dirty());
  const QImage before = Picture(f);
  f->Image1MouseDown(f->Image1, mbLeft, {}, 100, 100);
  f->Image1MouseUp(f->Image1, mbLeft, {}, 100, 100);
  EXPECT_FALSE(f->Dirty());
  EXPECT_EQ(f->OffsetX(), -320);
  EXPECT_EQ(Picture(f), before);

  // Reset draws nothing either: the picture changes at the next tick.
  f->Image1MouseDown(f->Image1, mbLeft, {}, 100, 100);
  f->Image1MouseMove(f->Image1, {}, 150, 100);
  const QImage panned = Picture(f);
  f->MenuReset->trigger();
  EXPECT_EQ(Picture(f), panned);
  // Reset has restored the starting offsets, and one tick is enough here where the first picture
  // took eight.
  f->Timer1Timer(f->Timer1);
  EXPECT_FALSE(f->Dirty());  // the layer still covers the view
  EXPECT_EQ(Picture(f), before);
}

// The same context menu event is sent twice, during a left-button drag and after its release, and
// only the second may open the menu. sendEvent delivers synchronously, so the state can be checked
// right after each call.
TEST_F(ScanView, MenuStaysClosedDuringADrag) {
  TScanForm* f = FormJuliaScan;
  const auto send = [f](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(50, 50), f->Image1->mapToGlobal(QPointF(50, 50)), button, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(f->Image1, &e);
  };
  const auto contextMenu = [f] {
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(50, 50),
                        f->Image1->mapToGlobal(QPoint(50, 50)));
    QApplication::sendEvent(f->Image1, &e);
  };
  send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
  contextMenu();
  EXPECT_FALSE(f->PopupMenu1->isVisible());
  send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
  EXPECT_FALSE(f->Dragging());
  contextMenu();
  EXPECT_TRUE(f->PopupMenu1->isVisible());
  f->PopupMenu1->hide();
}

// A release the window never sees (the button let go while the window was minimised, on another
// desktop or behind another) ends the drag where the pointer was last seen: a bare move pans
// nothing afterwards, the menu opens at once, and in the Mandelbrot window no constant is picked.
TEST_F(ScanView, DragEndsWhenItsReleaseIsLost) {
  enum class Loss { BareMove, RightPress, Hide, Minimise, Deactivate };
  struct LossCase {
    Loss loss;
    const char* name;
  };
  const LossCase losses[] = {{Loss::BareMove, "bare move"},
                             {Loss::RightPress, "right press"},
                             {Loss::Hide, "hide"},
                             {Loss::Minimise, "minimise"},
                             {Loss::Deactivate, "focus elsewhere"}};
  for (TScanForm* f :
       {static_cast<TScanForm*>(FormMandelbrotScan), static_cast<TScanForm*>(FormJuliaScan)}) {
    TScanForm* other = f == FormMandelbrotScan ? static_cast<TScanForm*>(FormJuliaScan)
                                               : static_cast<TScanForm*>(FormMandelbrotScan);
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::MiddleButton}) {
      for (const LossCase& c : losses) {
        SCOPED_TRACE(testing::Message()
                     << f->windowTitle().toStdString() << ", button " << button << ", " << c.name);
        f->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(f));
        log.clear();
        SendMouse(f, QEvent::MouseButtonPress, button, button, 100, 100);
        SendMouse(f, QEvent::MouseMove, Qt::NoButton, button, 130, 90);
        ASSERT_TRUE(f->Dragging());
        const int panX = f->OffsetX();
        const int panY = f->OffsetY();
        switch (c.loss) {
          case Loss::BareMove:
            SendMouse(f, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, 150, 150);
            break;
          case Loss::RightPress:
            SendMouse(f, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, 150, 150);
            break;
          case Loss::Hide:
            f->hide();
            f->show();
            break;
          case Loss::Minimise:
            f->showMinimized();
            f->showNormal();
            break;
          case Loss::Deactivate:
            other->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(other));
            break;
        }
        EXPECT_FALSE(f->Dragging());
        SendMouse(f, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, 300, 300);
        EXPECT_EQ(f->OffsetX(), panX);
        EXPECT_EQ(f->OffsetY(), panY);

        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(300, 300),
                               f->Image1->mapToGlobal(QPoint(300, 300)));
        QApplication::sendEvent(f->Image1, &menu);
        EXPECT_TRUE(f->PopupMenu1->isVisible());
        f->PopupMenu1->hide();
        if (c.loss == Loss::RightPress) {
          SendMouse(f, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, 300, 300);
        }
        EXPECT_TRUE(log.empty());  // no Julia constant was set
        EXPECT_EQ(julia->ConstantX(), 0.0);
        EXPECT_EQ(julia->ConstantY(), 0.0);
      }
    }
  }
  // A real release after all that still picks the constant.
  TScanForm* m = FormMandelbrotScan;
  SendMouse(m, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 10, 20);
  SendMouse(m, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, 10, 20);
  EXPECT_EQ(julia->ConstantX(), static_cast<double>(10 + m->OffsetX()) / m->Scale());
  EXPECT_EQ(julia->ConstantY(), static_cast<double>(20 + m->OffsetY()) / m->Scale());
}

}  // namespace
