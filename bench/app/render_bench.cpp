// The command-line renderer: compute per thread count against the single-core kernel rate, the
// whole render (compute, encode, write) of two 7680 x 4320 views with the share spent encoding,
// and the PNG encoders it could use, all in one run. Run from the bench preset:
//   build/bench/bench/app/render_bench
// The summary at the end gives each figure as a ratio to its baseline in the same run.
#include <benchmark/benchmark.h>
#include <spng.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/PngStream.h"
#include "app/RenderJob.h"
#include "app/RenderView.h"
#include "bench/RunFailed.h"
#include "canvas/MandelbrotCanvas.h"
#include "canvas/TileMemory.h"

namespace {

// 7680 x 4320 on the set's boundary at 2^16 px per unit (one level, shown one to one), and the
// windows' start view at that size.
const RenderRequest kBoundary{7680, 4320, 65536.0, -52690, 3220, false, 0, 0, 10, 90};
const RenderRequest kStart{7680, 4320, 128.0, -320, -240, false, 0, 0, 10, 90};
constexpr double kPixels = 7680.0 * 4320.0;

// The single-core kernel rate: the boundary view's counts from one canvas of its level, a row
// of tiles at a time with no budget, under a bound of one row of tiles as a worker has it (a
// bound that kept every tile would measure first touches of fresh memory instead).
void KernelSingleCore(benchmark::State& state) {
  const int firstRow = kBoundary.offsetY - (kBoundary.offsetY & 63);  // [level px] tile-aligned
  for (auto _ : state) {
    TileMemory bound(RenderTileBytes(kBoundary.width, 1, 0));
    auto canvas = std::make_unique<MandelbrotCanvas>(bound);
    canvas->scale = kBoundary.scale;
    Image counts(kBoundary.width, 64);
    for (int y = firstRow; y < kBoundary.offsetY + kBoundary.height; y += 64) {
      canvas->GetRegion(counts, kBoundary.offsetX, y, std::numeric_limits<int>::max());
    }
    benchmark::DoNotOptimize(counts.rows[0][0]);
  }
  state.counters["pixels/s"] =
      benchmark::Counter(kPixels, benchmark::Counter::kIsIterationInvariantRate);
}

// Compute and colour alone, bands shared out as the renderer shares them, nothing encoded.
void ComputeOnThreads(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    TileMemory chooserBound;
    const auto chooser = MakeRenderPainter(kBoundary, chooserBound);
    const RenderGeometry geometry(kBoundary, *chooser);
    const std::vector<int> bands = RenderBands(geometry, kBoundary.height);
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&] {
        TileMemory bound(RenderTileBytes(kBoundary.width, threads, 0));
        const auto painter = MakeRenderPainter(kBoundary, bound);
        std::vector<std::uint32_t> rows;
        for (int b = next++; b + 1 < static_cast<int>(bands.size()); b = next++) {
          RenderRows(geometry, *painter, kBoundary.width, bands[static_cast<std::size_t>(b)],
                     bands[static_cast<std::size_t>(b) + 1], rows);
        }
      });
    }
    for (std::thread& w : workers) w.join();
  }
  state.counters["pixels/s"] =
      benchmark::Counter(kPixels, benchmark::Counter::kIsIterationInvariantRate);
}

