#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "app/Startup.h"
#include "canvas/TileMemory.h"
#include "gfx/TBitmap.h"
#include "painters/CJuliaPainter.h"
#include "painters/CMandelbrotPainter.h"
#include "tests/support/TestApplication.h"
#include "ui/ColorTune.h"
#include "ui/UnitJuliaScan.h"
#include "ui/UnitMandelbrotScan.h"

namespace {

// The machine's memory as the kernel reports it [bytes].
std::int64_t MachineMemoryBytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::int64_t kib = 0;
  while (meminfo >> key >> kib) {
    if (key == "MemTotal:") return kib * 1024;
    meminfo.ignore(64, '\n');
  }
  return 0;
}

// While a window's picture is unfinished, its running timer makes one full paint a tick, a
// tick every 100 ms. Qt's coarse timers fire each tick up to 10 ms off its time, but not off
// the beat: over seven ticks the mean spacing stays near the interval. The margin above it
// leaves room for a loaded machine delaying the last tick, not for a slower beat.
void ExpectOnePaintPerTickOf100Ms(TScanForm* form) {
  struct PaintClock : CMapPainter {
    std::vector<std::chrono::steady_clock::time_point> paints;
    int Paint(MapRect, TCanvas*, TRect) override {
      paints.push_back(std::chrono::steady_clock::now());
      return kBudgetSpent;  // never complete: the view stays dirty
    }
    void Draw(MapRect, TCanvas*, TRect) override {}
  } clock;
  CMapPainter* const painter = form->Painter();
  form->SetPainter(&clock);
  const bool painted = QTest::qWaitFor([&clock] { return clock.paints.size() >= 8; }, 5000);
  form->SetPainter(painter);
  ASSERT_TRUE(painted) << clock.paints.size() << " paints in 5 s";
  const double meanGap =
      std::chrono::duration<double, std::milli>(clock.paints[7] - clock.paints[0]).count() / 7;
  EXPECT_GE(meanGap, 90.0);
  EXPECT_LE(meanGap, 120.0);
}

TEST(Startup, CreatesTheWindowsInOrderAndAttachesThePainters) {
  TestApplication& app = TestApplication::Instance();
  app.reports.clear();
  bool checked = false;
  bool loopWentOn = false;
  QTimer::singleShot(0, [&] {
    checked = true;
    EXPECT_NE(FormMandelbrotScan, nullptr);
    EXPECT_NE(FormJuliaScan, nullptr);
    EXPECT_NE(Form1, nullptr);
    EXPECT_EQ(app.MainForm(), FormMandelbrotScan);
    EXPECT_TRUE(FormMandelbrotScan->isVisible());
    EXPECT_TRUE(FormJuliaScan->isVisible());
    EXPECT_TRUE(Form1->isVisible());
    EXPECT_EQ(FormMandelbrotScan->Painter(), MandelbrotPainterInstance());
    EXPECT_EQ(FormJuliaScan->Painter(), JuliaPainterInstance());
    EXPECT_EQ(typeid(*FormMandelbrotScan->Painter()), typeid(CMandelbrotPainter));
    EXPECT_EQ(typeid(*FormJuliaScan->Painter()), typeid(CJuliaPainter));
    // One bound on tile memory for both painters, by default at most a quarter of the machine's
    // memory and 4 GiB, but never below the smallest bound.
    ASSERT_NE(TileMemoryInstance(), nullptr);
    EXPECT_EQ(&static_cast<CMandelbrotPainter*>(FormMandelbrotScan->Painter())->Memory(),
              TileMemoryInstance());
    EXPECT_EQ(&static_cast<CJuliaPainter*>(FormJuliaScan->Painter())->Memory(),
              TileMemoryInstance());
    EXPECT_EQ(TileMemoryInstance()->Limit(), DefaultTileMemoryMiB() << 20);
    EXPECT_GE(DefaultTileMemoryMiB(), MinimumTileMemoryMiB());
    EXPECT_LE(DefaultTileMemoryMiB(), 4096);
    if (DefaultTileMemoryMiB() > MinimumTileMemoryMiB()) {
      EXPECT_LE(DefaultTileMemoryMiB() << 20, MachineMemoryBytes() / 4);
    }
    EXPECT_TRUE(FormMandelbrotScan->Dirty());
    EXPECT_TRUE(FormJuliaScan->Dirty());
    EXPECT_TRUE(FormMandelbrotScan->Timer1->isActive());
    EXPECT_TRUE(FormJuliaScan->Timer1->isActive());
    // The focus starts in the Mandelbrot window, shown first, not in the last one shown.
    EXPECT_TRUE(
        QTest::qWaitFor([] { return QApplication::activeWindow() == FormMandelbrotScan; }, 1000));
    ExpectOnePaintPerTickOf100Ms(FormMandelbrotScan);
    // Closing the Julia or the colour window only hides it; the loop goes on.
    FormJuliaScan->close();
    Form1->close();
    EXPECT_FALSE(FormJuliaScan->isVisible());
    QTimer::singleShot(0, [&] {
      loopWentOn = true;
      FormMandelbrotScan->close();  // ends the program
    });
  });
  EXPECT_EQ(RunMandelscan(), 0);
  EXPECT_TRUE(checked);
  EXPECT_TRUE(loopWentOn);
  EXPECT_TRUE(app.reports.empty());
  // The painters outlive the windows: nothing deletes them.
  app.ReleaseForms();
  EXPECT_EQ(FormMandelbrotScan, nullptr);
  EXPECT_EQ(FormJuliaScan, nullptr);
  EXPECT_EQ(Form1, nullptr);
  EXPECT_EQ(dynamic_cast<CMandelbrotPainter*>(MandelbrotPainterInstance())->MaxLevel(), 20);
}

