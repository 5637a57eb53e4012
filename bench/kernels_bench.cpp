// Escape-time kernels per instruction-set target against the plain per-point loop, measured in
// the same run. Run from the bench preset:
//   build/bench/bench/kernels_bench
// Every workload runs twice: as 16-tile requests through GetRegion (the tile store included),
// and as "<workload>_tiles", its tiles computed one by one through FillTile (the kernel alone).
// Each runs once with the plain loop ("plain": a derived canvas, so FillTile calls
// Evaluate cell by cell) and once per kernel target that this processor can run, the target
// forced through Highway. A summary table at the end gives, per workload and variant, the
// point-iterations per second, the speed-up over "plain" and the time per 16-tile request. The
// Julia worst case also lists the kernel's bare step per target ("AVX3_step", ...): the bound
// of any Julia kernel with that instruction mix on this processor.
// Point-iterations are the iterations the plain loop runs: n + 1 for a point that escaped on
// iterate n, 50 for one that did not.
#include <benchmark/benchmark.h>

#include <hwy/targets.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/KernelSteps.h"
#include "bench/RunFailed.h"
#include "bench/Workloads.h"
#include "canvas/EscapeKernels.h"
#include "canvas/JuliaCanvas.h"
#include "canvas/MandelbrotCanvas.h"

