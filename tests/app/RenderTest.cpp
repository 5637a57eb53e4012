// The command-line renderer by itself: pictures at power-of-two zooms against the canvases'
// counts, independence of the thread count, the texts a picture carries, and how a render ends
// when it is stopped or its writes fail.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>

#include "app/CommandLine.h"
#include "app/RenderJob.h"
#include "app/RenderView.h"
#include "canvas/JuliaCanvas.h"
#include "canvas/MandelbrotCanvas.h"
#include "canvas/TileMemory.h"

namespace {

QByteArray RenderBytes(const RenderRequest& request, int threads) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  const std::atomic<bool> cancel{false};
  EXPECT_EQ(RenderPng(request, threads, RenderTileBytes(request.width, threads, 0), buffer, cancel,
                      nullptr),
            RenderOutcome::kDone);
  return buffer.data();
}

QImage Decoded(const QByteArray& png) {
  return QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
}

struct PowerOfTwoCase {
  const char* name;
  RenderRequest request;
};

// At a scale of 2^L a window shows level L's counts one to one: client pixel (x, y) is level
// pixel (offsetX + x, offsetY + y). Counts straight from a canvas, coloured by the palette.
QImage CanvasPicture(const RenderRequest& request) {
  TileMemory bound(std::numeric_limits<std::int64_t>::max());
  std::unique_ptr<MandelbrotCanvas> canvas;
  if (request.julia) {
    auto julia = std::make_unique<JuliaCanvas>(bound);
    julia->cx = request.cx;
    julia->cy = request.cy;
    canvas = std::move(julia);
  } else {
    canvas = std::make_unique<MandelbrotCanvas>(bound);
  }
  canvas->scale = request.scale;
  Image counts(request.width, request.height);
  while (canvas->GetRegion(counts, request.offsetX, request.offsetY) != 0) {
  }
  TileMemory paletteBound;
  const auto palette = MakeRenderPainter(request, paletteBound);
  QImage picture(request.width, request.height, QImage::Format_RGB32);
  for (int y = 0; y < request.height; ++y) {
    auto* line = reinterpret_cast<std::uint32_t*>(picture.scanLine(y));
    for (int x = 0; x < request.width; ++x) {
      line[x] = 0xFF000000u | static_cast<std::uint32_t>(palette->ColorOfCount(counts.rows[y][x]));
    }
  }
  return picture;
}

TEST(Render, PowerOfTwoZoomsShowTheCanvasCounts) {
  const PowerOfTwoCase cases[] = {
      {"8K boundary view, colours", {7680, 4320, 65536.0, -52690, 3220, false, 0, 0, 13, 170}},
      {"tall, left of the origin", {333, 1777, 1024.0, -900, -800, false, 0, 0, 10, 90}},
      {"julia", {1200, 700, 256.0, -600, -350, true, -0.75, 0.1, 6, 40}},
      // column positions past 65536 layer px in 16.16 fixed point
      {"65535 wide", {65535, 2, 128.0, -320, -240, false, 0, 0, 10, 90}},
      {"julia at the deepest level",
       {500, 400, 1048576.0 / 2, -250, 1000, true, 0.28, 0.008, 10, 90}},
  };
  for (const PowerOfTwoCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage rendered = Decoded(RenderBytes(c.request, 4));
    ASSERT_EQ(rendered.size(), QSize(c.request.width, c.request.height));
    EXPECT_TRUE(rendered == CanvasPicture(c.request));
  }
}

TEST(Render, ThreadCountsGiveTheSameFile) {
  // Stretched between two levels, so that bands hold uneven numbers of rows.
  const RenderRequest request{1500, 1100, 181.0193359837562, -800, -500, false, 0, 0, 10, 90};
  const QByteArray one = RenderBytes(request, 1);
  EXPECT_EQ(RenderBytes(request, 2), one);
  EXPECT_EQ(RenderBytes(request, UsableCores()), one);
  EXPECT_EQ(RenderBytes(request, 37), one);  // more threads than bands need
}

TEST(Render, ThePictureSaysHowToMakeItAgain) {
  const QStringList arguments = {"mandelscan", "--render", "a.png",
                                 "--size",     "301x200",  "--center=-0.7453,0.1127",
                                 "--zoom",     "3000.5",   "--julia=-0.8,0.156",
                                 "--gamma",    "0.7",      "--hue",
                                 "210"};
  const CommandLine line = ParseCommandLine(arguments);
  ASSERT_TRUE(line.render);
  const QImage picture = QImage::fromData(RenderBytes(line.renderJob.request, 2), "PNG");
  EXPECT_EQ(picture.text("Software").toStdString(), "mandelscan " MANDELSCAN_VERSION);
  EXPECT_EQ(picture.text("Client size"), "301x200");
  EXPECT_EQ(picture.text("Zoom"), "3000.5");
  EXPECT_EQ(picture.text("Set"), "Julia");
  EXPECT_EQ(picture.text("Julia constant"), "-0.80000000000000004,0.156");
  EXPECT_EQ(picture.text("Gamma"), "0.7");
  EXPECT_EQ(picture.text("Hue"), "210");
  // The command it names gives the same view again, the centre of whole pixels included.
  QStringList again = picture.text("Command").split(' ');
  ASSERT_FALSE(again.isEmpty());
  const CommandLine remade = ParseCommandLine(again);
  ASSERT_TRUE(remade.render) << remade.err;
  const RenderRequest& a = line.renderJob.request;
  const RenderRequest& b = remade.renderJob.request;
  EXPECT_EQ(std::tie(a.width, a.height, a.scale, a.offsetX, a.offsetY, a.julia, a.cx, a.cy,
                     a.gammaPosition, a.hue),
            std::tie(b.width, b.height, b.scale, b.offsetX, b.offsetY, b.julia, b.cx, b.cy,
                     b.gammaPosition, b.hue));
}

// A device that takes a given number of bytes, then fails every write.
class FillingDevice : public QIODevice {
 public:
  explicit FillingDevice(qint64 bytes) : room(bytes) { open(QIODevice::WriteOnly); }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char*, qint64 length) override {
    if (length > room) return -1;
    room -= length;
    return length;
  }

 private:
  qint64 room;
};

TEST(Render, StopsWhenCancelledOrWhenAWriteFails) {
  const RenderRequest request{2000, 3000, 128.0, -1000, -1500, false, 0, 0, 10, 90};
  const std::atomic<bool> cancelled{true};
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  EXPECT_EQ(RenderPng(request, 3, RenderTileBytes(2000, 3, 0), buffer, cancelled, nullptr),
            RenderOutcome::kCancelled);

  const std::atomic<bool> going{false};
  for (const qint64 room : {qint64{0}, qint64{100}, qint64{30000}}) {
    SCOPED_TRACE(room);
    FillingDevice device(room);
    EXPECT_EQ(RenderPng(request, 3, RenderTileBytes(2000, 3, 0), device, going, nullptr),
              RenderOutcome::kWriteFailed);
  }
}

}  // namespace
