// Orbit state and orbit steps of the escape-time kernels, compiled once per instruction-set
// target (included from EscapeKernels.cpp through foreach_target.h): the vector types, the
// tuning constants, the slot (one vector of orbits in registers), its idle state, and the
// iterations themselves, tested (Step) and untested (Advance), with the cardioid and bulb test
// that spares points that never escape.

// Per-target include guard: toggled by foreach_target.h for every target.
#if defined(MANDELSCAN_CANVAS_ESCAPE_ORBITS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef MANDELSCAN_CANVAS_ESCAPE_ORBITS_INL_H_
#undef MANDELSCAN_CANVAS_ESCAPE_ORBITS_INL_H_
#else
#define MANDELSCAN_CANVAS_ESCAPE_ORBITS_INL_H_
#endif

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace escape {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using V = hn::Vec<D>;
using M = hn::Mask<D>;

constexpr int kMaxIterations = 50;

// Vectors iterated side by side: enough independent chains to hide the latency of one
// iteration (about ten dependent operations) where there are registers for them (with the 16
// of AVX2, a third Julia vector spills more than it overlaps). The Mandelbrot blocks
// (kBlockSlots) carry less per vector through their untested iterations and have room for
// more.
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
constexpr int kInFlight = 4;
constexpr int kBlockSlots = 5;
#elif HWY_TARGET == HWY_AVX2
constexpr int kInFlight = 2;
constexpr int kBlockSlots = 4;
#else
constexpr int kInFlight = 2;
constexpr int kBlockSlots = 2;
#endif

// Iterations made between escape tests, in blocks that end exactly at the limit: after the
// first iteration, or after kTested iterations where the orbits are mostly short (every
// iteration tested up to there, see RunShortOrbits).
constexpr int kBlock = 7;
constexpr int kTested = 8;
static_assert((kMaxIterations - 1) % kBlock == 0 && (kMaxIterations - kTested) % kBlock == 0);

// The squared magnitude that the last iterate of a block at least reaches if the orbit left
// the disc of radius 2 within the block (unless it is infinite or NaN): the bound is within
// 1e-10 of 4 for 7 iterations, see docs/kernels.md.
constexpr double kEscapedAfterBlock = 3.9;

// The widest vector of any target, in lanes: the size of per-vector buffers.
constexpr std::size_t kMaxLanes = HWY_MAX_BYTES / sizeof(double);

// The orbit state of one vector of points, held in registers (slots are only ever indexed by
// constants once the loops are unrolled). Squared parts are carried from one iteration to the
// next: the magnitude test of iterate i and the square of iterate i + 1 share them.
struct Slot {
  V zr, zi, zr2, zi2;
  V cr, ci;        // Mandelbrot: the added constant, the point itself (Julia: Constants)
  V count;         // iterations completed inside the disc: the count once the lane escapes
  V nearest;       // Julia: index of the first iterate with squared magnitude below 0.01, or 50
  V zr0, zi0;      // Mandelbrot: the orbit at the start of the block, to re-run it
  M active;        // lanes still iterating
  std::size_t at;  // index of the slot's first point
  int iteration;   // iterations done
  bool live;       // false for an idle slot (see Idle): no points, nothing to store
};

struct Constants {
  V zero, one, two, four, nearOrigin, limit, escaped, block;
  V jr, ji;  // the Julia constant, shared by every slot
  Constants(D d, double jx, double jy)
      : zero(hn::Zero(d)),
        one(hn::Set(d, 1.0)),
        two(hn::Set(d, 2.0)),
        four(hn::Set(d, 4.0)),
        nearOrigin(hn::Set(d, 0.01)),
        limit(hn::Set(d, static_cast<double>(kMaxIterations))),
        escaped(hn::Set(d, kEscapedAfterBlock)),
        block(hn::Set(d, static_cast<double>(kBlock))),
        jr(hn::Set(d, jx)),
        ji(hn::Set(d, jy)) {}
};

// The one idle state of a slot (`live` false): z = 0, no lane iterating, and every value the
// steps read defined (but `nearest`, which only Julia steps read and whose value in an idle
// slot is never used: RunTested gives each slot an undefined one to start with, and an idle
// slot keeps what it has; zr0 and zi0 are saved by every block before they are read). Idle
// slots go through the loops with the others, their results never read; tests for lanes still
// iterating pass over them. The empty mask is one compare of zeros (FirstN(d, 0) compares an
// index vector on AVX2, and the block loops compiled larger with it).
HWY_INLINE void Idle(const Constants& k, Slot& s) {
  s.zr = s.zi = s.zr2 = s.zi2 = s.cr = s.ci = s.count = k.zero;
  s.active = hn::Lt(k.zero, k.zero);
  s.at = 0;
  s.iteration = 0;
  s.live = false;
}

// On AVX2 and SSE4, which have no mask registers, Julia counts are 64-bit integers held in
// the bits of the double vectors: the active mask (all bits set, -1) is subtracted from the
// count, one operation instead of a mask and an add, and the near-origin search takes an
// unsigned 32-bit minimum (see Step). SSSE3 has neither that minimum nor a 64-bit compare.
#if HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_SSE4
#undef ESCAPE_INTEGER_JULIA_COUNTS
#define ESCAPE_INTEGER_JULIA_COUNTS 1
constexpr bool kIntegerJuliaCounts = true;
#else
#undef ESCAPE_INTEGER_JULIA_COUNTS
#define ESCAPE_INTEGER_JULIA_COUNTS 0
constexpr bool kIntegerJuliaCounts = false;
#endif

using DI = hn::RebindToSigned<D>;

// The count a slot starts the near-origin search with: 50, as a double or as an integer.
template <bool kJulia>
HWY_INLINE V NoneNear(const Constants& k) {
  if constexpr (kJulia && kIntegerJuliaCounts) {
    return hn::BitCast(D(), hn::Set(DI(), std::int64_t{kMaxIterations}));
  } else {
    return k.limit;
  }
}

// The counts of a finished slot.
template <bool kJulia>
HWY_INLINE V FinalCounts(const Constants& k, const Slot& s) {
  V counts = s.count;
  if constexpr (kJulia) {
    // Escaped lanes keep their escape index; bounded ones report the first near iterate.
    if constexpr (kIntegerJuliaCounts) {
      const DI di;
      const auto count = hn::BitCast(di, s.count);
      const auto limit = hn::Set(di, std::int64_t{kMaxIterations});
      counts = hn::ConvertTo(
          D(), hn::IfThenElse(hn::Lt(count, limit), count, hn::BitCast(di, s.nearest)));
    } else {
      counts = hn::IfThenElse(hn::Lt(s.count, k.limit), s.count, s.nearest);
    }
  }
  return counts;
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

// z <- z^2 + c. The imaginary part zr zi + zi zr is 2 (zr zi): doubling is exact, so the
// fused form rounds once, as the separate sum does.
template <bool kJulia>
HWY_INLINE void Advance(const Constants& k, Slot& s) {
  const V cr = kJulia ? k.jr : s.cr;
  const V ci = kJulia ? k.ji : s.ci;
  const V p = hn::Mul(s.zr, s.zi);
  s.zr = hn::Add(hn::Sub(s.zr2, s.zi2), cr);
  s.zi = hn::MulAdd(p, k.two, ci);
  s.zr2 = hn::Mul(s.zr, s.zr);
  s.zi2 = hn::Mul(s.zi, s.zi);
}

// One iteration of the plain loop: advance, then test every lane.
template <bool kJulia>
HWY_INLINE void Step(const Constants& k, Slot& s) {
  Advance<kJulia>(k, s);
  const V m = hn::Add(s.zr2, s.zi2);
#if ESCAPE_INTEGER_JULIA_COUNTS
  if constexpr (kJulia) {
    // count equals the iteration index in every lane that has not escaped. Lanes not near the
    // origin (or NaN) offer all bits set, which the unsigned minimum never takes; the others
    // offer their index, whose upper half is 0 like that of the running minimum.
#if HWY_TARGET == HWY_AVX2
    const V far = hn::Or(s.count, V{_mm256_cmp_pd(m.raw, k.nearOrigin.raw, _CMP_NLT_UQ)});
#else
    const V far = hn::Or(s.count, V{_mm_cmpnlt_pd(m.raw, k.nearOrigin.raw)});
#endif
    const hn::Repartition<std::uint32_t, D> du;
    s.nearest = hn::BitCast(D(), hn::Min(hn::BitCast(du, far), hn::BitCast(du, s.nearest)));
    s.active = StillInside(m, k.four, s.active);
    const DI di;
    s.count = hn::BitCast(
        D(), hn::Sub(hn::BitCast(di, s.count), hn::BitCast(di, hn::VecFromMask(D(), s.active))));
    return;
  }
#endif
  if constexpr (kJulia) {
    // count equals the iteration index in every lane that has not escaped.
#if HWY_TARGET == HWY_SSSE3
    // Lanes not near the origin (or NaN) offer a NaN (all bits set), and the x86 minimum
    // returns its second operand when either is NaN: no blend needed.
    const V far = hn::Or(s.count, V{_mm_cmpnlt_pd(m.raw, k.nearOrigin.raw)});
    s.nearest = V{_mm_min_pd(far.raw, s.nearest.raw)};
#else
    s.nearest = hn::IfThenElse(hn::Lt(m, k.nearOrigin), hn::Min(s.nearest, s.count), s.nearest);
#endif
  }
  s.active = StillInside(m, k.four, s.active);
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
  s.count = hn::IfThenElse(s.active, hn::Add(s.count, k.one), s.count);  // a masked add
#else
  s.count = hn::Add(s.count, hn::IfThenElseZero(s.active, k.one));  // no blend
#endif
}

// Points that certainly never escape: inside the main cardioid or the period-2 bulb, each
// shrunk by a margin far above the rounding error of its test, so that no point outside the
// exact region (or on its boundary) is ever taken for an inside one. See docs/kernels.md.
HWY_INLINE M NeverEscapes(D d, V x, V y) {
  constexpr double kMargin = 1e-12;
  const V y2 = hn::Mul(y, y);
  // Neither region reaches |y| = 0.65 (the cardioid's highest point is at 3 sqrt(3) / 8, about
  // 0.6495): a vector wholly above or below it skips the tests. NaN lanes fail them anyway.
  if (hn::AllFalse(d, hn::Lt(y2, hn::Set(d, 0.4225)))) return hn::FirstN(d, 0);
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

// The first Mandelbrot iteration, tested, of a slot holding its points (cr, ci), the lanes
// `inside` the cardioid or the bulb counting 50 without iterating. From z = 0 it gives z = c
// exactly: the plain loop's (0 0 - 0 0) + x and (0 0 + 0 0) + y are x and y (or +0 for -0), as
// 0 + x and 0 + y are here, so no product is needed.
HWY_INLINE void FirstIteration(const Constants& k, M inside, Slot& s) {
  s.zr = hn::Add(k.zero, s.cr);
  s.zi = hn::Add(k.zero, s.ci);
  s.zr2 = hn::Mul(s.zr, s.zr);
  s.zi2 = hn::Mul(s.zi, s.zi);
  s.active = StillInside(hn::Add(s.zr2, s.zi2), k.four, hn::Not(inside));
  s.count = hn::IfThenElse(inside, k.limit, hn::IfThenElseZero(s.active, k.one));
}

}  // namespace HWY_NAMESPACE
}  // namespace escape
HWY_AFTER_NAMESPACE();

#endif  // MANDELSCAN_CANVAS_ESCAPE_ORBITS_INL_H_
