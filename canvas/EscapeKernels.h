#pragma once

#include <cstdint>
#include <vector>

// Vectorised escape-time counts, bit for bit the counts of MandelbrotCanvas::Evaluate and
// JuliaCanvas::Evaluate. The widest instruction set the processor offers is picked at run time
// (AVX-512, AVX2, SSE4 or a portable fallback); see docs/kernels.md.
//
// Points are plane points (x the real part, y the imaginary part). A grid is the set of points
// (xs[c], ys[r]) for r < rows, c < columns, whose counts are written row-major, cell (r, c) at
// counts[r * columns + c]. Counts range from 0 to 50.
namespace escape {

// Mandelbrot counts: orbits start at 0 and add the point.
void MandelbrotPoints(const double* x, const double* y, int n, int* counts);
void MandelbrotGrid(const double* xs, int columns, const double* ys, int rows, int* counts);

// Julia counts for the constant cx + i cy: orbits start at the point and add the constant. The
// constant's imaginary part must be finite (an infinite one may round differently from
// JuliaCanvas::Evaluate; callers fall back to it).
void JuliaPoints(const double* x, const double* y, int n, double cx, double cy, int* counts);
void JuliaGrid(const double* xs, int columns, const double* ys, int rows, double cx, double cy,
               int* counts);

// The instruction-set targets compiled into the kernels that this processor can run, as Highway
// target bits, best first. Tests and benchmarks force each in turn.
std::vector<std::int64_t> KernelTargets();

// The target the kernels dispatch to now.
std::int64_t ActiveKernelTarget();

}  // namespace escape
