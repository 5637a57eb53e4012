/*
 * Renders a picture to a PNG file on several threads and turns the result into an exit status.
 * RunRender installs the signal handlers, opens the file and calls RenderPng, whose own thread is
 * the writer while the workers compute and deflate bands. They meet in Shared: workers take band
 * numbers in order and leave pieces, and the writer picks these up in order and lets the workers
 * move on. A signal only sets flags, which the writer polls. The target path is replaced only when
 * the whole picture has been written.
 */
#include "app/RenderJob.h"

#include <sched.h>
#include <unistd.h>

#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "app/PngStream.h"
#include "app/Startup.h"
#include "painters/NumberConversion.h"

#ifndef MANDELSCAN_VERSION
#error "the build defines MANDELSCAN_VERSION"
#endif

namespace {

std::atomic<bool> interrupted{false};
std::atomic<int> interruptSignal{0};
// A signal handler may touch atomics only if they are lock-free; a lock held by the interrupted
// code would never be released.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// The number is stored before the flag, so code that sees the flag also finds the signal for its
// exit status.
extern "C" void OnInterrupt(int signal) {
  interruptSignal.store(signal);
  interrupted.store(true);
}

// 17 significant digits bring a double back exactly when the text is read again.
std::string Number(double v) { return FormatC("%.17g", v); }

// Bands are handed out in order; a worker waits while it is this far ahead of the writer.
int Lookahead(int threads) { return 2 * threads; }

// What the writer and the workers share; everything below lock is read and written under it.
struct Shared {
  // Geometry and bands belong to RenderPng, which joins the workers before either goes away; the
  // workers only read them, so they need no lock.
  const RenderGeometry* geometry = nullptr;
  const std::vector<int>* bands = nullptr;
  int width = 0;
  int lookahead = 1;  // [bands] a worker may run ahead of the writer
  std::mutex lock;
  // Serves both directions, a piece ready for the writer and room for the workers, hence
  // notify_all throughout.
  std::condition_variable changed;
  int nextBand = 0;                               // the next band a worker takes
  int written = 0;                                // bands the writer has taken
  bool stop = false;                              // cancelled, failed, or done
  std::vector<std::optional<png::Piece>> pieces;  // by band; emptied once written
  // The first exception of a worker, rethrown by RenderPng after the join.
  std::exception_ptr failure;
};

// Body of one worker thread, with a tile bound and painter of its own. Nothing may leave it as an
// exception, since that would end the program, so failures go to the writer through
// shared.failure.
void Work(Shared& shared, const RenderRequest& request, std::int64_t tileBytes) {
  try {
    TileMemory bound(tileBytes);
    const std::unique_ptr<CMandelbrotPainter> painter = MakeRenderPainter(request, bound);
    std::vector<std::uint32_t> pixels;
    // The list holds boundaries, one more than there are bands: {0, 64, 128, 200} makes three.
    const int count = static_cast<int>(shared.bands->size()) - 1;
    while (true) {
      int band = 0;
      {
        std::unique_lock<std::mutex> hold(shared.lock);
        // With 4 threads the lookahead is 8: bands 0 to 7 may be taken at once, band 8 only after
        // the writer has taken band 0. This bounds the finished pieces held in memory.
        shared.changed.wait(hold, [&] {
          return shared.stop || shared.nextBand >= count ||
                 shared.nextBand < shared.written + shared.lookahead;
        });
        if (shared.stop || shared.nextBand >= count) return;
        band = shared.nextBand++;
      }
      const int y0 = (*shared.bands)[static_cast<std::size_t>(band)];
      const int y1 = (*shared.bands)[static_cast<std::size_t>(band) + 1];
      // Rendering and deflating run without the lock, or the workers would take turns.
      RenderRows(*shared.geometry, *painter, shared.width, y0, y1, pixels);
      // The stream's end goes by the band's position, not by which worker finishes last.
      png::Piece piece = png::DeflateRows(pixels.data(), shared.width, y1 - y0, band + 1 == count);
      {
        std::lock_guard<std::mutex> hold(shared.lock);
        shared.pieces[static_cast<std::size_t>(band)] = std::move(piece);
      }
      shared.changed.notify_all();
    }
  } catch (...) {
    std::lock_guard<std::mutex> hold(shared.lock);
    if (!shared.failure) shared.failure = std::current_exception();
    shared.stop = true;
    shared.changed.notify_all();
  }
}

}  // namespace

// One worker's share of tile memory: what a band needs, but no more than an even part of the
// total. With 1024 MiB and 8 threads the part is 128 MiB. threads must be at least 1.
std::int64_t RenderTileBytes(int width, int threads, std::int64_t tileMemoryMiB) {
  // A band needs one row of tiles, a few more at its ends, and the tables on their way.
  const std::int64_t band = (width / TileMemory::kTileSize + 4) * TileMemory::kTileBytes +
                            3 * 4 * TileMemory::kTableBytes + TileMemory::kRegionBytes;
  const std::int64_t total =
      (tileMemoryMiB > 0 ? tileMemoryMiB : DefaultTileMemoryMiB()) * TileMemory::kMiB;
  return std::min(band, total / threads);
}

