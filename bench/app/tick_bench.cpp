// How long the redraw cycle of a set window blocks the user-interface thread, and in how many
// ticks a view fills in: the real Mandelbrot window on Qt's offscreen platform with three
// screens (ratios 1, 2 and 3), a fresh painter per iteration (every tile new), driven by its own
// Timer1 in the event loop. Every event of the redraw cycle is one stretch: each timer event of
// the window's timers (the 100 ms tick, a paint of the same tick that runs as an event of its
// own, the drawing of the picture after a tick's paints, and the input or resize steps this
// program drives through timers of the window) and each repaint request of the window (the
// repaint asked for with update(); a repaint made within another stretch is part of that one),
// and the timer events of its controls' timers (the picture made anew after the resizes of one
// pass of the event loop). Each case runs once untimed first: the window makes its device picture
// on its first paint and the process meets a ratio's first text and first picture of that size,
// start-up work that no later run repeats.
//
// The time reported is the longest stretch (wall time, mean over the iterations of each one's
// longest); counters give the ticks it took, the stretches, the repaint requests among them and
// their sum, and the longest stretch in the thread's own CPU time (longest_cpu_ms, the mean;
// max_cpu_ms, the longest of all iterations: the same work without the waits other processes on
// a shared machine impose). The label names the phase of the longest CPU stretch of all
// iterations and of the longest wall stretch: tick, paint, picture, repaint, wheel, drag, resize,
// or an event the window posts to itself (named by its timer).
//
// BM_FirstPicture, at the designed size: the default view (x -2.5 .. 2.44 at 128 px per unit,
// cheap tiles, so the pixel work of the completing paint weighs most) and one of the boundary
// around -0.75 + 0.1i at 512 px per unit (x -1.37 .. -0.13, y -0.34 .. 0.59, where most points
// run to the limit), at ratios 1, 2 and 3.
//
// BM_Scenario, at client sizes up to 3840 x 2160 device pixels: start (the first picture of the
// default view), wheel (one notch out, from the finished default view: every tile new), drag (a pan
// by 200 x 100 pixels in 20 pointer moves 10 ms apart, from the finished default view) and resize
// (from half the size, finished, to the size in 10 steps 10 ms apart of three resize events each,
// as a window manager delivers an interactive resize). Ticks count from the scenario's first event
// to the completed picture.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include "app/Application.h"
#include "painters/CMandelbrotPainter.h"
#include "ui/UnitMandelbrotScan.h"

namespace {

// [s] of CPU time this thread has used
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// What one timed run saw.
struct Stretches {
  double longest = 0;     // [s]
  double longestCpu = 0;  // [s]
  std::string longestPhase;
  std::string longestCpuPhase;
  double total = 0;  // [s]
  int count = 0;
  int updates = 0;  // repaint requests among the stretches
  int ticks = 0;    // events of Timer1
};

// Times every event of the watched window's redraw cycle: the timer events of its timers and
// its repaint requests. An event delivered within another (a repaint made at once) is part of
// the outer stretch.
class TimedApplication : public TApplication {
 public:
  using TApplication::TApplication;

  TScanForm* watched = nullptr;
  Stretches seen;
  QEventLoop* loop = nullptr;
  // Whether the run may end once the picture is complete: its input has all been sent.
  std::function<bool()> inputDone;

  bool notify(QObject* receiver, QEvent* event) override {
    if (watched == nullptr || timing) return TApplication::notify(receiver, event);
    const bool update = event->type() == QEvent::UpdateRequest &&
                        (receiver == watched || receiver == watched->windowHandle());
    const bool timer = event->type() == QEvent::Timer &&
                       qobject_cast<QTimer*>(receiver) != nullptr &&
                       OfTheWindow(receiver->parent());
    if (!update && !timer) return TApplication::notify(receiver, event);
    const std::string phase = update ? "repaint" : PhaseOf(receiver);
    QElapsedTimer clock;
    clock.start();
    const double cpuStart = ThreadSeconds();
    timing = true;
    const bool result = TApplication::notify(receiver, event);
    timing = false;
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const double cpu = ThreadSeconds() - cpuStart;
    if (seconds > seen.longest) {
      seen.longest = seconds;
      seen.longestPhase = phase;
    }
    if (cpu > seen.longestCpu) {
      seen.longestCpu = cpu;
      seen.longestCpuPhase = phase;
    }
    seen.total += seconds;
    ++seen.count;
    if (update) ++seen.updates;
    if (receiver == watched->Timer1) ++seen.ticks;
    // Filled in, and nothing of the last tick left but the repaint it may have asked for.
    if (loop != nullptr && !watched->Computing() && (!inputDone || inputDone())) loop->quit();
    return result;
  }

