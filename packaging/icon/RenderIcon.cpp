// Renders the program's icon with its own Mandelbrot painter and palette: one master picture of
// the whole set at one screen pixel per level pixel, cut to a rounded square and scaled down to
// each icon size by area averaging.
//   mandelscan_icon OUTDIR SIZE...     writes OUTDIR/icon-SIZE.png for each SIZE
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gfx/TBitmap.h"
#include "painters/CMandelbrotPainter.h"

namespace {

constexpr int kLevel = 10;                // 1024 level px per plane unit
constexpr double kCentreX = -0.75;        // [plane units] middle of the set's extent in x
constexpr double kWidth = 2.7;            // [plane units] the set (about 2.5 wide) with a margin
constexpr double kCornerRadius = 0.1875;  // of the side; a rounded square, not a photo
constexpr int kMaxTicks = 100000;         // far more paints than the master needs

// The master picture: kWidth plane units of the view centred on the set, one pixel per level
// pixel of kLevel so that the layer is copied unstretched.
QImage RenderMaster() {
  const int side = static_cast<int>(kWidth * (1 << kLevel));
  const double half = side / 2.0 / (1 << kLevel);
  const MapRect plane{kCentreX - half, -half, kCentreX + half, half};

  TileMemory memory;
  CMandelbrotPainter painter(memory);
  TBitmap bitmap;
  bitmap.SetWidth(side);
  bitmap.SetHeight(side);
  // Each paint computes a bounded number of tiles; repeat until the picture is complete.
  for (int tick = 0; tick < kMaxTicks; ++tick) {
    if (painter.Paint(plane, bitmap.Canvas(), TRect{0, 0, side, side}) == kComplete) {
      return bitmap.Picture().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
  }
  return {};
}

QImage RoundedSquare(const QImage& master) {
  QImage shaped(master.size(), QImage::Format_ARGB32_Premultiplied);
  shaped.fill(Qt::transparent);
  QPainter p(&shaped);
  p.setRenderHint(QPainter::Antialiasing);
  const double side = master.width();
  QPainterPath path;
  path.addRoundedRect(0.0, 0.0, side, side, side * kCornerRadius, side * kCornerRadius);
  p.fillPath(path, QBrush(master));
  p.end();
  return shaped;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTDIR SIZE...\n", argv[0]);
    return 2;
  }
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) {
    int size = 0;
    const char* end = argv[i] + std::strlen(argv[i]);
    const auto [ptr, ec] = std::from_chars(argv[i], end, size);
    if (ec != std::errc() || ptr != end || size < 1 || size > 1024) {
      std::fprintf(stderr, "%s: not an icon size: %s\n", argv[0], argv[i]);
      return 2;
    }
    sizes.push_back(size);
  }

  const QImage master = RenderMaster();
  if (master.isNull()) {
    std::fprintf(stderr, "%s: the picture did not complete\n", argv[0]);
    return 1;
  }
  const QImage shaped = RoundedSquare(master);
  for (const int size : sizes) {
    const QImage icon = shaped.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_ARGB32);
    const QString path = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/icon-%1.png").arg(size);
    if (!icon.save(path, "PNG")) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.toLocal8Bit().constData());
      return 1;
    }
  }
  return 0;
}
