// Compiled once per instruction-set target: foreach_target.h re-includes this file.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "EscapeKernels.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "EscapeKernels.h"

HWY_BEFORE_NAMESPACE();
namespace escape {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using V = hn::Vec<D>;
using M = hn::Mask<D>;

constexpr int kMaxIterations = 50;

// Vectors iterated side by side: enough independent chains to hide the latency of one
// iteration (about ten dependent operations) where there are registers for them.
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
constexpr int kInFlight = 4;
#elif HWY_TARGET == HWY_AVX2
constexpr int kInFlight = 3;
#else
constexpr int kInFlight = 2;
#endif

// A point far outside the set: fills the unused lanes of the last vector, escapes at once.
constexpr double kPadding = 1e10;

// Arbitrary points (x[i], y[i]).
struct PointSource {
  const double* x;
  const double* y;
  std::size_t n;

  HWY_INLINE void Load(D d, std::size_t k, V& px, V& py) const {
    const std::size_t lanes = hn::Lanes(d);
    if (k + lanes <= n) {
      px = hn::LoadU(d, x + k);
      py = hn::LoadU(d, y + k);
      return;
    }
    HWY_ALIGN double bx[HWY_MAX_BYTES / sizeof(double)];
    HWY_ALIGN double by[HWY_MAX_BYTES / sizeof(double)];
    for (std::size_t i = 0; i < lanes; ++i) {
      bx[i] = k + i < n ? x[k + i] : kPadding;
      by[i] = k + i < n ? y[k + i] : kPadding;
    }
    px = hn::Load(d, bx);
    py = hn::Load(d, by);
  }
};

// Grid points (xs[k % columns], ys[k / columns]).
struct GridSource {
  const double* xs;
  std::size_t columns;
  const double* ys;
  std::size_t n;  // columns * rows

