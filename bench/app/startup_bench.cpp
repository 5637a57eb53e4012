// Start-up to the first complete pictures, with the real windows and their 100 ms timers on
// Qt's offscreen platform: the time until both set windows are shown, and until both have
// finished their first full paint (bound by the ticks: the first layer needs eight), and the
// ticks each window took. Run it with QT_SCALE_FACTOR=2 for a screen of device pixel ratio 2.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTimer>
#include <cstdlib>

#include "app/Application.h"
#include "app/Startup.h"
#include "painters/CJuliaPainter.h"
#include "painters/CMandelbrotPainter.h"
#include "ui/ColorTune.h"
#include "ui/UnitJuliaScan.h"
#include "ui/UnitMandelbrotScan.h"

namespace {

void BM_StartupToFirstPictures(benchmark::State& state) {
  double shownMs = 0;
  double completeMs = 0;
  double mandelbrotTicks = 0;
  double juliaTicks = 0;
  double ratio = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    FormMandelbrotScan = new TFormMandelbrotScan();
    FormJuliaScan = new TFormJuliaScan();
    Form1 = new TForm1();
    KeepAboveMandelbrotWindow(Form1);
    FormMandelbrotScan->show();
    FormJuliaScan->show();
    Form1->show();
    TileMemory memory;
    auto* mandelbrot = new CMandelbrotPainter(memory);
    auto* julia = new CJuliaPainter(memory);
    FormMandelbrotScan->SetPainter(mandelbrot);
    FormJuliaScan->SetPainter(julia);
    shownMs += static_cast<double>(clock.nsecsElapsed()) / 1e6;

    // The tick that clears a window's dirty flag is the one that completed its picture; these
    // run after the window's own tick handler.
    const auto countTicks = [](TScanForm* form, double& ticks) {
      QObject::connect(form->Timer1, &QTimer::timeout, form,
                       [form, &ticks, done = false]() mutable {
                         if (done) return;
                         ++ticks;
                         done = !form->Dirty();
                       });
    };
    countTicks(FormMandelbrotScan, mandelbrotTicks);
    countTicks(FormJuliaScan, juliaTicks);
    ratio = FormMandelbrotScan->devicePixelRatioF();

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (!FormMandelbrotScan->Dirty() && !FormJuliaScan->Dirty()) QCoreApplication::quit();
    });
    poll.start(1);
    QCoreApplication::exec();
    completeMs += static_cast<double>(clock.nsecsElapsed()) / 1e6;

    delete Form1;
    delete FormJuliaScan;
    delete FormMandelbrotScan;
    delete mandelbrot;
    delete julia;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["shown_ms"] = shownMs / n;
  state.counters["complete_ms"] = completeMs / n;
  state.counters["mandelbrot_ticks"] = mandelbrotTicks / n;
  state.counters["julia_ticks"] = juliaTicks / n;
  state.counters["ratio"] = ratio;
}
BENCHMARK(BM_StartupToFirstPictures)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  TApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
