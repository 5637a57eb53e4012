// The longest timer tick of a set window while its first picture fills in, at device pixel
// ratios 1 and 2, measured in the same run: the real Mandelbrot window on Qt's offscreen
// platform with two screens, ratio 1 and ratio 2, a fresh painter per iteration (every tile
// new). Each tick is the window's own Timer1Timer: up to ceil(ratio^2) paints of 16 new tiles
// each, the colouring of the layer on the completing tick, and the repaint. The time reported is
// the longest tick of the fill; counters give the ticks it took and their sum.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

#include "Application.h"
#include "CMandelbrotPainter.h"
#include "UnitMandelbrotScan.h"

namespace {

void BM_LongestTickOfTheFirstPicture(benchmark::State& state) {
  const auto ratio = static_cast<double>(state.range(0));
  auto* form = new TFormMandelbrotScan();
  form->Timer1->stop();  // ticks come from here only
  form->move(ratio == 1 ? 90 : 1690, 50);
  form->show();
  QCoreApplication::processEvents();
  if (form->devicePixelRatioF() != ratio) {
    state.SkipWithError("the window is not on a screen of this ratio");
    delete form;
    return;
  }
  double ticks = 0;
  double totalMs = 0;
  for (auto _ : state) {
    TileMemory memory;
    auto* painter = new CMandelbrotPainter(memory);
    form->SetPainter(painter);
    double longest = 0;
    while (form->dirty) {
      QElapsedTimer clock;
      clock.start();
      form->Timer1Timer(form->Timer1);
      const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
      longest = std::max(longest, seconds);
      totalMs += seconds * 1e3;
      ++ticks;
    }
    state.SetIterationTime(longest);
    form->SetPainter(nullptr);
    delete painter;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["ticks"] = ticks / n;
  state.counters["all_ticks_ms"] = totalMs / n;
  state.counters["picture_px"] =
      form->Image1->Picture()->Width() * form->Image1->Picture()->Height();
  delete form;
}
BENCHMARK(BM_LongestTickOfTheFirstPicture)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Two screens side by side, of ratios 1 and 2, as the widget tests have them.
  setenv("QT_QPA_PLATFORM", "offscreen:configfile=" TWO_SCREENS, 1);
  TApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
