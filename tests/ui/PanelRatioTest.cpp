// The read-out panels at fractional device pixel ratios (QT_SCALE_FACTOR 1.25, 1.5 and 1.75):
// a panel's colour stays inside the panel, and the picture under the panels is repainted as one
// whole rectangle, which is what a compositor scaling X11 clients needs to show it whole.
#include <QImage>
#include <QPaintEvent>
#include <QTest>
#include <cmath>

#include "tests/ui/WindowsFixture.h"

namespace {

// The region of every paint event the watched widget receives.
class PaintRegions : public QObject {
 public:
  std::vector<QRegion> regions;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint)
      regions.push_back(static_cast<QPaintEvent*>(event)->region());
    return false;
  }
};

using Panels = WindowsFixture;

// The device pixels a logical rectangle touches at a ratio.
QRect DeviceRect(const QRect& logical, double ratio) {
  const int left = static_cast<int>(std::floor(logical.left() * ratio));
  const int top = static_cast<int>(std::floor(logical.top() * ratio));
  const int right = static_cast<int>(std::ceil((logical.right() + 1) * ratio));
  const int bottom = static_cast<int>(std::ceil((logical.bottom() + 1) * ratio));
  return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

TEST_F(Panels, PanelColoursStayInsideThePanelsAndThePictureRepaintsWhole) {
  for (TScanForm* f :
       {static_cast<TScanForm*>(FormMandelbrotScan), static_cast<TScanForm*>(FormJuliaScan)}) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
    const double ratio = f->devicePixelRatioF();
    ASSERT_NE(ratio, std::floor(ratio)) << "meant for fractional ratios";
    for (int tick = 0; tick < 8 && f->Dirty(); ++tick) {
      f->Timer1Timer(f->Timer1);
      ASSERT_TRUE(QTest::qWaitFor([f] { return !f->PaintsPending(); }, 10000))
          << "the tick's paints did not run";
    }
    ASSERT_FALSE(f->Dirty());

    // Long captions take the narrowed path of the panels' painting.
    SendMouse(f, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, 300, 233);
    ASSERT_EQ(f->Panel2->text(), "X=-0.1562");
    PaintRegions watch;
    f->Image1->installEventFilter(&watch);
    f->Image1->repaint();
    f->Image1->removeEventFilter(&watch);
    ASSERT_EQ(watch.regions.size(), 1u);
    EXPECT_EQ(watch.regions[0], QRegion(f->Image1->rect()));

    QCoreApplication::processEvents();
    // The window rendered at device resolution, children and all.
    const QImage shot = f->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.width(), static_cast<int>(std::ceil(f->width() * ratio)));
    const QRgb gray = f->Panel1->palette().color(QPalette::Window).rgb();
    ASSERT_EQ(gray, qRgb(128, 128, 128));
    const QRect panels[] = {DeviceRect(f->Panel1->geometry(), ratio),
                            DeviceRect(f->Panel2->geometry(), ratio),
                            DeviceRect(f->Panel3->geometry(), ratio)};
    int inside = 0;
    for (int y = 0; y < shot.height(); ++y) {
      for (int x = 0; x < shot.width(); ++x) {
        if (shot.pixel(x, y) != gray) continue;
        const bool inPanel =
            panels[0].contains(x, y) || panels[1].contains(x, y) || panels[2].contains(x, y);
        ASSERT_TRUE(inPanel) << "panel colour at device pixel " << x << "," << y;
        ++inside;
      }
    }
    EXPECT_GT(inside, 0);  // the panels are there at all
  }
}

}  // namespace