// The affinity mask counts only the cores this process may run on, as under taskset. The fallback
// may report 0 when the number is unknown, so both ways give at least 1.
int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
  return static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
}

std::vector<std::pair<std::string, std::string>> RenderTexts(const RenderRequest& request) {
  // The centre shown at client pixel (W / 2, H / 2): given back to --center with the same zoom
  // it gives the same offsets.
  const double centreX = (request.offsetX + request.width / 2.0) / request.scale;
  const double centreY = (request.offsetY + request.height / 2.0) / request.scale;
  const std::string size = std::to_string(request.width) + "x" + std::to_string(request.height);
  const std::string centre = Number(centreX) + "," + Number(centreY);
  // The position counts tenths: 22 is written as 2.2.
  const std::string gamma = FormatC("%.1f", request.gammaPosition / 10.0);
  const std::string hue = std::to_string(request.hue);
  std::string command = "mandelscan --render FILE.png --size " + size + " --center=" + centre +
                        " --zoom " + Number(request.scale);
  std::vector<std::pair<std::string, std::string>> texts = {
      {"Software", "mandelscan " MANDELSCAN_VERSION},
      {"Client size", size},
      {"Center", centre},
      {"Zoom", Number(request.scale)},
      {"Offsets", std::to_string(request.offsetX) + "," + std::to_string(request.offsetY)},
      {"Set", request.julia ? "Julia" : "Mandelbrot"},
  };
  if (request.julia) {
    const std::string constant = Number(request.cx) + "," + Number(request.cy);
    texts.emplace_back("Julia constant", constant);
    command += " --julia=" + constant;
  }
  texts.emplace_back("Gamma", gamma);
  texts.emplace_back("Hue", hue);
  command += " --gamma " + gamma + " --hue " + hue;
  texts.emplace_back("Command", command);
  return texts;
}

// Calls progress from the calling thread and rethrows a worker's exception. On kCancelled or
// kWriteFailed the device may hold part of a picture, which the caller must discard.
RenderOutcome RenderPng(const RenderRequest& request, int threads, std::int64_t tileBytes,
                        QIODevice& device, const std::atomic<bool>& cancel,
                        const RenderProgress& progress, int* writeError) {
  TileMemory chooserBound;
  const std::unique_ptr<CMandelbrotPainter> chooser = MakeRenderPainter(request, chooserBound);
  const RenderGeometry geometry(request, *chooser);
  const std::vector<int> bands = RenderBands(geometry, request.height);
  const int count = static_cast<int>(bands.size()) - 1;

  png::Writer writer(device);
  if (!writer.Begin(request.width, request.height, RenderTexts(request))) {
    if (writeError != nullptr) *writeError = writer.Error();
    return RenderOutcome::kWriteFailed;
  }

  Shared shared;
  shared.geometry = &geometry;
  shared.bands = &bands;
  shared.width = request.width;
  shared.lookahead = Lookahead(threads);
  // Sized before a worker starts, since workers store by index and the vector must not move under
  // them.
  shared.pieces.resize(static_cast<std::size_t>(count));
  std::vector<std::thread> workers;
  RenderOutcome outcome = RenderOutcome::kDone;
  // Must run before Shared leaves scope: the workers hold references to it, and destroying a
  // joinable thread ends the program. Setting stop under the lock keeps a worker from missing it
  // between its check and its sleep.
  const auto stopAll = [&] {
    {
      std::lock_guard<std::mutex> hold(shared.lock);
      shared.stop = true;
    }
    shared.changed.notify_all();
    for (std::thread& t : workers) t.join();
    workers.clear();
  };
  try {
    for (int i = 0; i < threads; ++i) {
      workers.emplace_back(Work, std::ref(shared), std::cref(request), tileBytes);
    }
  } catch (...) {
    // Starting a thread can fail; those already running are joined before the exception goes on.
    stopAll();
    throw;
  }
  for (int band = 0; band < count && outcome == RenderOutcome::kDone; ++band) {
    png::Piece piece;
    {
      std::unique_lock<std::mutex> hold(shared.lock);
      // Polled, so that a signal's flag is seen while the workers compute.
      while (!shared.pieces[static_cast<std::size_t>(band)] && !shared.failure && !cancel.load()) {
        shared.changed.wait_for(hold, std::chrono::milliseconds(50));
      }
      // The outcome is still kDone here; the rethrow after stopAll reports the failure.
      if (shared.failure) break;
      if (cancel.load()) {
        outcome = RenderOutcome::kCancelled;
        break;
      }
      piece = std::move(*shared.pieces[static_cast<std::size_t>(band)]);
      shared.pieces[static_cast<std::size_t>(band)].reset();
      // Moves the workers' window on by one band, before the write, so that they need not wait for
      // the device.
      shared.written = band + 1;
    }
    shared.changed.notify_all();
    if (!writer.Add(piece)) outcome = RenderOutcome::kWriteFailed;
    if (progress) progress(bands[static_cast<std::size_t>(band) + 1], request.height);
  }
  // After the join no worker is left, so failure can be read without the lock.
  stopAll();
  if (shared.failure) std::rethrow_exception(shared.failure);
  // Catches a signal that came after the last poll, so that the end of the file is not written for
  // a cancelled picture.
  if (outcome == RenderOutcome::kDone && cancel.load()) outcome = RenderOutcome::kCancelled;
  if (outcome == RenderOutcome::kDone && !writer.Finish()) outcome = RenderOutcome::kWriteFailed;
  if (writeError != nullptr) *writeError = writer.Error();
  return outcome;
}

