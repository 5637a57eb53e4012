#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <QEvent>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <new>

#include "CJuliaPainter.h"
#include "CMandelbrotPainter.h"
#include "ColorTune.h"
#include "Startup.h"
#include "TestApplication.h"
#include "TileMemory.h"
#include "UnitJuliaScan.h"
#include "UnitMandelbrotScan.h"

namespace {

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
    EXPECT_EQ(FormMandelbrotScan->painter, MandelbrotPainterInstance());
    EXPECT_EQ(FormJuliaScan->painter, JuliaPainterInstance());
    EXPECT_EQ(typeid(*FormMandelbrotScan->painter), typeid(CMandelbrotPainter));
    EXPECT_EQ(typeid(*FormJuliaScan->painter), typeid(CJuliaPainter));
    // One bound on tile memory for both painters, by default a quarter of the machine's memory
    // up to 4 GiB.
    ASSERT_NE(TileMemoryInstance(), nullptr);
    EXPECT_EQ(&static_cast<CMandelbrotPainter*>(FormMandelbrotScan->painter)->Memory(),
              TileMemoryInstance());
    EXPECT_EQ(&static_cast<CJuliaPainter*>(FormJuliaScan->painter)->Memory(), TileMemoryInstance());
    const std::int64_t quarter =
        std::int64_t{sysconf(_SC_PHYS_PAGES)} * sysconf(_SC_PAGE_SIZE) / 4 / (1 << 20);
    EXPECT_EQ(DefaultTileMemoryMiB(), std::max<std::int64_t>(std::min<std::int64_t>(quarter, 4096),
                                                             MinimumTileMemoryMiB()));
    EXPECT_EQ(TileMemoryInstance()->Limit(), DefaultTileMemoryMiB() << 20);
    EXPECT_TRUE(FormMandelbrotScan->dirty);
    EXPECT_TRUE(FormJuliaScan->dirty);
    EXPECT_TRUE(FormMandelbrotScan->Timer1->isActive());
    EXPECT_EQ(FormMandelbrotScan->Timer1->interval(), 100);
    EXPECT_TRUE(FormJuliaScan->Timer1->isActive());
    // The focus starts in the Mandelbrot window, shown first, not in the last one shown.
    for (int i = 0; i < 100 && QApplication::activeWindow() != FormMandelbrotScan; ++i) {
      QTest::qWait(10);
    }
    EXPECT_EQ(QApplication::activeWindow(), FormMandelbrotScan);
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

TEST(Startup, SmallestTileMemoryHoldsALayerOfEachWindowAtFourDevicePixelsPerClientPixel) {
  // 2528 x 1904 level px snap to at most 11 x 9 blocks of 256: 44 x 36 tiles, with the tables
  // of up to four paths and the region table, twice.
  const std::int64_t layer = 44 * 36 * 16896 + 12 * 33280 + 526336;
  EXPECT_EQ(TileMemory::LayerBytes(2528, 1904), layer);
  EXPECT_EQ(MinimumTileMemoryMiB(), 53);
  EXPECT_GE(MinimumTileMemoryMiB() << 20, 2 * layer);
  EXPECT_LT((MinimumTileMemoryMiB() - 1) << 20, 2 * layer);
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
  EXPECT_EQ(app.reports[1], "");  // not an Exception: an empty message
  EXPECT_EQ(app.reports[2], "");
}

}  // namespace
