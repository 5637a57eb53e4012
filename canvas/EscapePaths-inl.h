// Path choice and the Mandelbrot pipeline of the escape-time kernels, compiled once per
// instruction-set target (included from EscapeKernels.cpp through foreach_target.h): a stretch
// of points is screened (EscapeSources-inl.h), a sample of what is left chooses the runner
// (MostlyShortOrbits), and that runner (EscapeRunners-inl.h) computes the rest.

// Per-target include guard: toggled by foreach_target.h for every target.
#if defined(MANDELSCAN_CANVAS_ESCAPE_PATHS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef MANDELSCAN_CANVAS_ESCAPE_PATHS_INL_H_
#undef MANDELSCAN_CANVAS_ESCAPE_PATHS_INL_H_
#else
#define MANDELSCAN_CANVAS_ESCAPE_PATHS_INL_H_
#endif

#include <hwy/highway.h>

#include <cmath>
#include <cstddef>
#include <limits>

#include "canvas/EscapeOrbits-inl.h"
#include "canvas/EscapeRunners-inl.h"
#include "canvas/EscapeSources-inl.h"

HWY_BEFORE_NAMESPACE();
namespace escape {
namespace HWY_NAMESPACE {

// Samples the orbits of the first points left after screening (up to kSampled vectors) to
// choose the kernel: where more sampled orbits end between the second and the kTested-th
// iteration than go on beyond it, RunShortOrbits, otherwise RunBlocks. Both give the same
// counts; only the time differs.
constexpr std::size_t kSampled = 8;
static_assert(kSampled % kInFlight == 0);

// Chooses the kernel for the points of `source` from the first of them (see kSampled).
template <class Source>
bool MostlyShortOrbits(const Source& source) {
  const D d;
  const Constants k(d, 0.0, 0.0);
  const std::size_t lanes = hn::Lanes(d);
  std::size_t shortOrbits = 0;
  std::size_t longOrbits = 0;
  for (std::size_t at = 0; at < source.n && at < kSampled * lanes; at += kInFlight * lanes) {
    Slot slots[kInFlight];
    TestedIterations(source, k, at, slots);
    for (const Slot& s : slots) {
      if (!s.live) continue;
      // Lanes that made the first iteration without escaping (count 1 or more) but not all
      // kTested (count below it) are short orbits; cardioid and bulb lanes count 50.
      const M started = hn::Ge(s.count, k.one);
      const M ended = hn::Lt(s.count, hn::Set(d, static_cast<double>(kTested)));
      longOrbits += hn::CountTrue(d, s.active);
      shortOrbits += hn::CountTrue(d, hn::And(started, ended));
    }
  }
  return shortOrbits > longOrbits;
}

// The kernel for the vectors left after screening: RunShortOrbits or RunBlocks, chosen from
// the first vectors left (once per call: `shortOrbits` is -1 until then).
template <class Screened>
HWY_INLINE void RunScreened(const Screened& screened, int& shortOrbits, int* out) {
  if (screened.n == 0) return;
  if (shortOrbits < 0) shortOrbits = MostlyShortOrbits(screened) ? 1 : 0;
  if (shortOrbits != 0) {
    RunShortOrbits(screened, out);
  } else {
    RunBlocks(screened, out);
  }
}

// Mandelbrot counts of arbitrary points, or of grids whose rows are not whole vectors.
template <class Source>
void RunMandelbrot(const Source& source, int* out) {
  PackedVectors packed;
  int shortOrbits = -1;
  for (std::size_t first = 0; first < source.n; first += kScreened) {
    packed.Screen(source, first, out);
    RunScreened(packed, shortOrbits, out);
  }
}

// Mandelbrot counts of a grid: whole rows are screened at once where rows are whole vectors.
inline void RunMandelbrotGrid(const GridSource& grid, int* out) {
  const D d;
  if (grid.columns % hn::Lanes(d) != 0 || grid.columns > kScreened) {
    RunMandelbrot(grid, out);
    return;
  }
  double least = std::numeric_limits<double>::infinity();
  double greatest = 0.0;
  bool nan = false;
  for (std::size_t c = 0; c < grid.columns; ++c) {
    const double x2 = grid.xs[c] * grid.xs[c];
    nan |= std::isnan(x2);
    if (x2 < least) least = x2;
    if (x2 > greatest) greatest = x2;
  }
  if (nan) least = std::numeric_limits<double>::quiet_NaN();  // no row is zero as a whole
  const std::size_t rows = grid.n / grid.columns;
  const std::size_t stretch = kScreened / grid.columns;  // rows screened at a time
  GridVectors vectors;
  int shortOrbits = -1;
  for (std::size_t r = 0; r < rows; r += stretch) {
    vectors.Screen(grid, r, rows - r < stretch ? rows - r : stretch, least, greatest, out);
    RunScreened(vectors, shortOrbits, out);
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace escape
HWY_AFTER_NAMESPACE();

#endif  // MANDELSCAN_CANVAS_ESCAPE_PATHS_INL_H_
