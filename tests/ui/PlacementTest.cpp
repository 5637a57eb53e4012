// Placement on the desktop: a frame moves just far enough to lie inside the available screen
// area, once, and is then left where the user puts it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "ui/Placement.h"

namespace {

TEST(Placement, FramesMoveJustEnoughToLieInsideTheAvailableArea) {
  struct Case {
    const char* what;
    QRect available;
    QRect frame;
    QPoint expected;
  };
  const Case cases[] = {
      {"fits: stays", {0, 0, 1440, 900}, {90, 50, 634, 501}, {90, 50}},
      {"touches the right edge: stays", {0, 0, 1440, 900}, {806, 50, 634, 501}, {806, 50}},
      {"one pixel too far right", {0, 0, 1440, 900}, {807, 50, 634, 501}, {806, 50}},
      {"Julia window on 1280 x 720", {0, 0, 1280, 720}, {740, 50, 634, 501}, {646, 50}},
      {"below the bottom of a scaled desktop", {0, 0, 960, 540}, {90, 50, 634, 501}, {90, 39}},
      {"both ways", {0, 0, 960, 540}, {740, 50, 634, 501}, {326, 39}},
      {"under a top panel", {0, 32, 1280, 688}, {480, 10, 257, 95}, {480, 32}},
      {"beside a left dock", {64, 0, 1216, 720}, {10, 460, 257, 95}, {64, 460}},
      {"left of and above the area", {0, 0, 1440, 900}, {-20, -5, 257, 95}, {0, 0}},
      {"larger than the area: left and top edges kept",
       {0, 0, 600, 400},
       {90, 50, 634, 501},
       {0, 0}},
      {"second screen, fits", {1440, 0, 1920, 1080}, {1500, 100, 634, 501}, {1500, 100}},
      {"second screen, beyond its right edge",
       {1440, 0, 1920, 1080},
       {3000, 100, 634, 501},
       {2726, 100}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitFrameInto(c.frame, c.available), c.expected) << c.what;
  }
}

// The offscreen screen is 1440 x 900 with 2-pixel frames (see WidgetTestMain.cpp).
TEST(Placement, AWindowThatDoesNotFitIsMovedOnceThenLeftToTheUser) {
  QWidget window;
  window.resize(300, 200);
  window.move(1300, 850);
  KeepOnScreen(&window);
  window.show();
  // QTest::qWaitFor rather than QTRY_COMPARE, whose failure GoogleTest would not see.
  const QRect placed(1136, 696, 304, 204);
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.frameGeometry() == placed; }));
  EXPECT_EQ(window.frameGeometry(), placed);
  EXPECT_TRUE(window.screen()->availableGeometry().contains(window.frameGeometry()));

  // Once placed, the window goes wherever the user puts it, partly off-screen too, and stays
  // there once every pending event has been handled.
  window.move(1400, 20);
  const QPoint moved(1400, 20);
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.frameGeometry().topLeft() == moved; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(window.frameGeometry().topLeft(), moved);
}

TEST(Placement, AWindowThatFitsStaysExactlyWhereItWasPut) {
  QWidget window;
  window.resize(632, 476);
  window.move(740, 50);
  KeepOnScreen(&window);
  window.show();
  // The check runs once the show has settled; by then the window is exposed.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QCoreApplication::processEvents();
  EXPECT_EQ(window.frameGeometry(), QRect(740, 50, 636, 480));
}

}  // namespace
