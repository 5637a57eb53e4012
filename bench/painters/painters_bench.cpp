// Costs of the painters' three roads: colouring a stored layer, the quick stretched draw, and a
// full paint that has to compute a timer tick's worth of tiles. Every figure is also given as a
// multiple of copying one 1024 x 768 layer with memcpy, measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/RunFailed.h"
#include "gfx/TBitmap.h"
#include "painters/CMandelbrotPainter.h"

namespace {

constexpr int kLayerW = 1024;
constexpr int kLayerH = 768;
// The opening view on 800 x 600: level 7, layer (-512, -256, 512, 512) [level px].
constexpr MapRect kView{-3, -2, 3.25, 2.6875};
constexpr MapRect kLayerArea{-512, -256, 512, 512};

void BM_Baseline_CopyLayer(benchmark::State& state) {
  std::vector<std::uint32_t> from(kLayerW * kLayerH, 0xFF102030u);
  std::vector<std::uint32_t> to(kLayerW * kLayerH);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * sizeof(std::uint32_t));
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Baseline_CopyLayer)->Unit(benchmark::kMicrosecond);

// Fills every tile of the opening layer.
void StoreLayer(CMandelbrotPainter& painter, TBitmap& target) {
  while (painter.RenderLayer(7, kLayerArea, &target) != kComplete) {
  }
}

// Lookup, copy and colouring of a 1024 x 768 layer whose tiles are all stored.
void BM_RenderStoredLayer(benchmark::State& state) {
  TileMemory memory;
  CMandelbrotPainter painter(memory);
  TBitmap target;
  StoreLayer(painter, target);
  for (auto _ : state) {
    benchmark::DoNotOptimize(painter.RenderLayer(7, kLayerArea, &target));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kLayerW * kLayerH);
}
BENCHMARK(BM_RenderStoredLayer)->Unit(benchmark::kMicrosecond);

// The quick draw: the cached layer's 800 x 600 view shrunk onto a 632 x 476 window picture.
void BM_DrawCachedLayer(benchmark::State& state) {
  TileMemory memory;
  CMandelbrotPainter painter(memory);
  TBitmap screen;
  screen.SetWidth(800);
  screen.SetHeight(600);
  while (painter.Paint(kView, screen.Canvas(), TRect{0, 0, 800, 600}) != kComplete) {
  }
  TBitmap window;
  window.SetWidth(632);
  window.SetHeight(476);
  for (auto _ : state) {
    painter.Draw(kView, window.Canvas(), TRect{0, 0, 632, 476});
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawCachedLayer)->Unit(benchmark::kMicrosecond);

// A pan by one plane unit at level 8 on a 632 x 476 window: the layer (-768, -256, 0, 256)
// moves to (-512, -256, 256, 256) and its new column, plane x 0 to 1, holds 32 tiles across
// the set's edge, 16 above the axis and 16 below. Before each measured paint the store holds
// the old layer (and, for the completing paint, the upper 16 new tiles).
constexpr MapRect kBeforePan{-2.3033333, -0.7933333, -0.1966667, 0.7933333};
constexpr MapRect kAfterPan{-1.3033333, -0.7933333, 0.8033333, 0.7933333};
constexpr TRect kWindow{0, 0, 632, 476};

void PaintUntilComplete(CMandelbrotPainter& painter, MapRect plane, TCanvas* canvas) {
  while (painter.Paint(plane, canvas, kWindow) != kComplete) {
  }
}

// A painter whose level stores a benchmark can empty between its rounds.
class ForgetfulPainter : public CMandelbrotPainter {
 public:
  using CMandelbrotPainter::CMandelbrotPainter;
  void ForgetLevel(int level) { LevelCanvas(level).Clear(); }
};

template <bool kCompleting>
void BM_PaintSixteenNewTiles(benchmark::State& state) {
  TileMemory memory;
  ForgetfulPainter painter(memory);
  TBitmap window;
  window.SetWidth(632);
  window.SetHeight(476);
  int status = 0;
  for (auto _ : state) {
    state.PauseTiming();
    painter.ForgetLevel(8);
    painter.ClearCache();
    PaintUntilComplete(painter, kBeforePan, window.Canvas());
    if (kCompleting) painter.Paint(kAfterPan, window.Canvas(), kWindow);
    state.ResumeTiming();
    status = painter.Paint(kAfterPan, window.Canvas(), kWindow);
    benchmark::ClobberMemory();
  }
  if (status != (kCompleting ? 0 : 2)) state.SkipWithError("unexpected paint status");
}
BENCHMARK(BM_PaintSixteenNewTiles<true>)
    ->Name("BM_PaintSixteenNewTiles/completing")
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(60);
BENCHMARK(BM_PaintSixteenNewTiles<false>)
    ->Name("BM_PaintSixteenNewTiles/budgetRunsOut")
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(60);

// Console output plus each benchmark's time as a multiple of the baseline's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !RunFailed(run)) {
        times[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto base = times.find("BM_Baseline_CopyLayer");
    if (base == times.end() || base->second <= 0) return;
    std::printf("\nTimes as multiples of one memcpy of a 1024 x 768 layer (%.1f us):\n",
                base->second);
    for (const auto& [name, time] : times) {
      std::printf("  %-52s %8.1f us  %6.2f x\n", name.c_str(), time, time / base->second);
    }
  }

 private:
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
