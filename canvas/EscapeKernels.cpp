// The escape-time kernels (EscapeKernels.h; docs/kernels.md), compiled once per instruction-set
// target: foreach_target.h re-includes this file, and with it the -inl.h files below, each
// behind a per-target include guard. This file holds each target's entry points and, once
// (HWY_ONCE), the dispatch to the best target the processor runs.
//
// The stages and their files:
//   EscapeOrbits-inl.h   vector types and tuning constants; the slot (one vector of orbits in
//                        registers) and its idle state; the orbit steps (Step tested, Advance
//                        untested, FirstIteration), the cardioid and bulb test (NeverEscapes)
//                        and the final counts.
//   EscapeSources-inl.h  the sources the runners load points from and store counts to: the
//                        caller's points (PointSource) or grid (GridSource); the screening of
//                        points that escape at once, which packs the rest (PackedVectors,
//                        GridVectors).
//   EscapeRunners-inl.h  the runners, which keep the slots busy: RunTested (Julia), RunBlocks
//                        and RunShortOrbits (Mandelbrot); their feeds (Unstarted, Queue) and
//                        the end of a block (EndBlock).
//   EscapePaths-inl.h    path choice (MostlyShortOrbits) and the Mandelbrot pipeline
//                        (RunMandelbrot, RunMandelbrotGrid).
//
// How a tile flows through them:
//   Mandelbrot: MandelbrotGrid -> RunMandelbrotGrid screens the tile (kScreened points at a
//     time): rows and vectors whose points all escape at once get 0 and are never seen again,
//     the others are listed (GridVectors). The first listed vectors of the call choose the
//     path (MostlyShortOrbits), and the list goes to RunShortOrbits (kTested tested iterations
//     per group of vectors, then blocks for those still iterating, fed from the Queue) or to
//     RunBlocks (blocks from the first iteration on, fed from the list in order). Each vector's
//     counts are stored through its source when it is done. Arbitrary points, and grids whose
//     rows are not whole vectors, take the same way with packed copies (RunMandelbrot,
//     PackedVectors).
//   Julia: JuliaGrid or JuliaPoints -> RunTested: no screening; the slots are fed from the
//     source in order and every iteration is tested.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "canvas/EscapeKernels.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

#include "canvas/EscapeKernels.h"
#include "canvas/EscapePaths-inl.h"
#include "canvas/EscapeRunners-inl.h"
#include "canvas/EscapeSources-inl.h"

HWY_BEFORE_NAMESPACE();
namespace escape {
namespace HWY_NAMESPACE {

void MandelbrotPoints(const double* x, const double* y, int n, int* counts) {
  RunMandelbrot(PointSource{{static_cast<std::size_t>(n)}, x, y}, counts);
}

void MandelbrotGrid(const double* xs, int columns, const double* ys, int rows, int* counts) {
  const auto c = static_cast<std::size_t>(columns);
  RunMandelbrotGrid(GridSource{{c * static_cast<std::size_t>(rows)}, xs, c, ys}, counts);
}

void JuliaPoints(const double* x, const double* y, int n, double cx, double cy, int* counts) {
  RunTested<true>(PointSource{{static_cast<std::size_t>(n)}, x, y}, cx, cy, counts);
}

void JuliaGrid(const double* xs, int columns, const double* ys, int rows, double cx, double cy,
               int* counts) {
  const auto c = static_cast<std::size_t>(columns);
  RunTested<true>(GridSource{{c * static_cast<std::size_t>(rows)}, xs, c, ys}, cx, cy, counts);
}

std::int64_t Target() { return HWY_TARGET; }

}  // namespace HWY_NAMESPACE
}  // namespace escape
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace escape {

HWY_EXPORT(MandelbrotPoints);
HWY_EXPORT(MandelbrotGrid);
HWY_EXPORT(JuliaPoints);
HWY_EXPORT(JuliaGrid);
HWY_EXPORT(Target);

void MandelbrotPoints(const double* x, const double* y, int n, int* counts) {
  if (n > 0) HWY_DYNAMIC_DISPATCH(MandelbrotPoints)(x, y, n, counts);
}

void MandelbrotGrid(const double* xs, int columns, const double* ys, int rows, int* counts) {
  if (columns > 0 && rows > 0) HWY_DYNAMIC_DISPATCH(MandelbrotGrid)(xs, columns, ys, rows, counts);
}

void JuliaPoints(const double* x, const double* y, int n, double cx, double cy, int* counts) {
  if (n > 0) HWY_DYNAMIC_DISPATCH(JuliaPoints)(x, y, n, cx, cy, counts);
}

void JuliaGrid(const double* xs, int columns, const double* ys, int rows, double cx, double cy,
               int* counts) {
  if (columns > 0 && rows > 0) {
    HWY_DYNAMIC_DISPATCH(JuliaGrid)(xs, columns, ys, rows, cx, cy, counts);
  }
}

std::vector<std::int64_t> KernelTargets() { return hwy::SupportedAndGeneratedTargets(); }

std::int64_t ActiveKernelTarget() { return HWY_DYNAMIC_DISPATCH(Target)(); }

}  // namespace escape
#endif  // HWY_ONCE