// The whole render into a file: compute, encode, write.
void WholeRender(benchmark::State& state, const RenderRequest& request) {
  QTemporaryDir folder;
  const std::atomic<bool> cancel{false};
  const int threads = UsableCores();
  qint64 bytes = 0;
  for (auto _ : state) {
    QFile file(folder.filePath(QStringLiteral("a.png")));
    file.open(QIODevice::WriteOnly);
    if (RenderPng(request, threads, RenderTileBytes(request.width, threads, 0), file, cancel,
                  nullptr) != RenderOutcome::kDone) {
      state.SkipWithError("render failed");
      break;
    }
    bytes = file.size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// The boundary picture, made once, for the encoders.
const QImage& BoundaryPicture() {
  static const QImage picture = [] {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const std::atomic<bool> cancel{false};
    RenderPng(kBoundary, UsableCores(), RenderTileBytes(kBoundary.width, UsableCores(), 0), buffer,
              cancel, nullptr);
    return QImage::fromData(buffer.data(), "PNG").convertToFormat(QImage::Format_RGB32);
  }();
  return picture;
}

// Qt's writer, whole picture at once; quality q gives zlib level (100 - q) * 9 / 91.
void QtWriter(benchmark::State& state) {
  const QImage& picture = BoundaryPicture();
  qint64 bytes = 0;
  for (auto _ : state) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(static_cast<int>(state.range(0)));
    writer.write(picture);
    bytes = buffer.size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// libspng, row by row as a streaming renderer would feed it, at zlib level range(0).
void Spng(benchmark::State& state) {
  const QImage& picture = BoundaryPicture();
  std::vector<unsigned char> row(static_cast<std::size_t>(picture.width()) * 3);
  std::size_t bytes = 0;
  for (auto _ : state) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, static_cast<int>(state.range(0)));
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(picture.width());
    ihdr.height = static_cast<std::uint32_t>(picture.height());
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    spng_set_ihdr(ctx, &ihdr);
    spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG,
                      SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    for (int y = 0; y < picture.height(); ++y) {
      const auto* line = reinterpret_cast<const std::uint32_t*>(picture.constScanLine(y));
      for (int x = 0; x < picture.width(); ++x) {
        row[static_cast<std::size_t>(3 * x)] = static_cast<unsigned char>(line[x] >> 16);
        row[static_cast<std::size_t>(3 * x + 1)] = static_cast<unsigned char>(line[x] >> 8);
        row[static_cast<std::size_t>(3 * x + 2)] = static_cast<unsigned char>(line[x]);
      }
      spng_encode_row(ctx, row.data(), row.size());
    }
    int error = 0;
    void* png = spng_get_png_buffer(ctx, &bytes, &error);
    std::free(png);
    spng_ctx_free(ctx);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// The renderer's own writer: bands of 64 rows deflated on range(1) threads at level range(0).
void BandWriter(benchmark::State& state) {
  const QImage& picture = BoundaryPicture();
  const int level = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  const int width = picture.width();
  const int bands = (picture.height() + 63) / 64;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * picture.height());
  for (int y = 0; y < picture.height(); ++y) {
    const auto* line = reinterpret_cast<const std::uint32_t*>(picture.constScanLine(y));
    std::copy(line, line + width, pixels.begin() + static_cast<std::ptrdiff_t>(y) * width);
  }
  qint64 bytes = 0;
  for (auto _ : state) {
    std::vector<png::Piece> pieces(static_cast<std::size_t>(bands));
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&] {
        for (int b = next++; b < bands; b = next++) {
          const int rows = std::min(64, picture.height() - 64 * b);
          pieces[static_cast<std::size_t>(b)] =
              png::DeflateRows(pixels.data() + static_cast<std::size_t>(64 * b) * width, width,
                               rows, b + 1 == bands, level);
        }
      });
    }
    for (std::thread& w : workers) w.join();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    png::Writer writer(buffer);
    writer.Begin(width, picture.height(), {});
    for (const png::Piece& p : pieces) writer.Add(p);
    writer.Finish();
    bytes = buffer.size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

const int kAll = UsableCores();

BENCHMARK(KernelSingleCore)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ComputeOnThreads)
    ->Arg(1)
    ->Arg(2)
    ->Arg(kAll)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(WholeRender, boundary, kBoundary)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(WholeRender, start_view, kStart)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(QtWriter)
    ->Arg(100)
    ->Arg(80)
    ->Arg(50)
    ->Arg(-1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(Spng)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BandWriter)
    ->Args({1, 1})
    ->Args({1, kAll})
    ->Args({6, kAll})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Keeps each run's time for the summary.
class Summary : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;  // real time of one iteration, by run name
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (RunFailed(run) || run.iterations == 0) continue;
      seconds[run.benchmark_name()] =
          run.real_accumulated_time / static_cast<double>(run.iterations);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Summary summary;
  benchmark::RunSpecifiedBenchmarks(&summary);
  const auto time = [&](const std::string& name) {
    const auto found = summary.seconds.find(name);
    return found == summary.seconds.end() ? 0.0 : found->second;
  };
  const double kernel = time("KernelSingleCore/real_time");
  std::printf(
      "\nCompute of the 7680 x 4320 boundary view, share of threads x the single-core "
      "kernel rate (%.1f Mpixel/s):\n",
      kernel > 0 ? kPixels / kernel / 1e6 : 0.0);
  for (const int threads : {1, 2, kAll}) {
    const double t = time("ComputeOnThreads/" + std::to_string(threads) + "/real_time");
    if (t > 0 && kernel > 0) {
      std::printf("  %2d threads: %7.1f ms, %.2f\n", threads, t * 1e3, kernel / t / threads);
    }
  }
  const double compute = time("ComputeOnThreads/" + std::to_string(kAll) + "/real_time");
  for (const char* view : {"boundary", "start_view"}) {
    const double whole = time(std::string("WholeRender/") + view + "/real_time");
    if (whole > 0) {
      std::printf("Whole render, %s view, %d threads: %.1f ms", view, kAll, whole * 1e3);
      if (std::string(view) == "boundary" && compute > 0) {
        std::printf(", %.0f %% of it beyond compute (encoding and writing)",
                    100.0 * (whole - compute) / whole);
      }
      std::printf("\n");
    }
  }
  const double ours = time("BandWriter/1/" + std::to_string(kAll) + "/real_time");
  std::printf(
      "Encoding the boundary picture, time against the band writer at level 1 on %d "
      "threads (%.1f ms):\n",
      kAll, ours * 1e3);
  for (const auto& [name, t] : summary.seconds) {
    if (name.rfind("QtWriter", 0) == 0 || name.rfind("Spng", 0) == 0 ||
        name.rfind("BandWriter", 0) == 0) {
      std::printf("  %-28s %8.1f ms  %6.2f x\n", name.c_str(), t * 1e3, ours > 0 ? t / ours : 0.0);
    }
  }
  benchmark::Shutdown();
  return 0;
}