TEST(Startup, AtTheSmallestTileMemoryBothWindowsCompleteAtFourDevicePixelsPerClientPixel) {
  // The largest pictures: the designed client area at ratio 4, placed so that their layers snap
  // to the most blocks of 256 level pixels (11 x 9: 44 x 36 tiles of 64). At 512 px per unit
  // level pixels are device pixels.
  constexpr int kWidth = 632 * 4;
  constexpr int kHeight = 476 * 4;
  constexpr double kScale = 512.0;
  const MapRect view{-1030 / kScale, -824 / kScale, (-1030 + kWidth) / kScale,
                     (-824 + kHeight) / kScale};
  constexpr int kPaintsToComplete = 44 * 36 / 16;  // each paint computes 16 tiles

  TileMemory memory(MinimumTileMemoryMiB() << 20);
  CMandelbrotPainter mandelbrot(memory);
  CJuliaPainter julia(memory);
  TBitmap pictures[2];
  for (TBitmap& p : pictures) {
    p.SetWidth(kWidth);
    p.SetHeight(kHeight);
  }
  // Filling in together, a paint each in turn: neither refuses the other room, so neither
  // computes a tile twice.
  int paints[2] = {0, 0};
  bool done[2] = {false, false};
  CLayerCashedPainter* painters[2] = {&mandelbrot, &julia};
  for (int turn = 0; turn < 4 * kPaintsToComplete && !(done[0] && done[1]); ++turn) {
    for (int w = 0; w < 2; ++w) {
      if (done[w]) continue;
      ++paints[w];
      done[w] =
          painters[w]->Paint(view, pictures[w].Canvas(), TRect{0, 0, kWidth, kHeight}) == kComplete;
      ASSERT_LE(memory.Used(), memory.Limit());
    }
  }
  EXPECT_TRUE(done[0] && done[1]);
  EXPECT_EQ(paints[0], kPaintsToComplete);
  EXPECT_EQ(paints[1], kPaintsToComplete);
  EXPECT_EQ(memory.Released(), 0);
}

class Thrower : public QObject {
 public:
  int kind = 0;
  bool event(QEvent*) override {
    if (kind == 0) throw Exception("out of tiles");
    if (kind == 1) throw std::bad_alloc();
    throw 42;
  }
};

TEST(Startup, ExceptionsFromHandlersAreReportedAndTheProgramGoesOn) {
  TestApplication& app = TestApplication::Instance();
  app.reports.clear();
  Thrower thrower;
  for (int kind = 0; kind < 3; ++kind) {
    thrower.kind = kind;
    QEvent event(QEvent::User);
    EXPECT_FALSE(QApplication::sendEvent(&thrower, &event));
  }
  ASSERT_EQ(app.reports.size(), 3u);
  EXPECT_EQ(app.reports[0], "out of tiles");
  EXPECT_EQ(app.reports[1], TApplication::kOutOfMemory);  // says what ran out
  EXPECT_EQ(app.reports[2], "");                          // not an Exception: an empty message
}

// What the program's own out-of-memory report writes, and that it asks for no window.
TEST(Startup, OutOfMemoryReportedOnStandardErrorOnceInAWhile) {
  TestApplication& app = TestApplication::Instance();
  const QWidgetList before = QApplication::topLevelWidgets();
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  FILE* capture = std::tmpfile();
  ASSERT_NE(capture, nullptr);
  dup2(fileno(capture), STDERR_FILENO);
  for (int i = 0; i < 3; ++i)
    app.TApplication::ShowOutOfMemory(Exception(TApplication::kOutOfMemory));
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::rewind(capture);
  std::string written;
  for (int c; (c = std::fgetc(capture)) != EOF;) written += static_cast<char>(c);
  std::fclose(capture);
  EXPECT_EQ(written, std::string("mandelscan: ") + TApplication::kOutOfMemory + "\n");
  EXPECT_EQ(QApplication::topLevelWidgets(), before);  // no box
}

}  // namespace