namespace {

// The plain loop: derived canvases, so FillTile takes the per-cell Evaluate path.
class PlainMandelbrot : public MandelbrotCanvas {
 public:
  using MandelbrotCanvas::MandelbrotCanvas;
  int Evaluate(double x, double y) override { return MandelbrotCanvas::Evaluate(x, y); }
};

class PlainJulia : public JuliaCanvas {
 public:
  using JuliaCanvas::JuliaCanvas;
  int Evaluate(double x, double y) override { return JuliaCanvas::Evaluate(x, y); }
};

using workloads::Area;
using workloads::AreaIterations;
using workloads::kAreas;

std::unique_ptr<MandelbrotCanvas> MakeCanvas(const Area& a, bool plain, TileMemory& memory) {
  std::unique_ptr<MandelbrotCanvas> canvas;
  if (a.julia) {
    std::unique_ptr<JuliaCanvas> julia;
    if (plain) {
      julia = std::make_unique<PlainJulia>(memory);
    } else {
      julia = std::make_unique<JuliaCanvas>(memory);
    }
    julia->cx = a.cx;
    julia->cy = a.cy;
    canvas = std::move(julia);
  } else if (plain) {
    canvas = std::make_unique<PlainMandelbrot>(memory);
  } else {
    canvas = std::make_unique<MandelbrotCanvas>(memory);
  }
  canvas->scale = static_cast<double>(1 << a.level);
  return canvas;
}

// Makes the kernel of the given target the one in use (nothing for the plain loop); false, with
// the benchmark skipped, where this machine cannot run it.
bool ForceTarget(benchmark::State& state, bool plain, std::int64_t target) {
  if (plain) return true;
  hwy::SetSupportedTargetsForTest(target);
  if (escape::ActiveKernelTarget() == target) return true;
  state.SkipWithError("could not force the target");
  hwy::SetSupportedTargetsForTest(0);
  return false;
}

// The area requested through GetRegion on an empty canvas, repeated until complete (16 new
// tiles per call); the canvas is emptied outside the timing.
void BM_Area(benchmark::State& state, Area a, bool plain, std::int64_t target) {
  if (!ForceTarget(state, plain, target)) return;
  TileMemory memory;
  const std::unique_ptr<MandelbrotCanvas> canvas = MakeCanvas(a, plain, memory);
  Image dest(a.width, a.height);
  const std::int64_t perPass = AreaIterations(a);
  std::int64_t requests = 0;
  for (auto _ : state) {
    state.PauseTiming();
    canvas->Clear();
    state.ResumeTiming();
    int status = 2;
    while (status == kBudgetSpent) {
      status = canvas->GetRegion(dest, a.x, a.y);
      ++requests;
    }
    benchmark::DoNotOptimize(dest.data);
  }
  const auto passes = static_cast<double>(state.iterations());
  state.counters["point_iter/s"] =
      benchmark::Counter(static_cast<double>(perPass) * passes, benchmark::Counter::kIsRate);
  state.counters["requests"] = static_cast<double>(requests) / passes;
  hwy::SetSupportedTargetsForTest(0);
}

// The same area computed tile by tile through FillTile into one reused tile: the kernel (or the
// plain loop) alone, without the tile store's allocation and the copy into the destination,
// which weigh most where orbits are short.
void BM_Tiles(benchmark::State& state, Area a, bool plain, std::int64_t target) {
  if (!ForceTarget(state, plain, target)) return;
  TileMemory memory;
  const std::unique_ptr<MandelbrotCanvas> canvas = MakeCanvas(a, plain, memory);
  Image tile(64, 64);
  const std::int64_t perPass = AreaIterations(a);
  for (auto _ : state) {
    for (int y = a.y; y < a.y + a.height; y += 64) {
      for (int x = a.x; x < a.x + a.width; x += 64) {
        canvas->FillTile(tile, x, y);
        benchmark::DoNotOptimize(tile.data);
      }
    }
  }
  state.counters["point_iter/s"] =
      benchmark::Counter(static_cast<double>(perPass) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["requests"] = static_cast<double>(a.width / 64 * (a.height / 64)) / 16.0;
  hwy::SetSupportedTargetsForTest(0);
}

// The Julia kernel's step alone (escape::JuliaStepsInRegisters) with the target forced, for as
// many point-iterations as the area holds: what the kernel would take if it did nothing but
// iterate, every lane busy.
void BM_StepsInRegisters(benchmark::State& state, Area a, std::int64_t target) {
  hwy::SetSupportedTargetsForTest(target);
  if (escape::ActiveKernelTarget() != target) {
    state.SkipWithError("could not force the target");
    hwy::SetSupportedTargetsForTest(0);
    return;
  }
  const std::int64_t perPass = AreaIterations(a);
  for (auto _ : state) benchmark::DoNotOptimize(escape::JuliaStepsInRegisters(perPass));
  state.counters["point_iter/s"] =
      benchmark::Counter(static_cast<double>(perPass) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["requests"] = 1;
  hwy::SetSupportedTargetsForTest(0);
}

// Collects the runs for the summary table printed after the usual console output.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
      if (RunFailed(run) || run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.benchmark_name();
      const auto slash = name.find('/');
      const double seconds = run.cpu_accumulated_time / static_cast<double>(run.iterations);
      Row row;
      row.variant = name.substr(slash + 1);
      row.secondsPerPass = seconds;
      row.pointIterationsPerSecond = run.counters.at("point_iter/s").value;
      row.requests = run.counters.at("requests").value;
      rows_[name.substr(0, slash)].push_back(row);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-20s %-8s %14s %10s %16s\n", "workload", "variant", "G pt-iter/s", "x plain",
                "ms/16-tile req");
    for (const auto& [workload, rows] : rows_) {
      double plainRate = 0.0;
      for (const Row& r : rows) {
        if (r.variant == "plain") plainRate = r.pointIterationsPerSecond;
      }
      for (const Row& r : rows) {
        std::printf("%-20s %-8s %14.3f %10.1f %16.3f\n", workload.c_str(), r.variant.c_str(),
                    r.pointIterationsPerSecond * 1e-9,
                    plainRate > 0 ? r.pointIterationsPerSecond / plainRate : 0.0,
                    1e3 * r.secondsPerPass / r.requests);
      }
    }
  }

 private:
  struct Row {
    std::string variant;
    double secondsPerPass = 0;
    double pointIterationsPerSecond = 0;
    double requests = 1;
  };
  std::map<std::string, std::vector<Row>> rows_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::int64_t> targets = escape::KernelTargets();
  for (const Area& a : kAreas) {
    benchmark::RegisterBenchmark((std::string(a.name) + "/plain").c_str(), BM_Area, a, true,
                                 std::int64_t{0})
        ->Unit(benchmark::kMillisecond);
    for (const std::int64_t t : targets) {
      benchmark::RegisterBenchmark((std::string(a.name) + "/" + hwy::TargetName(t)).c_str(),
                                   BM_Area, a, false, t)
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (const Area& a : kAreas) {
    const std::string name = std::string(a.name) + "_tiles/";
    benchmark::RegisterBenchmark((name + "plain").c_str(), BM_Tiles, a, true, std::int64_t{0})
        ->Unit(benchmark::kMillisecond);
    for (const std::int64_t t : targets) {
      benchmark::RegisterBenchmark((name + hwy::TargetName(t)).c_str(), BM_Tiles, a, false, t)
          ->Unit(benchmark::kMillisecond);
    }
  }
  const Area& bound = workloads::kJuliaWorstCase;
  for (const std::int64_t t : targets) {
    benchmark::RegisterBenchmark(
        (std::string(bound.name) + "/" + hwy::TargetName(t) + "_step").c_str(), BM_StepsInRegisters,
        bound, t)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
