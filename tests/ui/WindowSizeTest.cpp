// The set windows at sizes other than the designed one: the picture follows the window, in device
// pixels, with the view's scale and offsets kept; the cached layer stands in at once and the
// ticks fill in the rest; a copy is always the whole picture of one view. Run once per ratio
// (QT_SCALE_FACTOR 1, 1.5 and 2).
#include <QAction>
#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <cstdlib>

#include "tests/support/ExpectedPicture.h"
#include "tests/ui/WindowsFixture.h"

namespace {

double RatioOfThisRun() {
  const char* factor = std::getenv("QT_SCALE_FACTOR");
  return factor != nullptr ? std::strtod(factor, nullptr) : 1.0;
}

// Ticks the window until its picture is complete; false when it is still not after 100 ticks.
bool Fill(TScanForm* f) {
  for (int tick = 0; tick < 100; ++tick) {
    f->Timer1Timer(f->Timer1);
    if (!QTest::qWaitFor([f] { return !f->PaintsPending(); }, 10000)) return false;
    if (!f->Dirty()) return true;
  }
  return false;
}

class WindowSize : public WindowsFixture {
 protected:
  void SetUp() override {
    WindowsFixture::SetUp();
    ratio = RatioOfThisRun();
    ASSERT_EQ(FormMandelbrotScan->devicePixelRatioF(), ratio);
  }

  int Device(int logical) const { return static_cast<int>(std::ceil(logical * ratio)); }

  // The Mandelbrot picture of the view with these offsets [scaled px] at the default scale on a
  // client area of this size, in device pixels: where 128 r is a level's scale, that level's
  // counts, otherwise a full paint of a fresh painter at the device destination.
  QImage Expected(int offsetX, int offsetY, QSize client) const {
    const bool level = ratio == 1.0 || ratio == 2.0;
    return ExpectedPicture(level, 128.0 * ratio, static_cast<int>(std::floor(offsetX * ratio)),
                           static_cast<int>(std::floor(offsetY * ratio)), Device(client.width()),
                           Device(client.height()), mandelbrot->CurrentPalette());
  }

  static QImage Copy(TScanForm* f) {
    f->MenuCopy->trigger();
    return QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
  }

