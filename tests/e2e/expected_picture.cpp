// Writes the picture a set window should show for a view given in device pixels, computed from
// the program's own canvases and palette, as a PNG for the end-to-end tests to compare with.
//   expected_picture counts SCALE LEFT TOP WIDTH HEIGHT OUT.png
//     the counts of a Mandelbrot canvas of that scale [device px / plane unit] (a power of two:
//     one magnification level), device pixel (x, y) showing level pixel (LEFT + x, TOP + y),
//     each coloured through the default palette;
//   expected_picture paint SCALE LEFT TOP WIDTH HEIGHT OUT.png
//     a full paint of a fresh Mandelbrot painter for the plane rectangle of that view onto a
//     WIDTH x HEIGHT picture (for scales between two levels, whose picture is stretched).
#include <QImage>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CMandelbrotPainter.h"
#include "MandelbrotCanvas.h"
#include "TBitmap.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: expected_picture counts|paint SCALE LEFT TOP WIDTH HEIGHT OUT.png\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) return Usage();
  const std::string mode = argv[1];
  const double scale = std::strtod(argv[2], nullptr);
  const int left = std::atoi(argv[3]);
  const int top = std::atoi(argv[4]);
  const int width = std::atoi(argv[5]);
  const int height = std::atoi(argv[6]);
  if (!(scale > 0) || width <= 0 || height <= 0) return Usage();

  CMandelbrotPainter painter;  // the default palette
  TBitmap picture;
  picture.SetWidth(width);
  picture.SetHeight(height);
  if (mode == "counts") {
    MandelbrotCanvas canvas;
    canvas.scale = scale;
    Image counts(width, height);
    while (canvas.GetRegion(counts, left, top) == 2) {
    }
    for (int y = 0; y < height; ++y) {
      std::uint32_t* row = picture.ScanLine(y);
      for (int x = 0; x < width; ++x) {
        row[x] = 0xFF000000u | static_cast<std::uint32_t>(painter.ColorOfCount(counts.rows[y][x]));
      }
    }
  } else if (mode == "paint") {
    const double r = 1.0 / scale;
    const MapRect world{left * r, top * r, (left + width) * r, (top + height) * r};
    while (painter.Paint(world, picture.Canvas(), TRect{0, 0, width, height}) != 0) {
    }
  } else {
    return Usage();
  }
  if (!picture.Picture().save(QString::fromLocal8Bit(argv[7]), "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", argv[7]);
    return 1;
  }
  return 0;
}
