// Escape-time throughput of the plain iteration and of FillTile, and the cost of a request
// whose tiles are all stored. Run from the bench preset:
//   build/bench/bench/canvas_bench
// Requests that compute their tiles, per kernel target against the plain loop, are measured by
// kernels_bench.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "JuliaCanvas.h"
#include "MandelbrotCanvas.h"
#include "Workloads.h"

namespace {

using workloads::Area;
using workloads::IterationsOfCount;
using workloads::JuliaIterations;
using workloads::kDefaultView;
using workloads::kJuliaBoundary;
using workloads::kMandelbrotBoundary;
using workloads::Scale;

void BM_MandelbrotEvaluate(benchmark::State& state) {
  MandelbrotCanvas canvas;
  const double scale = 512.0;
  std::int64_t iterations = 0;
  for (auto _ : state) {
    for (int r = 0; r < 64; ++r) {
      for (int c = 0; c < 64; ++c) {
        const int n = canvas.Evaluate((-512 + c * 4) / scale, (-64 + r * 4) / scale);
        benchmark::DoNotOptimize(n);
        iterations += IterationsOfCount(n);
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

// FillTile alone (no tile store) over the 16 tiles of an area: the Mandelbrot (arg 0) and Julia
// (arg 1) boundary-heavy sets, the wider Julia area (arg 2) and the Julia worst case (arg 3).
void BM_FillTile(benchmark::State& state) {
  static constexpr Area kFilled[] = {kMandelbrotBoundary, kJuliaBoundary, workloads::kJuliaWide,
                                     workloads::kJuliaWorstCase};
  const Area& a = kFilled[state.range(0)];
  const bool julia = a.julia;
  JuliaCanvas juliaCanvas;
  juliaCanvas.cx = a.cx;
  juliaCanvas.cy = a.cy;
  MandelbrotCanvas mandelbrotCanvas;
  MandelbrotCanvas& canvas = julia ? juliaCanvas : mandelbrotCanvas;
  canvas.scale = Scale(a);
  const int x0 = a.x;
  const int y0 = a.y;
  const std::int64_t perPass = workloads::AreaIterations(a);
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
BENCHMARK(BM_FillTile)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The default view's layer with every tile stored: lookup and copy only.
void BM_GetRegionStored(benchmark::State& state) {
  const Area& q = kDefaultView;
  MandelbrotCanvas canvas;
  canvas.scale = Scale(q);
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