  double ratio = 1.0;
};

// Pixels of a that differ from b in their common top-left part.
int Differing(const QImage& a, const QImage& b, QSize part) {
  int differing = 0;
  for (int y = 0; y < part.height(); ++y)
    for (int x = 0; x < part.width(); ++x) differing += a.pixel(x, y) != b.pixel(x, y);
  return differing;
}

TEST_F(WindowSize, AShrunkWindowShowsAndCopiesOnlyTheDraggedView) {
  TScanForm* m = FormMandelbrotScan;
  ASSERT_TRUE(Fill(m));
  const QImage designed = Picture(m).copy();

  m->resize(400, 300);
  const QSize shrunk(Device(400), Device(300));
  // At once, before any tick: the picture has the new size and shows the same view.
  ASSERT_EQ(Picture(m).size(), shrunk);
  EXPECT_EQ(Differing(Picture(m), designed, shrunk), 0);
  EXPECT_EQ(m->OffsetX(), -320);
  EXPECT_EQ(m->OffsetY(), -240);

  // Drag by (-37, -23): the view moves by (37, 23) scaled pixels.
  SendMouse(m, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 200, 150);
  SendMouse(m, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, 163, 127);
  SendMouse(m, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, 163, 127);
  ASSERT_TRUE(Fill(m));

  const QImage expected = Expected(-283, -217, QSize(400, 300));
  ASSERT_EQ(Picture(m).size(), shrunk);
  EXPECT_EQ(Differing(Picture(m), expected, shrunk), 0);
  const QImage copied = Copy(m);
  EXPECT_EQ(copied.size(), shrunk);  // one view, nothing of the picture of the designed size
  EXPECT_EQ(copied, Picture(m));
}

TEST_F(WindowSize, AWindowLargerThanDesignedIsFilledByOnePicture) {
  TScanForm* m = FormMandelbrotScan;
  ASSERT_TRUE(Fill(m));
  const QImage designed = Picture(m).copy();

  // A window manager that ignores the designed maximum, or a tiling compositor.
  m->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  m->resize(900, 700);
  const QSize large(Device(900), Device(700));
  ASSERT_EQ(Picture(m).size(), large);
  // The cached layer stands in where it reaches: it covers the designed view.
  EXPECT_EQ(Differing(Picture(m), designed, designed.size()), 0);
  EXPECT_TRUE(m->Dirty());

  ASSERT_TRUE(Fill(m));
  const QImage expected = Expected(-320, -240, QSize(900, 700));
  EXPECT_EQ(Differing(Picture(m), expected, large), 0);
  EXPECT_EQ(Copy(m), Picture(m));

  // Back at the designed size the picture is the designed one again, pixel for pixel.
  m->resize(TScanForm::kClientWidth, TScanForm::kClientHeight);
  ASSERT_TRUE(Fill(m));
  ASSERT_EQ(Picture(m).size(), designed.size());
  EXPECT_EQ(Differing(Picture(m), designed, designed.size()), 0);
}

// A larger window fills in at the pace of the designed one: its ticks make as many more paints as
// its picture needs, so the default view's first picture completes within a tick of the designed
// window's (the 8th at ratio 1, the 3rd at 1.5, the 6th at 2), exact, and copied whole.
TEST_F(WindowSize, LargerWindowsCompleteTheirFirstPictureAtTheDesignedPace) {
  struct Case {
    double ratio;
    QSize client;
    int paints;  // [16 tiles] of the default view's layer
    int completingTick;
  };
  constexpr Case kCases[] = {
      {1.0, QSize(1280, 720), 18, 9},   {1.0, QSize(1920, 1080), 45, 7},
      {1.0, QSize(3840, 2160), 144, 7}, {1.5, QSize(1280, 720), 18, 3},
      {1.5, QSize(1920, 1080), 45, 4},  {2.0, QSize(1280, 720), 66, 7},
      {2.0, QSize(1920, 1080), 144, 7},
  };
  for (const Case& c : kCases) {
    if (c.ratio != ratio) continue;
    SCOPED_TRACE(testing::Message() << c.client.width() << " x " << c.client.height());
    TileMemory fresh;  // every tile new
    CMandelbrotPainter painter(fresh);
    TScanForm* m = FormMandelbrotScan;
    m->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    m->resize(c.client);
    m->SetPainter(&painter);
    int tick = 0;
    while (m->Dirty() && tick < 100) {
      ++tick;
      m->Timer1Timer(m->Timer1);
      ASSERT_TRUE(QTest::qWaitFor([m] { return !m->PaintsPending(); }, 10000));
    }
    EXPECT_EQ(tick, c.completingTick);
    EXPECT_EQ(painter.Canvases()[ratio == 2.0 ? 8 : 7].TileCount(), 16 * c.paints);

    const QSize device(Device(c.client.width()), Device(c.client.height()));
    ASSERT_EQ(Picture(m).size(), device);
    EXPECT_EQ(Differing(Picture(m), Expected(-320, -240, c.client), device), 0);
    EXPECT_EQ(Copy(m), Picture(m));
    m->SetPainter(mandelbrot);
  }
}

// Resizes in the event loop are followed in events of their own: the larger picture is made
// band by band while the old one stays shown, nothing drawn on it; a wheel notch and a tick in
// between are handled at once (the view zooms, the tick's paints compute), and the picture once
// shown is exactly what a resize outside an event loop, followed at once, gives after the same
// notch: the cached layer drawn at the view then on a window-coloured picture. Resized again
// before the first new picture was shown, the window ends at the last size; resized back to the
// picture's size, it shows the view as it is then.
TEST_F(WindowSize, APictureMadeOverEventsEndsAsOneMadeAtOnce) {
  TScanForm* m = FormMandelbrotScan;
  ASSERT_TRUE(Fill(m));
  m->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  const auto tiles = [this] {
    int count = 0;
    for (const auto& canvas : mandelbrot->Canvases()) count += canvas.TileCount();
    return count;
  };
  const QSize large(1920, 1080);
  int passes = 0;  // of the event loop while the picture was under way
  QImage overEvents;
  QEventLoop loop;
  QTimer::singleShot(0, m, [&] {
    m->resize(1000, 800);
    QCoreApplication::processEvents();
    m->resize(large);
    const QImage shown = Picture(m).copy();
    ASSERT_NE(shown.size(), QSize(Device(1920), Device(1080)));
    ASSERT_TRUE(m->Image1->RemakeUnderWay());
    QCoreApplication::processEvents();
    ASSERT_TRUE(m->Image1->RemakeUnderWay());

    SendWheel(m, QPoint(0, -120));
    EXPECT_EQ(m->ZoomLevel(), 41);
    const int before = tiles();
    m->Timer1Timer(m->Timer1);
    EXPECT_GT(tiles(), before);
    while (m->Image1->RemakeUnderWay() && passes < 1000) {
      EXPECT_TRUE(m->Computing());
      ASSERT_EQ(Picture(m), shown) << passes;
      QCoreApplication::processEvents();
      ++passes;
    }
    overEvents = Picture(m).copy();
    loop.quit();
  });
  loop.exec();
  EXPECT_GE(passes, 1);
  ASSERT_EQ(overEvents.size(), QSize(Device(1920), Device(1080)));

  // Outside an event loop, from the same cached layer: the notch, then the resize, which makes
  // the picture anew at once and draws the cached layer on it at the view then.
  m->resize(TScanForm::kClientWidth, TScanForm::kClientHeight);
  m->MenuReset->trigger();
  ASSERT_TRUE(Fill(m));
  SendWheel(m, QPoint(0, -120));
  m->resize(large);
  EXPECT_EQ(overEvents, Picture(m));

  // Resized and back within the making, a notch in between: the picture stays, and shows the
  // notch's view once the making has ended, as a quick draw at that view would leave it.
  QImage back;
  QTimer::singleShot(0, m, [&] {
    m->resize(1200, 900);
    SendWheel(m, QPoint(0, 120));
    m->resize(large);
    for (int pass = 0; pass < 1000 && m->Image1->RemakeUnderWay(); ++pass) {
      QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    back = Picture(m).copy();
    loop.quit();
  });
  loop.exec();
  m->UpdateView(true);
  EXPECT_EQ(back, Picture(m));

  // Where nothing is drawn on it, a new picture is the window's colour, as QImage::fill gives it.
  m->SetPainter(nullptr);
  m->resize(1000, 800);
  QImage blank(Device(1000), Device(800), QImage::Format_RGB32);
  blank.fill(m->Image1->palette().color(QPalette::Window));
  EXPECT_EQ(Picture(m), blank);
  m->SetPainter(mandelbrot);
}

// Shrunk to nothing and back: no picture to draw or copy, and nothing breaks.
TEST_F(WindowSize, AnEmptyWindowHasAnEmptyPicture) {
  TScanForm* j = FormJuliaScan;
  j->resize(0, 0);
  ASSERT_TRUE(Fill(j));
  EXPECT_TRUE(Picture(j).isNull() || Picture(j).size().isEmpty());
  j->MenuCopy->trigger();
  j->resize(TScanForm::kClientWidth, TScanForm::kClientHeight);
  ASSERT_TRUE(Fill(j));
  EXPECT_EQ(Picture(j).size(), QSize(Device(632), Device(476)));
}

}  // namespace