 private:
  // The window itself or one of its controls.
  bool OfTheWindow(QObject* owner) const {
    auto* widget = qobject_cast<QWidget*>(owner);
    return widget != nullptr && (widget == watched || watched->isAncestorOf(widget));
  }

  static std::string PhaseOf(QObject* timer) {
    const QString name = timer->objectName();
    if (name == QLatin1String("Timer1")) return "tick";
    if (name == QLatin1String("nextPaint")) return "paint";
    if (name == QLatin1String("nextPicture")) return "picture";
    return name.isEmpty() ? "timer" : name.toStdString();
  }

  bool timing = false;  // within a timed stretch
};

TimedApplication* app = nullptr;

// [logical px] the left edge of the benchmark's screen of a ratio (ThreeScreens.json)
int ScreenLeft(int ratio) {
  constexpr int kLefts[] = {0, 4000, 6000};
  return kLefts[ratio - 1];
}

// A set window on the screen of the ratio, without the designed size limit; null (and the
// benchmark skipped) when Qt put it elsewhere.
TFormMandelbrotScan* MakeWindow(benchmark::State& state, int ratio) {
  auto* form = new TFormMandelbrotScan();
  form->Timer1->stop();
  form->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  form->move(ScreenLeft(ratio) + 40, 50);
  form->show();
  QCoreApplication::processEvents();
  if (form->devicePixelRatioF() != ratio) {
    state.SkipWithError("the window is not on a screen of this ratio");
    delete form;
    return nullptr;
  }
  return form;
}

// Ticks the window until its picture is complete, untimed and without waiting for Timer1.
void FillUntimed(TScanForm* form) {
  while (form->Computing()) {
    form->Timer1Timer(form->Timer1);
    while (form->PaintsPending()) QCoreApplication::processEvents();
  }
  QCoreApplication::processEvents();
}

// Runs the event loop with Timer1 ticking, timing the window's stretches, until the picture is
// complete and inputDone says the scenario's input has all been sent.
Stretches TimedRun(TScanForm* form, std::function<bool()> inputDone) {
  app->seen = Stretches{};
  app->inputDone = std::move(inputDone);
  app->watched = form;
  QEventLoop loop;
  app->loop = &loop;
  form->Timer1->start();
  loop.exec();
  form->Timer1->stop();
  app->loop = nullptr;
  // The repaint the last stretch asked for, timed like the others.
  QCoreApplication::sendPostedEvents();
  app->watched = nullptr;
  app->inputDone = nullptr;
  return app->seen;
}

// Sums the runs of a benchmark into its counters and label.
class Report {
 public:
  void Add(benchmark::State& state, const Stretches& s) {
    state.SetIterationTime(s.longest);
    ticks += s.ticks;
    stretches += s.count;
    updates += s.updates;
    totalMs += s.total * 1e3;
    longestCpuMs += s.longestCpu * 1e3;
    if (s.longestCpu * 1e3 > maxCpuMs) {
      maxCpuMs = s.longestCpu * 1e3;
      maxCpuPhase = s.longestCpuPhase;
    }
    if (s.longest * 1e3 > maxWallMs) {
      maxWallMs = s.longest * 1e3;
      maxWallPhase = s.longestPhase;
    }
  }

  void Finish(benchmark::State& state, const TScanForm* form) const {
    const auto n = static_cast<double>(state.iterations());
    state.counters["ticks"] = ticks / n;
    state.counters["stretches"] = stretches / n;
    state.counters["updates"] = updates / n;
    state.counters["all_stretches_ms"] = totalMs / n;
    state.counters["longest_cpu_ms"] = longestCpuMs / n;
    state.counters["max_cpu_ms"] = maxCpuMs;
    state.counters["max_wall_ms"] = maxWallMs;
    const TBitmap* picture = form->Image1->Picture();
    state.counters["picture_px"] = picture != nullptr ? picture->Width() * picture->Height() : 0;
    state.SetLabel("cpu:" + maxCpuPhase + " wall:" + maxWallPhase);
  }