  HWY_INLINE void Load(D d, std::size_t k, V& px, V& py) const {
    const std::size_t lanes = hn::Lanes(d);
    const std::size_t row = k / columns;
    const std::size_t column = k - row * columns;
    if (column + lanes <= columns) {
      px = hn::LoadU(d, xs + column);
      py = hn::Set(d, ys[row]);
      return;
    }
    HWY_ALIGN double bx[HWY_MAX_BYTES / sizeof(double)];
    HWY_ALIGN double by[HWY_MAX_BYTES / sizeof(double)];
    for (std::size_t i = 0; i < lanes; ++i) {
      const std::size_t j = k + i;
      bx[i] = j < n ? xs[j % columns] : kPadding;
      by[i] = j < n ? ys[j / columns] : kPadding;
    }
    px = hn::Load(d, bx);
    py = hn::Load(d, by);
  }
};

HWY_INLINE void StoreCounts(D d, V counts, std::size_t k, std::size_t n, int* out) {
  const hn::Rebind<std::int32_t, D> di;
  const auto ints = hn::DemoteTo(di, counts);
  const std::size_t lanes = hn::Lanes(d);
  static_assert(sizeof(int) == sizeof(std::int32_t));
  if (k + lanes <= n) {
    hn::StoreU(ints, di, reinterpret_cast<std::int32_t*>(out + k));
    return;
  }
  HWY_ALIGN std::int32_t buffer[HWY_MAX_BYTES / sizeof(double)];
  hn::Store(ints, di, buffer);
  for (std::size_t i = 0; k + i < n; ++i) out[k + i] = buffer[i];
}

// Points that certainly never escape: inside the main cardioid or the period-2 bulb, each
// shrunk by a margin far above the rounding error of its test, so that no point outside the
// exact region (or on its boundary) is ever taken for an inside one. See docs/kernels.md.
HWY_INLINE M NeverEscapes(D d, V x, V y) {
  constexpr double kMargin = 1e-12;
  const V y2 = hn::Mul(y, y);
  // Cardioid: with a = x - 1/4 and q = a^2 + y^2, inside when q (q + a) < y^2 / 4. Tested
  // only within a box around it, where every term stays below 3 in magnitude.
  const V a = hn::Sub(x, hn::Set(d, 0.25));
  const V q = hn::Add(hn::Mul(a, a), y2);
  const V lhs = hn::Mul(q, hn::Add(q, a));
  const V rhs = hn::Sub(hn::Mul(hn::Set(d, 0.25), y2), hn::Set(d, kMargin));
  const M box = hn::And(hn::And(hn::Gt(x, hn::Set(d, -0.8)), hn::Lt(x, hn::Set(d, 0.3))),
                        hn::Lt(y2, hn::Set(d, 0.5625)));
  const M cardioid = hn::And(box, hn::Lt(lhs, rhs));
  // Bulb: the disc of radius 1/4 around -1.
  const V b = hn::Add(x, hn::Set(d, 1.0));
  const M bulb = hn::Lt(hn::Add(hn::Mul(b, b), y2), hn::Set(d, 0.0625 - kMargin));
  return hn::Or(cardioid, bulb);
}

// The orbit state of one vector of points, held in registers (slots are only ever indexed by
// constants once the loops are unrolled). Squared parts are carried from one iteration to the
// next: the magnitude test of iterate i and the square of iterate i + 1 share them.
struct Slot {
  V zr, zi, zr2, zi2;
  V cr, ci;        // the added constant (the point itself for the Mandelbrot set)
  V count;         // iterations completed inside the disc: the count once the lane escapes
  V nearest;       // Julia: index of the first iterate with squared magnitude below 0.01, or 50
  M active;        // lanes still iterating
  std::size_t at;  // index of the slot's first point
  int iteration;   // iterations done
  bool live;       // false once the points ran out; the slot then idles at z = 0, c = 0
};

struct Constants {
  V zero, one, two, four, nearOrigin, limit;
  explicit Constants(D d)
      : zero(hn::Zero(d)),
        one(hn::Set(d, 1.0)),
        two(hn::Set(d, 2.0)),
        four(hn::Set(d, 4.0)),
        nearOrigin(hn::Set(d, 0.01)),
        limit(hn::Set(d, static_cast<double>(kMaxIterations))) {}
};

// Loads the next vector of points into the slot; vectors lying wholly inside the cardioid or
// the bulb are written out at once.
template <bool kJulia, class Source>
HWY_INLINE void Start(const Source& source, const Constants& k, double jx, double jy,
                      std::size_t& next, Slot& s, int* out) {
  const D d;
  const std::size_t lanes = hn::Lanes(d);
  while (next < source.n) {
    V px, py;
    source.Load(d, next, px, py);
    const std::size_t at = next;
    next += lanes;
    if constexpr (kJulia) {
      s.zr = px;
      s.zi = py;
      s.cr = hn::Set(d, jx);
      s.ci = hn::Set(d, jy);
      s.active = hn::Eq(k.zero, k.zero);
      s.count = k.zero;
    } else {
      const M inside = NeverEscapes(d, px, py);
      if (hn::AllTrue(d, inside)) {
        StoreCounts(d, k.limit, at, source.n, out);
        continue;
      }
      s.zr = k.zero;
      s.zi = k.zero;
      s.cr = px;
      s.ci = py;
      s.active = hn::Not(inside);
      s.count = hn::IfThenElseZero(inside, k.limit);
    }
    s.zr2 = hn::Mul(s.zr, s.zr);
    s.zi2 = hn::Mul(s.zi, s.zi);
    s.nearest = k.limit;
    s.at = at;
    s.iteration = 0;
    s.live = true;
    return;
  }
  s.zr = s.zi = s.zr2 = s.zi2 = s.cr = s.ci = k.zero;
  s.active = hn::Eq(k.zero, k.zero);
  s.live = false;
}

// The lanes of `active` whose squared magnitude m has not escaped: escape is m > 4 strictly,
// and a NaN magnitude never escapes (so not "m <= 4").
HWY_INLINE M StillInside(V m, V four, M active) {
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
  // One masked compare instead of a compare and a mask operation.
  return M{_mm512_mask_cmp_pd_mask(active.raw, m.raw, four.raw, _CMP_NGT_UQ)};
#else
  return hn::AndNot(hn::Gt(m, four), active);
#endif
}

// Whether some vector has no lane left iterating. Spelt out per vector so that the masks stay
// in registers.
template <int... J>
HWY_INLINE bool AnySettled(D d, const Slot* slots, std::integer_sequence<int, J...>) {
  return (static_cast<int>(hn::AllFalse(d, slots[J].active)) | ...) != 0;
}

template <bool kJulia>
HWY_INLINE void Finish(const Constants& k, const Slot& s, std::size_t n, int* out) {
  V counts = s.count;
  if constexpr (kJulia) {
    // Escaped lanes keep their escape index; bounded ones report the first near iterate.
    counts = hn::IfThenElse(hn::Lt(s.count, k.limit), s.count, s.nearest);
  }
  StoreCounts(D(), counts, s.at, n, out);
}

template <bool kJulia, class Source>
void Run(const Source& source, double jx, double jy, int* out) {
  const D d;
  const Constants k(d);
  Slot slots[kInFlight];
  std::size_t next = 0;
  for (Slot& s : slots) Start<kJulia>(source, k, jx, jy, next, s, out);

  for (;;) {
    // Iterations every live slot can still make before one of them reaches the limit.
    int burst = kMaxIterations;
    for (const Slot& s : slots) {
      if (s.live && kMaxIterations - s.iteration < burst) burst = kMaxIterations - s.iteration;
    }
    bool anyLive = false;
    for (const Slot& s : slots) anyLive |= s.live;
    if (!anyLive) break;

    const auto step = [&]() HWY_ATTR {
#pragma GCC unroll 8
      for (int j = 0; j < kInFlight; ++j) {
        Slot& s = slots[j];
        // z <- z^2 + c. The imaginary part zr zi + zi zr is 2 (zr zi): doubling is exact, so
        // the fused form rounds once, as the separate sum does.
        const V p = hn::Mul(s.zr, s.zi);
        s.zr = hn::Add(hn::Sub(s.zr2, s.zi2), s.cr);
        s.zi = hn::MulAdd(p, k.two, s.ci);
        s.zr2 = hn::Mul(s.zr, s.zr);
        s.zi2 = hn::Mul(s.zi, s.zi);
        const V m = hn::Add(s.zr2, s.zi2);
        if constexpr (kJulia) {
          // count equals the iteration index in every lane that has not escaped.
          s.nearest =
              hn::IfThenElse(hn::Lt(m, k.nearOrigin), hn::Min(s.nearest, s.count), s.nearest);
        }
        s.active = StillInside(m, k.four, s.active);
        s.count = hn::IfThenElse(s.active, hn::Add(s.count, k.one), s.count);
      }
    };
    // Slots are checked every other iteration: a settled slot may idle for one iteration, but
    // the check costs as much as half an iteration's arithmetic.
    int done = 0;
    bool settled = false;  // some slot has no lane left iterating
    while (!settled && done + 2 <= burst) {
      step();
      step();
      done += 2;
      settled = AnySettled(d, slots, std::make_integer_sequence<int, kInFlight>());
    }
    if (!settled && done < burst) {
      step();
      ++done;
    }
#pragma GCC unroll 8
    for (int j = 0; j < kInFlight; ++j) {
      Slot& s = slots[j];
      if (!s.live) continue;
      s.iteration += done;
      if (s.iteration == kMaxIterations || hn::AllFalse(d, s.active)) {
        Finish<kJulia>(k, s, source.n, out);
        Start<kJulia>(source, k, jx, jy, next, s, out);
      }
    }
  }
}

void MandelbrotPoints(const double* x, const double* y, int n, int* counts) {
  Run<false>(PointSource{x, y, static_cast<std::size_t>(n)}, 0.0, 0.0, counts);
}

void MandelbrotGrid(const double* xs, int columns, const double* ys, int rows, int* counts) {
  const auto c = static_cast<std::size_t>(columns);
  Run<false>(GridSource{xs, c, ys, c * static_cast<std::size_t>(rows)}, 0.0, 0.0, counts);
}

void JuliaPoints(const double* x, const double* y, int n, double cx, double cy, int* counts) {
  Run<true>(PointSource{x, y, static_cast<std::size_t>(n)}, cx, cy, counts);
}

void JuliaGrid(const double* xs, int columns, const double* ys, int rows, double cx, double cy,
               int* counts) {
  const auto c = static_cast<std::size_t>(columns);
  Run<true>(GridSource{xs, c, ys, c * static_cast<std::size_t>(rows)}, cx, cy, counts);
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
