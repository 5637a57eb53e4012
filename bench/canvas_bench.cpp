// Escape-time throughput and tile-store request cost. Run from the bench preset:
//   build/bench/bench/canvas_bench
// Point-iterations are the iterations actually run: n + 1 for a point that escaped on
// iterate n, 50 for a point that did not.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>

#include "JuliaCanvas.h"
#include "MandelbrotCanvas.h"

namespace {

// Iterations run by the plain Julia loop for one point (escape index + 1, else 50).
int JuliaIterations(double x, double y, double cx, double cy) {
  double zr = x;
  double zi = y;
  for (int i = 0; i < 50; ++i) {
    const double re = zr * zr - zi * zi + cx;
    const double im = 2 * zr * zi + cy;
    zr = re;
    zi = im;
    if (zr * zr + zi * zi > 4.0) return i + 1;
  }
  return 50;
}

int MandelbrotIterations(int count) { return count < 50 ? count + 1 : 50; }

// A request that the painter would make: its origin (level px) and size, at one level.
struct Request {
  const char* name;
  int level;
  int x, y, width, height;
};

// (a) the default view's layer at level 7 (plane x -2.5 .. 2.44, y -1.875 .. 1.84, snapped to
// 256 level pixels); (b) 16 tiles at level 9 around -0.75 + 0.1i; (c) 16 tiles inside the
// period-3 bulb around -0.1226 + 0.7449i at level 12, where every point reaches 50.
constexpr Request kDefaultView{"default_view", 7, -512, -256, 1024, 768};
constexpr Request kBoundary{"boundary", 9, -512, -64, 256, 256};
constexpr Request kWorstCase{"worst_case", 12, -640, 2944, 256, 256};

std::int64_t RequestIterations(const Request& q) {
  MandelbrotCanvas canvas;
  std::int64_t n = 0;
  const double scale = static_cast<double>(1 << q.level);
  for (int r = 0; r < q.height; ++r)
    for (int c = 0; c < q.width; ++c)
      n += MandelbrotIterations(canvas.Evaluate((q.x + c) / scale, (q.y + r) / scale));
  return n;
}

void BM_MandelbrotEvaluate(benchmark::State& state) {
  MandelbrotCanvas canvas;
  const double scale = 512.0;
  std::int64_t iterations = 0;
  for (auto _ : state) {
    for (int r = 0; r < 64; ++r) {
      for (int c = 0; c < 64; ++c) {
        const int n = canvas.Evaluate((-512 + c * 4) / scale, (-64 + r * 4) / scale);
        benchmark::DoNotOptimize(n);
        iterations += MandelbrotIterations(n);
      }
    }
  }
  state.counters["point_iter/s"] =
      benchmark::Counter(static_cast<double>(iterations), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MandelbrotEvaluate);

void BM_JuliaEvaluate(benchmark::State& state) {
  JuliaCanvas canvas;
  canvas.cx = -0.8;
  canvas.cy = 0.156;
  std::int64_t iterations = 0;
  for (auto _ : state) {
    for (int r = 0; r < 64; ++r) {
      for (int c = 0; c < 64; ++c) {
        const double x = -1.6 + c * 0.05;
        const double y = -1.0 + r * 0.03;
        benchmark::DoNotOptimize(canvas.Evaluate(x, y));
        iterations += JuliaIterations(x, y, canvas.cx, canvas.cy);
      }
    }
  }
  state.counters["point_iter/s"] =
      benchmark::Counter(static_cast<double>(iterations), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_JuliaEvaluate);

// FillTile over the 16 tiles of the boundary request, Mandelbrot (arg 0) or Julia (arg 1).
void BM_FillTile(benchmark::State& state) {
  const bool julia = state.range(0) == 1;
  JuliaCanvas juliaCanvas;
  juliaCanvas.cx = -0.8;
  juliaCanvas.cy = 0.156;
  juliaCanvas.scale = 128.0;
  MandelbrotCanvas mandelbrotCanvas;
  mandelbrotCanvas.scale = 512.0;
  MandelbrotCanvas& canvas = julia ? juliaCanvas : mandelbrotCanvas;
  const int x0 = julia ? -256 : kBoundary.x;
  const int y0 = julia ? -128 : kBoundary.y;
  std::int64_t perPass = 0;
  for (int t = 0; t < 16; ++t) {
    for (int r = 0; r < 64; ++r) {
      for (int c = 0; c < 64; ++c) {
        const double px = (x0 + 64 * (t % 4) + c) / canvas.scale;
        const double py = (y0 + 64 * (t / 4) + r) / canvas.scale;
        perPass += julia ? JuliaIterations(px, py, juliaCanvas.cx, juliaCanvas.cy)
                         : MandelbrotIterations(canvas.Evaluate(px, py));
      }
    }
  }
  Image tile(64, 64);
  std::int64_t iterations = 0;
  for (auto _ : state) {
    for (int t = 0; t < 16; ++t) {
      canvas.FillTile(tile, x0 + 64 * (t % 4), y0 + 64 * (t / 4));
      benchmark::ClobberMemory();
    }
    iterations += perPass;
  }
  state.counters["point_iter/s"] =
      benchmark::Counter(static_cast<double>(iterations), benchmark::Counter::kIsRate);
  state.counters["s/16tiles"] =
      benchmark::Counter(static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FillTile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A painter's request repeated until complete on an empty canvas of its level; the figure is
// the time per 16-tile GetRegion call (s/request, printed with an SI prefix).
void BM_GetRegionMissing(benchmark::State& state, Request q) {
  MandelbrotCanvas canvas;
  canvas.scale = static_cast<double>(1 << q.level);
  Image dest(q.width, q.height);
  std::int64_t requests = 0;
  const std::int64_t iterationsPerPass = RequestIterations(q);
  for (auto _ : state) {
    state.PauseTiming();
    canvas.Clear();
    state.ResumeTiming();
    int status = 2;
    while (status == 2) {
      status = canvas.GetRegion(dest, q.x, q.y);
      ++requests;
    }
    if (status != 0) throw std::logic_error("unexpected status");
  }
  state.counters["requests"] =
      static_cast<double>(requests) / static_cast<double>(state.iterations());
  state.counters["point_iter/s"] = benchmark::Counter(
      static_cast<double>(iterationsPerPass) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
  state.counters["s/request"] =
      benchmark::Counter(static_cast<double>(requests),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_GetRegionMissing, default_view, kDefaultView)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GetRegionMissing, boundary, kBoundary)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GetRegionMissing, worst_case, kWorstCase)->Unit(benchmark::kMillisecond);

// (d) the default view's layer with every tile stored: lookup and copy only.
void BM_GetRegionStored(benchmark::State& state) {
  const Request q = kDefaultView;
  MandelbrotCanvas canvas;
  canvas.scale = static_cast<double>(1 << q.level);
  Image dest(q.width, q.height);
  while (canvas.GetRegion(dest, q.x, q.y) == 2) {
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(canvas.GetRegion(dest, q.x, q.y));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * q.width * q.height);
}
BENCHMARK(BM_GetRegionStored)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