 private:
  int ticks = 0;
  int stretches = 0;
  int updates = 0;
  double totalMs = 0;
  double longestCpuMs = 0;
  double maxCpuMs = 0;
  double maxWallMs = 0;
  std::string maxCpuPhase;
  std::string maxWallPhase;
};

enum View { kDefault, kBoundary };

void BM_FirstPicture(benchmark::State& state) {
  const auto ratio = static_cast<int>(state.range(0));
  const auto view = static_cast<View>(state.range(1));
  TFormMandelbrotScan* form = MakeWindow(state, ratio);
  if (form == nullptr) return;
  if (view == kBoundary) {
    form->SetZoomLevel(54);        // 512 px per unit, about the origin
    form->SetOffsets(-700, -174);  // centre -0.75 + 0.125i
  }
  // One fill of the first picture with a fresh painter (every tile new), driven by Timer1.
  const auto fill = [form] {
    TileMemory memory;
    CMandelbrotPainter painter(memory);
    form->SetPainter(&painter);
    const Stretches seen = TimedRun(form, nullptr);
    form->SetPainter(nullptr);
    return seen;
  };
  fill();
  Report report;
  for (auto _ : state) report.Add(state, fill());
  report.Finish(state, form);
  delete form;
}
BENCHMARK(BM_FirstPicture)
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

enum Scenario { kStart, kWheel, kDrag, kResize };

// Sends steps events of the window, one every interval ms, through a timer of the window (so
// that each is timed as a stretch of the named phase); done says when the last was sent.
class Driver {
 public:
  Driver(TScanForm* form, const char* phase, int steps, int interval, std::function<void(int)> step)
      : timer(form), left(steps), doStep(std::move(step)) {
    timer.setObjectName(QString::fromLatin1(phase));
    timer.setInterval(interval);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      doStep(total - left);
      if (--left == 0) timer.stop();
    });
    total = steps;
    timer.start();
  }
  bool Done() const { return left == 0; }

 private:
  QTimer timer;
  int left;
  int total = 0;
  std::function<void(int)> doStep;
};

void SendMouse(TScanForm* form, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
               QPoint at) {
  QMouseEvent e(type, QPointF(at), form->Image1->mapToGlobal(QPointF(at)), button, buttons,
                Qt::NoModifier);
  QApplication::sendEvent(form->Image1, &e);
}

// One run of a scenario with a fresh painter, the window at its starting view and size.
Stretches RunScenario(TScanForm* form, Scenario scenario, QSize size) {
  TileMemory memory;
  CMandelbrotPainter painter(memory);
  form->MenuResetClick(form->MenuReset);
  form->resize(scenario == kResize ? size / 2 : size);
  form->SetPainter(&painter);
  if (scenario != kStart) FillUntimed(form);
  Stretches seen;
  switch (scenario) {
    case kStart:
      seen = TimedRun(form, nullptr);
      break;
    case kWheel: {
      Driver wheel(form, "wheel", 1, 0, [form](int) {
        const QPointF at(100, 100);
        QWheelEvent e(at, form->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(form, &e);
      });
      seen = TimedRun(form, [&wheel] { return wheel.Done(); });
      break;
    }
    case kDrag: {
      constexpr int kMoves = 20;
      const QPoint from(size.width() / 2, size.height() / 2);
      Driver drag(form, "drag", kMoves + 2, 10, [form, from](int i) {
        const QPoint at = from - QPoint(10, 5) * (i < kMoves ? i : kMoves);
        if (i == 0) {
          SendMouse(form, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, at);
        } else if (i <= kMoves) {
          SendMouse(form, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, at);
        } else {
          SendMouse(form, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, at);
        }
      });
      seen = TimedRun(form, [&drag] { return drag.Done(); });
      break;
    }
    case kResize: {
      constexpr int kSteps = 10;
      constexpr int kEventsPerStep = 3;
      const QSize from = size / 2;
      Driver resize(form, "resize", kSteps, 10, [form, from, size](int i) {
        for (int e = 1; e <= kEventsPerStep; ++e) {
          const int k = i * kEventsPerStep + e;  // of kSteps x kEventsPerStep
          const QSize delta = (size - from) * k / (kSteps * kEventsPerStep);
          form->resize(from + delta);
        }
      });
      seen = TimedRun(form, [&resize] { return resize.Done(); });
      break;
    }
  }
  form->SetPainter(nullptr);
  return seen;
}

void BM_Scenario(benchmark::State& state) {
  const auto ratio = static_cast<int>(state.range(0));
  const QSize size(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
  const auto scenario = static_cast<Scenario>(state.range(3));
  TFormMandelbrotScan* form = MakeWindow(state, ratio);
  if (form == nullptr) return;
  RunScenario(form, scenario, size);
  Report report;
  for (auto _ : state) report.Add(state, RunScenario(form, scenario, size));
  report.Finish(state, form);
  delete form;
}

void Sizes(benchmark::internal::Benchmark* b) {
  struct Size {
    int ratio, width, height;  // [logical px]
  };
  for (const Size s :
       {Size{1, 632, 476}, Size{1, 1920, 1080}, Size{1, 3840, 2160}, Size{2, 1920, 1080}}) {
    for (const Scenario scenario : {kStart, kWheel, kDrag, kResize}) {
      b->Args({s.ratio, s.width, s.height, scenario});
    }
  }
}
BENCHMARK(BM_Scenario)
    ->ArgNames({"ratio", "w", "h", "scenario"})
    ->Apply(Sizes)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Three screens side by side, of ratios 1, 2 and 3, each large enough for the sizes above.
  setenv("QT_QPA_PLATFORM", "offscreen:configfile=" THREE_SCREENS, 1);
  TimedApplication application(argc, argv);
  app = &application;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
