#pragma once

// The escape-time workloads the benchmarks share, and how many iterations the plain loop runs
// on them. Point-iterations are the iterations actually run: n + 1 for a point that escaped on
// iterate n, 50 for one that did not.
#include <cstdint>

#include "canvas/MandelbrotCanvas.h"

namespace workloads {

constexpr double kJuliaCx = -0.8;
constexpr double kJuliaCy = 0.156;

// Iterations the plain loop ran for a Mandelbrot count.
inline int IterationsOfCount(int count) { return count < 50 ? count + 1 : 50; }

// Iterations the plain Julia loop runs for one point (escape index + 1, else 50).
inline int JuliaIterations(double x, double y, double cx, double cy) {
  double zr = x;
  double zi = y;
  for (int i = 0; i < 50; ++i) {
    const double re = zr * zr - zi * zi + cx;
    const double im = zr * zi + zi * zr + cy;
    zr = re;
    zi = im;
    if (zr * zr + zi * zi > 4.0) return i + 1;
  }
  return 50;
}

inline int MandelbrotIterations(double x, double y) {
  TileMemory memory;
  MandelbrotCanvas canvas(memory);
  return IterationsOfCount(canvas.Evaluate(x, y));
}

// A rectangle of level pixels at one level, made of whole tiles: what a painter requests.
struct Area {
  const char* name;
  bool julia;  // the Julia set of cx + i cy, else the Mandelbrot set
  int level;
  int x, y, width, height;
  double cx = 0.0, cy = 0.0;
};

// 16 tiles each of the boundary-heavy sets: the Mandelbrot set around -0.75 + 0.1i at level 9
// (plane -1 .. -0.5, -0.125 .. 0.375) and the Julia set of -0.8 + 0.156i at level 9 (plane
// -0.5 .. 0, -0.5 .. 0: half its points stay bounded, the rest escape after up to 49
// iterations). Then a wider Julia area at level 7 (plane -2 .. 0, -1 .. 1, half of the whole
// picture, mostly outside the set: 11.6 iterations per point on average); the default view's
// layer at level 7 (plane x -2.5 .. 2.44, y -1.875 .. 1.84 snapped to 256 level pixels: 12
// requests of 16 tiles); and 16 tiles inside the period-3 bulb around -0.1226 + 0.7449i at level
// 12, where every point reaches 50 and none lies in the cardioid or the period-2 bulb. The
// Julia worst case: the same tiles as the Julia boundary set for the constant -0.1 + 0.1i, whose
// Julia set is a near-circle of radius about 1: every point reaches 50, every lane of every
// vector stays busy to the end.
constexpr Area kMandelbrotBoundary{"mandelbrot_boundary", false, 9, -512, -64, 256, 256};
constexpr Area kJuliaBoundary{"julia_boundary", true, 9, -256, -256, 256, 256, kJuliaCx, kJuliaCy};
constexpr Area kJuliaWide{"julia_wide", true, 7, -256, -128, 256, 256, kJuliaCx, kJuliaCy};
constexpr Area kJuliaWorstCase{"julia_worst_case", true, 9, -256, -256, 256, 256, -0.1, 0.1};
constexpr Area kDefaultView{"default_view", false, 7, -512, -256, 1024, 768};
constexpr Area kWorstCase{"worst_case", false, 12, -640, 2944, 256, 256};
constexpr Area kAreas[] = {kMandelbrotBoundary, kJuliaBoundary, kJuliaWide,
                           kDefaultView,        kWorstCase,     kJuliaWorstCase};

inline double Scale(const Area& a) { return static_cast<double>(1 << a.level); }

inline std::int64_t AreaIterations(const Area& a) {
  const double scale = Scale(a);
  std::int64_t n = 0;
  for (int r = 0; r < a.height; ++r) {
    for (int c = 0; c < a.width; ++c) {
      const double px = (a.x + c) / scale;
      const double py = (a.y + r) / scale;
      n += a.julia ? JuliaIterations(px, py, a.cx, a.cy) : MandelbrotIterations(px, py);
    }
  }
  return n;
}

}  // namespace workloads
