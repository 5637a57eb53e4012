#pragma once

#include <cstdint>

// Benchmark-only code built on the escape-time kernels' own steps (canvas/EscapeOrbits-inl.h),
// with its own per-target dispatch; it follows the target the kernels are forced to
// (hwy::SetSupportedTargetsForTest).
namespace escape {

// The Julia kernel's step alone, on vectors held in registers with no loads, stores, branches
// or refills, for at least `pointIterations` point-iterations, every lane busy. No Julia kernel
// with the same instructions can beat its speed on a processor, so it bounds what the kernel
// can reach there. Returns a sum of the resulting counts.
std::int64_t JuliaStepsInRegisters(std::int64_t pointIterations);

}  // namespace escape
