// The longest stretch for which the redraw cycle of a set window blocks the user-interface
// thread while its first picture fills in, at device pixel ratios 1, 2 and 3, measured in the
// same run: the real Mandelbrot window on Qt's offscreen platform with three screens, one of
// each ratio, a fresh painter per iteration (every tile new), driven by its own Timer1 in the
// event loop. Every event of the redraw cycle is one stretch: each timer event the window's
// timers deliver (the 100 ms tick, a paint of the same tick that runs as an event of its own,
// the drawing of the picture after a tick's paints) and each repaint request of the window (the
// repaint asked for with update(); a repaint made within another stretch is part of that one).
// Each case fills the view once untimed first (see below). The time reported is the longest
// stretch of the fill; counters give the ticks it took, the stretches, the repaint requests
// among them and their sum, and the longest stretch in the thread's own CPU time
// (longest_cpu_ms: the same work without the waits other processes on a shared machine impose).
//
// Two views: the default one (x -2.5 .. 2.44 at 128 px per unit, cheap tiles, so the pixel
// work of the completing paint weighs most) and one of the boundary around -0.75 + 0.1i at
// 512 px per unit (x -1.37 .. -0.13, y -0.34 .. 0.59, where most points run to the limit).
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "Application.h"
#include "CMandelbrotPainter.h"
#include "UnitMandelbrotScan.h"

namespace {

// [s] of CPU time this thread has used
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Times every event of the watched window's redraw cycle: the timer events of its timers and
// its repaint requests. An event delivered within another (a repaint made at once) is part of
// the outer stretch.
class TimedApplication : public TApplication {
 public:
  using TApplication::TApplication;

  QWidget* watched = nullptr;
  double longest = 0;     // [s]
  double longestCpu = 0;  // [s]
  double total = 0;       // [s]
  int stretches = 0;
  int updates = 0;  // repaint requests among the stretches
  int ticks = 0;    // events of Timer1
  QTimer* tickTimer = nullptr;
  QEventLoop* loop = nullptr;

  bool notify(QObject* receiver, QEvent* event) override {
    if (watched == nullptr || timing) return TApplication::notify(receiver, event);
    const bool update = event->type() == QEvent::UpdateRequest &&
                        (receiver == watched || receiver == watched->windowHandle());
    const bool timer = event->type() == QEvent::Timer && receiver->parent() == watched &&
                       qobject_cast<QTimer*>(receiver) != nullptr;
    if (!update && !timer) return TApplication::notify(receiver, event);
    QElapsedTimer clock;
    clock.start();
    const double cpuStart = ThreadSeconds();
    timing = true;
    const bool result = TApplication::notify(receiver, event);
    timing = false;
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    longest = std::max(longest, seconds);
    longestCpu = std::max(longestCpu, ThreadSeconds() - cpuStart);
    total += seconds;
    ++stretches;
    if (update) ++updates;
    if (receiver == tickTimer) ++ticks;
    // Filled in, and nothing of the last tick left but the repaint it may have asked for.
    auto* form = static_cast<TScanForm*>(watched);
    if (!form->Dirty() && !form->PaintsPending() && loop != nullptr) loop->quit();
    return result;
  }

 private:
  bool timing = false;  // within a timed stretch
};

TimedApplication* app = nullptr;

enum View { kDefault, kBoundary };

void BM_LongestStretchOfTheFirstPicture(benchmark::State& state) {
  const auto ratio = static_cast<double>(state.range(0));
  const auto view = static_cast<View>(state.range(1));
  auto* form = new TFormMandelbrotScan();
  form->Timer1->stop();
  form->move(90 + 1600 * (static_cast<int>(ratio) - 1), 50);  // on the screen of that ratio
  form->show();
  QCoreApplication::processEvents();
  if (form->devicePixelRatioF() != ratio) {
    state.SkipWithError("the window is not on a screen of this ratio");
    delete form;
    return;
  }
  if (view == kBoundary) {
    form->SetZoomLevel(54);  // 512 px per unit, about the origin
    form->SetOffsets(-700, -174);  // centre -0.75 + 0.125i
  }
  app->watched = form;
  app->tickTimer = form->Timer1;
  int ticks = 0;
  int stretches = 0;
  int updates = 0;
  double totalMs = 0;
  double longestCpuMs = 0;
  // One fill of the first picture with a fresh painter (every tile new), driven by Timer1.
  const auto fill = [form] {
    TileMemory memory;
    auto* painter = new CMandelbrotPainter(memory);
    form->SetPainter(painter);
    app->longest = 0;
    app->longestCpu = 0;
    app->total = 0;
    app->stretches = 0;
    app->updates = 0;
    app->ticks = 0;
    QEventLoop loop;
    app->loop = &loop;
    form->Timer1->start();
    loop.exec();
    form->Timer1->stop();
    app->loop = nullptr;
    // The repaint the last stretch asked for, timed like the others.
    QCoreApplication::sendPostedEvents();
    form->SetPainter(nullptr);
    delete painter;
  };
  // Once untimed: the window makes its device picture on its first paint, and the process
  // meets the ratio's first text and first picture of that size; start-up work that no later
  // fill-in repeats.
  fill();
  for (auto _ : state) {
    fill();
    state.SetIterationTime(app->longest);
    ticks += app->ticks;
    stretches += app->stretches;
    updates += app->updates;
    totalMs += app->total * 1e3;
    longestCpuMs += app->longestCpu * 1e3;
  }
  app->watched = nullptr;
  const auto n = static_cast<double>(state.iterations());
  state.counters["ticks"] = ticks / n;
  state.counters["stretches"] = stretches / n;
  state.counters["updates"] = updates / n;
  state.counters["all_stretches_ms"] = totalMs / n;
  state.counters["longest_cpu_ms"] = longestCpuMs / n;
  state.counters["picture_px"] =
      form->Image1->Picture()->Width() * form->Image1->Picture()->Height();
  delete form;
}
BENCHMARK(BM_LongestStretchOfTheFirstPicture)
    ->ArgNames({"ratio", "boundary"})
    ->Args({1, kDefault})
    ->Args({2, kDefault})
    ->Args({3, kDefault})
    ->Args({1, kBoundary})
    ->Args({2, kBoundary})
    ->Args({3, kBoundary})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Three screens side by side, of ratios 1, 2 and 3, each 1600 logical pixels wide.
  setenv("QT_QPA_PLATFORM", "offscreen:configfile=" THREE_SCREENS, 1);
  TimedApplication application(argc, argv);
  app = &application;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
