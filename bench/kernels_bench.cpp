// Escape-time kernels per instruction-set target against the plain per-point loop, measured in
// the same run. Run from the bench preset:
//   build/bench/bench/kernels_bench
// Every workload runs once with the plain loop ("plain": a derived canvas, so FillTile calls
// Evaluate cell by cell) and once per kernel target that this processor can run, the target
// forced through Highway. A summary table at the end gives, per workload and variant, the
// point-iterations per second, the speed-up over "plain" and the time per 16-tile request.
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

#include "EscapeKernels.h"
#include "JuliaCanvas.h"
#include "MandelbrotCanvas.h"

namespace {

// The plain loop: derived canvases, so FillTile takes the per-cell Evaluate path.
class PlainMandelbrot : public MandelbrotCanvas {
 public:
  int Evaluate(double x, double y) override { return MandelbrotCanvas::Evaluate(x, y); }
};

class PlainJulia : public JuliaCanvas {
 public:
  int Evaluate(double x, double y) override { return JuliaCanvas::Evaluate(x, y); }
};

// Iterations the plain Julia loop runs for one point (escape index + 1, else 50).
int JuliaIterations(double x, double y, double cx, double cy) {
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

int MandelbrotIterations(double x, double y) {
  MandelbrotCanvas canvas;
  const int count = canvas.Evaluate(x, y);
  return count < 50 ? count + 1 : 50;
}

constexpr double kJuliaCx = -0.8;
constexpr double kJuliaCy = 0.156;

// A rectangle of level pixels at one level, made of whole tiles.
struct Area {
  const char* name;
  bool julia;
  int level;
  int x, y, width, height;
};

// 16 tiles each of the boundary-heavy sets (Mandelbrot around -0.75 + 0.1i at level 9, the
// Julia set of -0.8 + 0.156i at level 7), the default view's layer at level 7 (12 requests of
// 16 tiles), and 16 tiles inside the period-3 bulb around -0.1226 + 0.7449i at level 12 where
// every point reaches 50 and none lies in the cardioid or the period-2 bulb.
constexpr Area kAreas[] = {
    {"mandelbrot_boundary", false, 9, -512, -64, 256, 256},
    {"julia_boundary", true, 7, -256, -128, 256, 256},
    {"default_view", false, 7, -512, -256, 1024, 768},
    {"worst_case", false, 12, -640, 2944, 256, 256},
};

std::int64_t AreaIterations(const Area& a) {
  const double scale = static_cast<double>(1 << a.level);
  std::int64_t n = 0;
  for (int r = 0; r < a.height; ++r) {
    for (int c = 0; c < a.width; ++c) {
      const double px = (a.x + c) / scale;
      const double py = (a.y + r) / scale;
      n += a.julia ? JuliaIterations(px, py, kJuliaCx, kJuliaCy) : MandelbrotIterations(px, py);
    }
  }
  return n;
}

std::unique_ptr<MandelbrotCanvas> MakeCanvas(const Area& a, bool plain) {
  std::unique_ptr<MandelbrotCanvas> canvas;
  if (a.julia) {
    std::unique_ptr<JuliaCanvas> julia;
    if (plain) {
      julia = std::make_unique<PlainJulia>();
    } else {
      julia = std::make_unique<JuliaCanvas>();
    }
    julia->cx = kJuliaCx;
    julia->cy = kJuliaCy;
    canvas = std::move(julia);
  } else if (plain) {
    canvas = std::make_unique<PlainMandelbrot>();
  } else {
    canvas = std::make_unique<MandelbrotCanvas>();
  }
  canvas->scale = static_cast<double>(1 << a.level);
  return canvas;
}

// The area requested through GetRegion on an empty canvas, repeated until complete (16 new
// tiles per call); the canvas is emptied outside the timing.
void BM_Area(benchmark::State& state, Area a, bool plain, std::int64_t target) {
  if (!plain) hwy::SetSupportedTargetsForTest(target);
  if (!plain && escape::ActiveKernelTarget() != target) {
    state.SkipWithError("could not force the target");
    hwy::SetSupportedTargetsForTest(0);
    return;
  }
  const std::unique_ptr<MandelbrotCanvas> canvas = MakeCanvas(a, plain);
  Image dest(a.width, a.height);
  const std::int64_t perPass = AreaIterations(a);
  std::int64_t requests = 0;
  for (auto _ : state) {
    state.PauseTiming();
    canvas->Clear();
    state.ResumeTiming();
    int status = 2;
    while (status == 2) {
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

// Collects the runs for the summary table printed after the usual console output.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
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
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
