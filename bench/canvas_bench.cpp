// Escape-time throughput of the plain iteration and of FillTile, the cost of a request whose
// tiles are all stored, and the cost of the bookkeeping of the bound on tile memory per request
// against a store without it (a copy of the walk that keeps every tile), measured in the same run
// and summed up at the end. Run from the bench preset:
//   build/bench/bench/canvas_bench
// Requests that compute their tiles, per kernel target against the plain loop, are measured by
// kernels_bench.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/RunFailed.h"
#include "bench/Workloads.h"
#include "canvas/JuliaCanvas.h"
#include "canvas/MandelbrotCanvas.h"

namespace {

using workloads::Area;
using workloads::IterationsOfCount;
using workloads::JuliaIterations;
using workloads::kDefaultView;
using workloads::kJuliaBoundary;
using workloads::kMandelbrotBoundary;
using workloads::Scale;

void BM_MandelbrotEvaluate(benchmark::State& state) {
  TileMemory memory;
  MandelbrotCanvas canvas(memory);
  const double scale = 512.0;
  std::int64_t iterations = 0;
  for (auto _ : state) {
    for (int r = 0; r < 64; ++r) {
      for (int c = 0; c < 64; ++c) {
        int n = canvas.Evaluate((-512 + c * 4) / scale, (-64 + r * 4) / scale);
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
  TileMemory memory;
  JuliaCanvas canvas(memory);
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
  TileMemory memory;
  JuliaCanvas juliaCanvas(memory);
  juliaCanvas.cx = a.cx;
  juliaCanvas.cy = a.cy;
  MandelbrotCanvas mandelbrotCanvas(memory);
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
  TileMemory memory;
  MandelbrotCanvas canvas(memory);
  canvas.scale = Scale(q);
  Image dest(q.width, q.height);
  while (canvas.GetRegion(dest, q.x, q.y) == kBudgetSpent) {
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(canvas.GetRegion(dest, q.x, q.y));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * q.width * q.height);
}
BENCHMARK(BM_GetRegionStored)->Unit(benchmark::kMicrosecond);

// A tile store without the bound, the baseline: every tile kept until Clear, no order of use. The
// same tables and tiles, the same walk, the same zero-filling FillTile as the base canvas.
class KeepEveryTile {
 public:
  Region* root = nullptr;
  int tileBudget = 16;
  int tilesMade = 0;

  KeepEveryTile() = default;
  KeepEveryTile(const KeepEveryTile&) = delete;
  KeepEveryTile& operator=(const KeepEveryTile&) = delete;
  virtual ~KeepEveryTile() { Clear(); }

  virtual int FillTile(Image& tile, int /*x*/, int /*y*/) {
    tile.Fill(0);
    return 0;
  }

  int GetRegion(Image& destination, int x, int y) {
    constexpr std::int64_t kLastTile = std::numeric_limits<int>::max() >> 6;
    const std::int64_t tx0 = std::int64_t{x} >> 6;
    const std::int64_t ty0 = std::int64_t{y} >> 6;
    const std::int64_t tx1 =
        std::min((std::int64_t{x} + destination.width + 63) >> 6, kLastTile + 1);
    const std::int64_t ty1 =
        std::min((std::int64_t{y} + destination.height + 63) >> 6, kLastTile + 1);
    tilesMade = 0;
    for (std::int64_t ty64 = ty0; ty64 < ty1; ++ty64) {
      for (std::int64_t tx64 = tx0; tx64 < tx1; ++tx64) {
        const int tx = static_cast<int>(tx64);
        const int ty = static_cast<int>(ty64);
        if (root == nullptr) {
          auto region = std::make_unique<Region>(256, 256);
          region->Fill(nullptr);
          root = region.release();
        }
        City* city = Child<City>(*root, (ty >> 18) & 255, (tx >> 18) & 255);
        Town* town = Child<Town>(*city, (ty >> 12) & 63, (tx >> 12) & 63);
        Street* street = Child<Street>(*town, (ty >> 6) & 63, (tx >> 6) & 63);
        Image*& slot = street->rows[ty & 63][tx & 63];
        if (slot == nullptr) {
          ++tilesMade;
          if (tilesMade > tileBudget) return 2;
          auto tile = std::make_unique<Image>(64, 64);
          tile->Fill(0);
          const int status = FillTile(*tile, 64 * tx, 64 * ty);
          if (status != kComplete) return status;
          slot = tile.release();
        }
        destination.Paste(*slot, static_cast<int>(64 * tx64 - x), static_cast<int>(64 * ty64 - y));
      }
    }
    return 0;
  }

  void Clear() {
    if (root == nullptr) return;
    Each(*root, [](City* city) {
      Each(*city, [](Town* town) {
        Each(*town, [](Street* street) {
          Each(*street, [](Image* tile) { delete tile; });
          delete street;
        });
        delete town;
      });
      delete city;
    });
    delete root;
    root = nullptr;
  }

 private:
  template <typename C, typename P>
  static C* Child(P& parent, int row, int column) {
    auto*& slot = parent.rows[row][column];
    if (slot == nullptr) {
      auto table = std::make_unique<C>(64, 64);
      table->Fill(nullptr);
      slot = table.release();
    }
    return slot;
  }
  template <typename T, typename F>
  static void Each(T& table, F f) {
    for (int r = 0; r < table.height; ++r)
      for (int c = 0; c < table.width; ++c)
        if (table.rows[r][c] != nullptr) f(table.rows[r][c]);
  }
};

// The store with the bound, limited to the given bytes (0: the default, far above anything
// these benchmarks store).
struct Bounded {
  explicit Bounded(std::int64_t limit)
      : memory(limit > 0 ? limit : TileMemory::DefaultLimit()), canvas(memory) {}
  int GetRegion(Image& d, int x, int y) { return canvas.GetRegion(d, x, y); }
  void Clear() { canvas.Clear(); }
  TileMemory memory;
  VirtualMegaCanvas canvas;
};

// A layer of the default view (1024 x 768 level px, 192 tiles) with every tile stored: the
// walk, the order of use and the copy.
template <typename Store, typename... Args>
void BM_LayerStored(benchmark::State& state, Args... args) {
  const Area& q = kDefaultView;
  Store store(args...);
  Image dest(q.width, q.height);
  while (store.GetRegion(dest, q.x, q.y) == kBudgetSpent) {
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(store.GetRegion(dest, q.x, q.y));
    benchmark::ClobberMemory();
  }
}

// Requests of 256 x 256 level px, each over 16 tiles never stored before: allocation, the
// zero fill and, with a full bound, the release of 16 old tiles per request. Stores without a
// full bound are emptied, untimed, every 512 requests.
template <typename Store, typename... Args>
void BM_NewTiles(benchmark::State& state, Args... args) {
  Store store(args...);
  Image dest(256, 256);
  std::int64_t n = 0;
  for (auto _ : state) {
    const int x = static_cast<int>(n % 4096) * 256;
    const int y = static_cast<int>(n / 4096) * 256;
    benchmark::DoNotOptimize(store.GetRegion(dest, x, y));
    if (++n % 512 == 0 && state.range(0) == 0) {
      state.PauseTiming();
      store.Clear();
      state.ResumeTiming();
    }
  }
}

// What a window filling in asks for: the whole layer of the default view's size (192 tiles)
// on every tick, 16 new tiles at a time, and when it is complete the same in a new place.
template <typename Store, typename... Args>
void BM_LayerFilling(benchmark::State& state, Args... args) {
  const Area& q = kDefaultView;
  Store store(args...);
  Image dest(q.width, q.height);
  std::int64_t layer = 0;
  for (auto _ : state) {
    const int x = static_cast<int>(layer % 1024) * q.width;
    const int y = static_cast<int>(layer / 1024) * q.height;
    if (store.GetRegion(dest, x, y) == kComplete) {
      if (++layer % 64 == 0 && state.range(0) == 0) {
        state.PauseTiming();
        store.Clear();
        state.ResumeTiming();
      }
    }
    benchmark::ClobberMemory();
  }
}

// Prints each variant's time per request against the store that keeps every tile.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
      if (RunFailed(run) || run.run_type != Run::RT_Iteration) continue;
      // workload/variant/round[/argument]
      std::vector<std::string> parts;
      const std::string name = run.benchmark_name();
      std::istringstream in(name);
      for (std::string part; std::getline(in, part, '/');) parts.push_back(part);
      if (name.rfind("request_", 0) != 0 || parts.size() < 3) continue;
      times_[parts[0] + " #" + parts[2]][parts[1]] =
          run.cpu_accumulated_time / static_cast<double>(run.iterations);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-22s %-18s %12s %12s\n", "requests", "store", "us/request", "x keep-all");
    for (const auto& [workload, variants] : times_) {
      const auto base = variants.find("keep_every_tile");
      for (const auto& [variant, seconds] : variants) {
        std::printf("%-22s %-18s %12.3f %12.3f\n", workload.c_str(), variant.c_str(), 1e6 * seconds,
                    base != variants.end() ? seconds / base->second : 0.0);
      }
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // Repeated in this order a few times, so that a drift of the machine shows in the ratios.
  for (int round = 0; round < 3; ++round) {
    const auto name = [round](const char* benchmark) {
      std::string n = benchmark;
      n += '/';
      n += std::to_string(round);
      return n;
    };
    benchmark::RegisterBenchmark(name("request_layer_stored/keep_every_tile").c_str(),
                                 BM_LayerStored<KeepEveryTile>)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(name("request_layer_stored/bounded").c_str(),
                                 BM_LayerStored<Bounded, std::int64_t>, std::int64_t{0})
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(name("request_16_new_tiles/keep_every_tile").c_str(),
                                 BM_NewTiles<KeepEveryTile>)
        ->Arg(0)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(name("request_16_new_tiles/bounded").c_str(),
                                 BM_NewTiles<Bounded, std::int64_t>, std::int64_t{0})
        ->Arg(0)
        ->Unit(benchmark::kMicrosecond);
    // 64 MiB, full after the first few hundred requests: from then on every new tile releases
    // the least recently used one.
    benchmark::RegisterBenchmark(name("request_16_new_tiles/bounded_full").c_str(),
                                 BM_NewTiles<Bounded, std::int64_t>, std::int64_t{64} << 20)
        ->Arg(1)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(name("request_layer_filling/keep_every_tile").c_str(),
                                 BM_LayerFilling<KeepEveryTile>)
        ->Arg(0)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(name("request_layer_filling/bounded").c_str(),
                                 BM_LayerFilling<Bounded, std::int64_t>, std::int64_t{0})
        ->Arg(0)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(name("request_layer_filling/bounded_full").c_str(),
                                 BM_LayerFilling<Bounded, std::int64_t>, std::int64_t{64} << 20)
        ->Arg(1)
        ->Unit(benchmark::kMicrosecond);
  }
  // Freed memory stays with the process, so that every store reuses it instead of taking page
  // faults on fresh memory, which would drown what is compared.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
