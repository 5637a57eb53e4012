/*
 * Checks the colour window: its layout, its tie to the Mandelbrot window, and the way its two
 * sliders reach the palettes of both picture windows. The tests move sliders or trigger menu
 * actions, then read the palettes and the fixture's log, where "M" and "J" stand for a value sent
 * to the Mandelbrot and the Julia side. Comparing the whole log checks the order and the number of
 * sends at once, so a test that first moves a slider as preparation must clear the log before the
 * step it measures.
 */
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QWindow>

#include "tests/ui/WindowsFixture.h"

namespace {

using ColourWindow = WindowsFixture;

TEST_F(ColourWindow, LayoutAsDesigned) {
  TForm1* f = Form1;
  EXPECT_EQ(f->windowTitle(), QString::fromUtf8("色調整"));
  EXPECT_EQ(f->pos(), QPoint(480, 460));
  EXPECT_EQ(f->size(), QSize(255, 74));
  EXPECT_TRUE(f->windowFlags() & Qt::Tool);
  EXPECT_TRUE(f->windowFlags() & Qt::WindowStaysOnTopHint);
  struct Slider {
    QSlider* s;
    QRect geometry;
    int minimum, maximum, position, ticks;
  };
  // The first slider counts in tenths of gamma, so position 10 means 1.0; the second holds the hue
  // itself.
  for (const Slider& s : {Slider{f->TrackBar1, {66, 8, 185, 33}, 5, 15, 10, 1},
                          Slider{f->TrackBar2, {66, 39, 185, 34}, 10, 300, 90, 10}}) {
    EXPECT_EQ(s.s->geometry(), s.geometry);
    EXPECT_EQ(s.s->minimum(), s.minimum);
    EXPECT_EQ(s.s->maximum(), s.maximum);
    EXPECT_EQ(s.s->value(), s.position);
    EXPECT_EQ(s.s->tickInterval(), s.ticks);
    EXPECT_EQ(s.s->singleStep(), 1);
    EXPECT_EQ(s.s->pageStep(), 2);
    EXPECT_EQ(s.s->orientation(), Qt::Horizontal);
  }
  EXPECT_EQ(f->Label1->text(), QString::fromUtf8("ガンマ補正"));
  EXPECT_EQ(f->Label1->geometry(), QRect(8, 14, 52, 13));
  EXPECT_EQ(f->Label2->text(), QString::fromUtf8("色相"));
  EXPECT_EQ(f->Label2->geometry(), QRect(8, 43, 24, 13));
  ASSERT_EQ(f->PopupMenu1->actions().size(), 1);
  EXPECT_EQ(f->MenuReset->text(), QString::fromUtf8("リセット"));
}

// How a window manager keeps it (above the Mandelbrot window, without resizing or maximising,
// not taking the focus) is checked with a real one, end to end.
TEST_F(ColourWindow, KeepsItsSizeAndBelongsToTheMandelbrotWindow) {
  TForm1* f = Form1;
  // QWidget bounds resize() by the minimum and maximum size, so a fixed size must withstand a
  // request from the program as well.
  f->resize(400, 200);
  EXPECT_EQ(f->size(), QSize(255, 74));
  // What the desktop is told: a child of the Mandelbrot window, kept above it and minimised and
  // restored with it.
  ASSERT_NE(f->windowHandle(), nullptr);
  EXPECT_EQ(f->windowHandle()->transientParent(), FormMandelbrotScan->windowHandle());
}

TEST_F(ColourWindow, ColourMenuRestoresAMinimisedColourWindow) {
  // The casts give both pointers one type, without which the element type of the braced list could
  // not be deduced.
  for (TScanForm* from :
       {static_cast<TScanForm*>(FormMandelbrotScan), static_cast<TScanForm*>(FormJuliaScan)}) {
    Form1->showMinimized();
    ASSERT_TRUE(Form1->isMinimized());
    from->MenuColorTune->trigger();
    EXPECT_FALSE(Form1->isMinimized());
    EXPECT_TRUE(Form1->isVisible());
    EXPECT_EQ(Form1->pos(), QPoint(480, 460));
  }
  // Its sliders keep their positions through minimising and hiding.
  Form1->TrackBar2->setValue(150);
  // 150 differs from the initial 90, so a slider that was reset on the way would be noticed.
  Form1->hide();
  FormMandelbrotScan->MenuColorTune->trigger();
  EXPECT_EQ(Form1->TrackBar2->value(), 150);
}

// The comparison is exact on purpose: 7 / 10.0 is the double nearest to 0.7, whereas 7 * 0.1 gives
// 0.7000000000000001.
TEST_F(ColourWindow, GammaPositionsGiveTheNearestDoubles) {
  for (int position = 5; position <= 15; ++position) {
    EXPECT_EQ(TForm1::GammaOfPosition(position), position / 10.0) << position;
  }
}

TEST_F(ColourWindow, GammaGoesToBothWindowsMandelbrotFirst) {
  Form1->TrackBar1->setValue(7);
  EXPECT_EQ(log, (std::vector<std::string>{"M", "J"}));
  Palette reference;
  reference.SetGamma(0.7);
  // Gamma is compared by its effect, the position it gives each of the 51 steps from 0 to 50,
  // against a palette set directly to 0.7.
  for (int n = 0; n <= 50; ++n) {
    EXPECT_EQ(mandelbrot->CurrentPalette().GammaPosition(n), reference.GammaPosition(n)) << n;
    EXPECT_EQ(julia->CurrentPalette().GammaPosition(n), reference.GammaPosition(n)) << n;
  }
  EXPECT_TRUE(FormMandelbrotScan->Dirty());
  EXPECT_TRUE(FormJuliaScan->Dirty());
}

TEST_F(ColourWindow, HueGoesToBothWindowsMandelbrotFirst) {
  Form1->TrackBar2->setValue(300);
  EXPECT_EQ(log, (std::vector<std::string>{"M", "J"}));
  EXPECT_EQ(mandelbrot->CurrentPalette().Hue(), 300);
  EXPECT_EQ(julia->CurrentPalette().Hue(), 300);
}

TEST_F(ColourWindow, ResetSendsOnlyWhatChanged) {
  // Both sliders are still at their initial positions, and QSlider reports no change when it is
  // set to the value it already has.
  Form1->MenuReset->trigger();
  EXPECT_TRUE(log.empty());

  Form1->TrackBar2->setValue(150);
  // Drops the "M" and "J" of the move to 150, so that only what the reset sends is compared.
  log.clear();
  Form1->MenuReset->trigger();
  EXPECT_EQ(log, (std::vector<std::string>{"M", "J"}));
  EXPECT_EQ(mandelbrot->CurrentPalette().Hue(), 90);
  EXPECT_EQ(Form1->TrackBar2->value(), 90);

  Form1->TrackBar1->setValue(15);
  Form1->TrackBar2->setValue(10);
  log.clear();
  Form1->MenuReset->trigger();
  // Both sliders moved, so each sends its own pair, and both windows have one value before the
  // next is sent.
  EXPECT_EQ(log, (std::vector<std::string>{"M", "J", "M", "J"}));
  Palette fresh;
  for (int n = 0; n <= 50; ++n) {
    EXPECT_EQ(julia->CurrentPalette().GammaPosition(n), fresh.GammaPosition(n)) << n;
  }
}

TEST_F(ColourWindow, FinishedDragSendsItsValueOnceMore) {
  // Emitted by hand without moving the slider: no value changes, so the one pair in the log can
  // only come from the release, and the hue remains 90.
  emit Form1->TrackBar2->sliderReleased();
  EXPECT_EQ(log, (std::vector<std::string>{"M", "J"}));
  EXPECT_EQ(julia->CurrentPalette().Hue(), 90);
}

}  // namespace
