// The kernels' steps without the kernels, for benchmarks (KernelSteps.h). Compiled once per
// instruction-set target, as canvas/EscapeKernels.cpp is: foreach_target.h re-includes this
// file, and with it the kernels' -inl.h files.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "bench/KernelSteps.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

#include "bench/KernelSteps.h"
#include "canvas/EscapeOrbits-inl.h"
#include "canvas/EscapeSources-inl.h"

HWY_BEFORE_NAMESPACE();
namespace escape {
namespace HWY_NAMESPACE {

// The Julia kernel's step on its slots, held in registers, with nothing else: no loads, stores,
// branches or refills. The orbits start near the attracting fixed point of -0.1 + 0.1i and stay
// bounded, so every lane works to the end.
std::int64_t JuliaStepsInRegisters(std::int64_t pointIterations) {
  const D d;
  const Constants k(d, -0.1, 0.1);
  const auto perStep = static_cast<std::int64_t>(hn::Lanes(d)) * kInFlight;
  Slot slots[kInFlight];
  for (int j = 0; j < kInFlight; ++j) {
    Slot& s = slots[j];
    Idle(k, s);
    s.zr = hn::Set(d, -0.09 + 0.001 * j);
    s.zi = hn::Set(d, 0.08);
    s.zr2 = hn::Mul(s.zr, s.zr);
    s.zi2 = hn::Mul(s.zi, s.zi);
    s.nearest = NoneNear<true>(k);
    s.active = hn::Eq(k.zero, k.zero);
    s.live = true;
  }
  for (std::int64_t done = 0; done < pointIterations; done += perStep) {
#pragma GCC unroll 8
    for (int j = 0; j < kInFlight; ++j) Step<true>(k, slots[j]);
  }
  std::int64_t sum = 0;
  for (const Slot& s : slots) {
    int counts[kMaxLanes];
    StoreCounts(d, FinalCounts<true>(k, s), 0, hn::Lanes(d), counts);
    for (std::size_t i = 0; i < hn::Lanes(d); ++i) sum += counts[i];
  }
  return sum;
}

}  // namespace HWY_NAMESPACE
}  // namespace escape
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace escape {

HWY_EXPORT(JuliaStepsInRegisters);

std::int64_t JuliaStepsInRegisters(std::int64_t pointIterations) {
  return HWY_DYNAMIC_DISPATCH(JuliaStepsInRegisters)(pointIterations);
}

}  // namespace escape
#endif  // HWY_ONCE
