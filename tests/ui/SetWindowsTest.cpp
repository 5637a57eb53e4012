/*
 * Checks the two fractal windows from the user's side: their layout, and what mouse releases, menu
 * actions and file drops do to them. Most tests call a form's handlers or trigger its menu actions
 * directly and then read back its offsets, scale and Dirty() flag, the constants in the Julia
 * painter's canvases, or the fixture's log. The mouse figures rest on the starting view, offsets
 * -320 and -240 at scale 128, where a pixel maps to the plane as (pixel + offset) / scale. Several
 * tests settle or hide a window first, so that a later change can only come from the step under
 * test.
 */
#include <QAction>
#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include "tests/ui/WindowsFixture.h"

namespace {

using SetWindows = WindowsFixture;

TEST_F(SetWindows, LayoutsAsDesigned) {
  struct Expect {
    TScanForm* form;
    const char* caption;
    QPoint position;
    // The only panel coordinate that differs between the windows, 63 against 64.
    int panel3Top;
  };
  for (const Expect& e :
       {Expect{FormMandelbrotScan, "マンデルブロ集合　　Ver.2015.04.01", {90, 50}, 63},
        Expect{FormJuliaScan, "ジュリア集合", {740, 50}, 64}}) {
    TScanForm* f = e.form;
    EXPECT_EQ(f->windowTitle(), QString::fromUtf8(e.caption));
    EXPECT_EQ(f->pos(), e.position);
    EXPECT_EQ(f->size(), QSize(632, 476));
    // The maximum equals the starting size, so a window can shrink but not grow.
    EXPECT_EQ(f->maximumSize(), QSize(632, 476));
    EXPECT_EQ(f->Image1->geometry(), QRect(0, 0, 632, 476));
    EXPECT_EQ(f->Panel1->geometry(), QRect(16, 16, 97, 17));
    EXPECT_EQ(f->Panel2->geometry(), QRect(16, 40, 57, 17));
    EXPECT_EQ(f->Panel3->geometry(), QRect(16, e.panel3Top, 57, 17));
    for (TPanel* p : {f->Panel1, f->Panel2, f->Panel3}) {
      EXPECT_EQ(p->palette().color(QPalette::Window), QColor(128, 128, 128));
      EXPECT_EQ(p->palette().color(QPalette::WindowText), QColor(0, 255, 0));
      EXPECT_EQ(p->font().pixelSize(), 12);
      EXPECT_EQ(p->font().families().front(), QString::fromUtf8("ＭＳ Ｐゴシック"));
      EXPECT_TRUE(p->font().families().contains("IPAPGothic"));
    }
    EXPECT_TRUE(f->Timer1->isActive() || f->Timer1->interval() == 100);
    const QList<QAction*> items = f->PopupMenu1->actions();
    // An ASSERT, because the lines below index three items and must not run on a shorter list.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0], f->MenuColorTune);
    EXPECT_EQ(items[0]->text(), QString::fromUtf8("色調整..."));
    EXPECT_EQ(items[1]->text(), QString::fromUtf8("コピー"));
    EXPECT_EQ(items[1]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
    EXPECT_EQ(items[2]->text(), QString::fromUtf8("リセット"));
    EXPECT_TRUE(items[0]->shortcut().isEmpty());
    EXPECT_TRUE(items[2]->shortcut().isEmpty());
  }
  EXPECT_TRUE(FormMandelbrotScan->acceptDrops());
}

TEST_F(SetWindows, ReleaseInMandelbrotWindowSetsJuliaConstantAndShowsIt) {
  TScanForm* m = FormMandelbrotScan;
  Settle(FormJuliaScan);
  FormJuliaScan->hide();
  // Pixel (224, 240) is the plane point ((224 - 320) / 128, (240 - 240) / 128) = (-0.75, 0).
  m->Image1MouseDown(m->Image1, mbLeft, {}, 224, 240);
  m->Image1MouseUp(m->Image1, mbLeft, {}, 224, 240);
  EXPECT_FALSE(m->Dragging());
  // Each canvas carries its own copy of the constant, so all of them must have been updated.
  for (const JuliaCanvas& c : julia->JuliaCanvases()) {
    EXPECT_EQ(c.cx, -0.75);
    EXPECT_EQ(c.cy, 0.0);
  }
  EXPECT_TRUE(FormJuliaScan->isVisible());
  EXPECT_TRUE(FormJuliaScan->Dirty());
  EXPECT_EQ(log, (std::vector<std::string>{"J"}));  // the Julia cache was emptied

  // After a drag the constant is the grabbed point; the right button sets nothing.
  m->Image1MouseDown(m->Image1, mbMiddle, {}, 320, 112);  // plane (0, -1)
  // The move shifts the offsets to -400 and -328, which keeps the grabbed point under the pointer:
  // (400 - 400) / 128 = 0 and (200 - 328) / 128 = -1. With the old offsets the release would give
  // (0.625, -0.3125).
  m->Image1MouseMove(m->Image1, {}, 400, 200);
  m->Image1MouseUp(m->Image1, mbMiddle, {}, 400, 200);
  EXPECT_EQ(julia->JuliaCanvases()[5].cx, 0.0);
  EXPECT_EQ(julia->JuliaCanvases()[5].cy, -1.0);
  m->Image1MouseUp(m->Image1, mbRight, {}, 10, 10);
  EXPECT_EQ(julia->JuliaCanvases()[5].cy, -1.0);

  // The Julia window's view stays where it was.
  EXPECT_EQ(FormJuliaScan->OffsetX(), -320);
  EXPECT_EQ(FormJuliaScan->Scale(), 128.0);
}

// A window shown again without taking the focus is checked under a real window manager, end to
// end.
TEST_F(SetWindows, ReleaseRestoresAMinimisedJuliaWindow) {
  TScanForm* m = FormMandelbrotScan;
  FormJuliaScan->showMinimized();
  ASSERT_TRUE(FormJuliaScan->isMinimized());
  // This pixel is the plane's origin; the second release below uses another point, so its check
  // cannot pass on a constant left over from this one.
  m->Image1MouseDown(m->Image1, mbLeft, {}, 320, 240);
  m->Image1MouseUp(m->Image1, mbLeft, {}, 320, 240);
  EXPECT_FALSE(FormJuliaScan->isMinimized());
  EXPECT_TRUE(FormJuliaScan->isVisible());
  EXPECT_EQ(FormJuliaScan->pos(), QPoint(740, 50));
  EXPECT_EQ(julia->JuliaCanvases()[0].cx, 0.0);
  // The middle button does the same.
  FormJuliaScan->showMinimized();
  m->Image1MouseDown(m->Image1, mbMiddle, {}, 224, 240);
  m->Image1MouseUp(m->Image1, mbMiddle, {}, 224, 240);
  EXPECT_FALSE(FormJuliaScan->isMinimized());
  EXPECT_EQ(julia->JuliaCanvases()[0].cx, -0.75);
}

TEST_F(SetWindows, JuliaConstantIgnoredWithoutAJuliaPainter) {
  FormJuliaScan->SetPainter(mandelbrot);
  // Settled after the painter is swapped, so that a dirty window could only be the work of
  // SetJuliaConstant.
  Settle(FormJuliaScan);
  FormJuliaScan->SetJuliaConstant(1, 1);
  EXPECT_FALSE(FormJuliaScan->Dirty());
  EXPECT_TRUE(log.empty());
}

TEST_F(SetWindows, ResetRestoresTheConstructedView) {
  TScanForm* f = FormMandelbrotScan;
  // No release follows, so the reset arrives with the button still down.
  f->Image1MouseDown(f->Image1, mbLeft, {}, 50, 60);
  f->Image1MouseMove(f->Image1, {}, 10, 20);
  bool handled = false;
  for (int i = 0; i < 5; ++i) f->FormMouseWheelUp(f, {}, {}, handled);
  // Without this the final Dirty() check would already hold from the drag and the wheel.
  Settle(f);
  f->MenuReset->trigger();
  EXPECT_EQ(f->AnchorX(), 0.0);
  EXPECT_EQ(f->AnchorY(), 0.0);
  EXPECT_EQ(f->OffsetX(), -320);
  EXPECT_EQ(f->OffsetY(), -240);
  EXPECT_EQ(f->ZoomLevel(), 42);
  EXPECT_EQ(f->Scale(), 128.0);
  EXPECT_EQ(f->Panel1->text(), QString::fromUtf8("   128 倍"));
  EXPECT_TRUE(f->Dirty());
}

TEST_F(SetWindows, CopyPutsTheWholePictureOnTheClipboard) {
  TScanForm* f = FormJuliaScan;
  // Eight ticks are just enough: snapped to 256 pixels, the view spans 1024 x 512, which is 16 x 8
  // = 128 tiles of 64 pixels, computed 16 per tick.
  for (int tick = 0; tick < 8; ++tick) f->Timer1Timer(f->Timer1);
  ASSERT_FALSE(f->Dirty());
  const QImage picture = Picture(f);
  f->MenuCopy->trigger();
  // Converted first because QImage's == compares the format as well as the pixels.
  EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), picture);
  // Resized, the window copies its picture at the new size: the same view, at once.
  f->resize(300, 200);
  f->MenuCopy->trigger();
  const QImage copied = QGuiApplication::clipboard()->image();
  EXPECT_EQ(copied.size(), QSize(300, 200));
  // Shrinking keeps the offsets and the scale, so the smaller picture is the top left corner of
  // the old one. No tick runs in between.
  EXPECT_EQ(copied.convertToFormat(QImage::Format_RGB32), picture.copy(0, 0, 300, 200));
  EXPECT_EQ(f->Image1->size(), QSize(300, 200));
}

TEST_F(SetWindows, ColourMenuShowsTheColourWindow) {
  // Hidden first, so that being visible afterwards proves the menu item opened it.
  Form1->hide();
  FormJuliaScan->MenuColorTune->trigger();
  EXPECT_TRUE(Form1->isVisible());
}

TEST_F(SetWindows, FileDragsAreAcceptedAndDropsChangeNothing) {
  TScanForm* f = FormMandelbrotScan;
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile("/tmp/picture.png")});
  QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
  // The enter event has to come first, since Qt delivers a drop to the widget that accepted the
  // drag.
  QApplication::sendEvent(f, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(f, &drop);
  EXPECT_EQ(f->OffsetX(), -320);
  EXPECT_EQ(f->Scale(), 128.0);
  EXPECT_TRUE(log.empty());
}

}  // namespace
