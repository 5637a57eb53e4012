// The command-line renderer against the real windows: a render of a view equals the picture
// the set window of that client size shows once complete, on the offscreen desktop at ratio 1.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTest>
#include <atomic>
#include <vector>

#include "app/RenderJob.h"
#include "app/RenderView.h"
#include "canvas/TileMemory.h"
#include "gfx/TBitmap.h"
#include "painters/CJuliaPainter.h"
#include "painters/CMandelbrotPainter.h"
#include "tests/ui/WindowsFixture.h"

namespace {

struct WindowCase {
  const char* name;
  bool julia;
  int width;
  int height;
  int zoomLevel;  // the window's wheel step: scale 2^(level / 6)
  int offsetX;    // [scaled px]
  int offsetY;
  int gammaPosition;
  int hue;
};

class RenderWindows : public WindowsFixture {
 protected:
  // Ticks the window until complete and gives its picture.
  QImage WindowPicture(TScanForm* form, const WindowCase& c) {
    // as a window manager that ignores the designed maximum sizes it
    form->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    form->resize(c.width, c.height);
    form->SetZoomLevel(c.zoomLevel);
    form->SetOffsets(c.offsetX, c.offsetY);
    form->SetGamma(c.gammaPosition / 10.0);
    form->SetHue(c.hue);
    Settle(form);
    return Picture(form).convertToFormat(QImage::Format_RGB32);
  }
};

RenderRequest RequestOf(const TScanForm* form, const WindowCase& c) {
  RenderRequest request;
  request.width = c.width;
  request.height = c.height;
  request.scale = form->Scale();
  request.offsetX = form->OffsetX();
  request.offsetY = form->OffsetY();
  request.julia = c.julia;
  request.cx = -0.75;
  request.cy = 0.1;
  request.gammaPosition = c.gammaPosition;
  request.hue = c.hue;
  return request;
}

QImage Rendered(const RenderRequest& request, int threads) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  const std::atomic<bool> cancel{false};
  EXPECT_EQ(RenderPng(request, threads, TileMemory::LayerBytes(request.width, 256), buffer, cancel,
                      nullptr),
            RenderOutcome::kDone);
  return QImage::fromData(buffer.data(), "PNG").convertToFormat(QImage::Format_RGB32);
}

// The same rows rendered in strips that cut across the renderer's own bands.
QImage InStrips(const RenderRequest& request, int strip) {
  TileMemory bound;
  const auto painter = MakeRenderPainter(request, bound);
  const RenderGeometry geometry(request, *painter);
  QImage picture(request.width, request.height, QImage::Format_RGB32);
  std::vector<std::uint32_t> rows;
  for (int y0 = 0; y0 < request.height; y0 += strip) {
    const int y1 = std::min(y0 + strip, request.height);
    RenderRows(geometry, *painter, request.width, y0, y1, rows);
    for (int y = y0; y < y1; ++y) {
      auto* line = reinterpret_cast<std::uint32_t*>(picture.scanLine(y));
      for (int x = 0; x < request.width; ++x) {
        line[x] = 0xFF000000u | rows[static_cast<std::size_t>((y - y0) * request.width + x)];
      }
    }
  }
  return picture;
}

// Where two pictures first differ, for the failure message.
std::string FirstDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return "sizes differ";
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (a.pixel(x, y) != b.pixel(x, y)) {
        return "first at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
      }
    }
  }
  return "none";
}

TEST_F(RenderWindows, EqualsTheWindowsPictures) {
  const WindowCase cases[] = {
      // the start view, at the designed size and others
      {"start view", false, 632, 476, 42, -320, -240, 10, 90},
      {"start view, odd size", false, 901, 333, 42, -320, -240, 10, 90},
      // between two levels: the layer is stretched, rows and columns repeat unevenly
      {"stretched", false, 800, 600, 43, -300, -280, 10, 90},
      {"stretched deep, colours", false, 640, 640, 77, -1200000, 170000, 7, 250},
      {"one row", false, 1000, 1, 45, -512, -3, 15, 10},
      {"one column", false, 1, 700, 42, -2, -350, 5, 300},
      // partly beyond the plane's bounds, where the window keeps its colour
      {"beyond the bounds", false, 900, 500, 20, 9700, -250, 10, 90},
      {"julia", true, 700, 500, 44, -350, -250, 12, 140},
      {"julia stretched tall", true, 300, 1200, 49, -150, -600, 9, 60},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    TScanForm* form = c.julia ? static_cast<TScanForm*>(FormJuliaScan) : FormMandelbrotScan;
    if (c.julia) FormJuliaScan->SetJuliaConstant(-0.75, 0.1);
    const QImage window = WindowPicture(form, c);
    ASSERT_EQ(window.size(), QSize(c.width, c.height));
    const RenderRequest request = RequestOf(form, c);
    const QImage rendered = Rendered(request, 3);
    EXPECT_TRUE(rendered == window) << FirstDifference(rendered, window);
    // Strips of 37 and 1 rows begin and end inside the renderer's bands.
    EXPECT_TRUE(InStrips(request, 37) == window);
    if (c.height > 1) {
      EXPECT_TRUE(InStrips(request, c.height - 1) == window);
    }
  }
}

}  // namespace
