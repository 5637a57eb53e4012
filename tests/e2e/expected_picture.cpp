// Writes the picture a set window should show for a view given in device pixels, computed from
// the program's own canvases and palette, as a PNG for the end-to-end tests to compare with.
//   expected_picture counts SCALE LEFT TOP WIDTH HEIGHT OUT.png
//     the counts of a Mandelbrot canvas of that scale [device px / plane unit] (a power of two:
//     one magnification level), device pixel (x, y) showing level pixel (LEFT + x, TOP + y),
//     each coloured through the default palette;
//   expected_picture paint SCALE LEFT TOP WIDTH HEIGHT OUT.png
//     a full paint of a fresh Mandelbrot painter for the plane rectangle of that view onto a
//     WIDTH x HEIGHT picture (for scales between two levels, whose picture is stretched).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/ExpectedPicture.h"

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

  if (mode != "counts" && mode != "paint") return Usage();
  const Palette palette;  // the default one
  const QImage picture =
      ExpectedPicture(mode == "counts", scale, left, top, width, height, palette);
  if (!picture.save(QString::fromLocal8Bit(argv[7]), "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", argv[7]);
    return 1;
  }
  return 0;
}