namespace {

// One line on a terminal's stderr, rewritten in place, at most every 100 ms.
class ProgressLine {
 public:
  explicit ProgressLine(bool onTerminal)
      : shown(onTerminal), start(std::chrono::steady_clock::now()) {}
  void Update(int rows, int height) {
    if (!shown) return;
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - start).count();
    // Renders shorter than half a second show nothing. The last row passes the 100 ms limit, so
    // the line ends at 100%.
    if (elapsed < 0.5 || (rows < height && now - last < std::chrono::milliseconds(100))) return;
    last = now;
    // 100LL keeps the product out of int, which would overflow from 21474837 rows.
    std::fprintf(stderr, "\rmandelscan: %3d%%  %d of %d rows  %.1f s",
                 static_cast<int>(100LL * rows / height), rows, height, elapsed);
    std::fflush(stderr);
    written = true;
  }
  // Moves off the rewritten line so that later messages start on their own; does nothing if no
  // progress was shown.
  void End() {
    if (written) std::fputs("\n", stderr);
    written = false;
  }

 private:
  bool shown;
  bool written = false;
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point last;
};

}  // namespace

// Returns 0 once the file is in place, 1 on a failure it reports, and 128 plus the signal number
// when interrupted: 130 for SIGINT, 143 for SIGTERM.
int RunRender(const RenderJob& job) {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM}) {
    // A signal ignored by whoever started the program (nohup, a shell's background job) stays
    // ignored.
    struct sigaction before {};
    sigaction(signal, nullptr, &before);
    if (before.sa_handler != SIG_IGN) sigaction(signal, &action, nullptr);
  }

  const QString path = QString::fromLocal8Bit(job.path.c_str());
  // The system's word for a failed write when the file's own says nothing better.
  const auto cause = [](const QFileDevice& device, int error) {
    const QString text = device.errorString();
    if (error != 0 && (text.isEmpty() || text == QStringLiteral("Unknown error"))) {
      return std::string(std::strerror(error));
    }
    return text.toStdString();
  };
  const auto fail = [&](const std::string& why) {
    std::fprintf(stderr, "mandelscan: cannot write %s: %s\n", job.path.c_str(), why.c_str());
    return 1;
  };
  if (QFileInfo(path).isDir()) return fail("it is a folder");
  // QSaveFile writes to a temporary file and renames it on commit, so a picture already at the
  // path survives a failed or interrupted render.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString().toStdString());

  ProgressLine line(!job.quiet && isatty(STDERR_FILENO) == 1);
  const std::int64_t tileBytes = RenderTileBytes(job.request.width, job.threads, job.tileMemoryMiB);
  RenderOutcome outcome = RenderOutcome::kDone;
  int written = 0;  // errno after the writes
  try {
    outcome = RenderPng(
        job.request, job.threads, tileBytes, file, interrupted,
        [&](int rows, int height) { line.Update(rows, height); }, &written);
  } catch (const std::bad_alloc&) {
    line.End();
    file.cancelWriting();
    std::fputs("mandelscan: out of memory, nothing written\n", stderr);
    return 1;
  }
  line.End();
  if (outcome == RenderOutcome::kCancelled) {
    file.cancelWriting();
    std::fputs("mandelscan: interrupted, nothing written\n", stderr);
    return 128 + interruptSignal.load();
  }
  if (outcome == RenderOutcome::kWriteFailed) {
    // Read before cancelWriting, which sets an error text of its own.
    const std::string why = cause(file, written);
    file.cancelWriting();
    return fail(why);
  }
  // Cleared so that cause does not report an errno from before the commit.
  errno = 0;
  if (!file.commit()) return fail(cause(file, errno));
  return 0;
}
