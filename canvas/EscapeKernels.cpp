// Compiled once per instruction-set target: foreach_target.h re-includes this file.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "EscapeKernels.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h

#include <hwy/highway.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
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

// A point far outside the set: fills the unused lanes of the last vector, escapes at once.
constexpr double kPadding = 1e10;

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

  HWY_INLINE void Store(D d, V counts, std::size_t k, int* out) const {
    StoreCounts(d, counts, k, n, out);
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

  HWY_INLINE void Store(D d, V counts, std::size_t k, int* out) const {
    StoreCounts(d, counts, k, n, out);
  }
};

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
  bool live;       // false once the points ran out; the slot then idles from z = 0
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

// Loads the next vector of points into the slot and makes its first iteration. Vectors lying
// wholly inside the cardioid or the bulb, or escaping at once, are written out without taking
// the slot.
template <bool kJulia, class Source>
HWY_INLINE void Start(const Source& source, const Constants& k, std::size_t& next, Slot& s,
                      int* out) {
  const D d;
  const std::size_t lanes = hn::Lanes(d);
  while (next < source.n) {
    V px, py;
    source.Load(d, next, px, py);
    s.at = next;
    next += lanes;
    if constexpr (kJulia) {
      s.zr = px;
      s.zi = py;
      s.active = hn::Eq(k.zero, k.zero);
      s.count = k.zero;
      s.zr2 = hn::Mul(s.zr, s.zr);
      s.zi2 = hn::Mul(s.zi, s.zi);
      s.nearest = NoneNear<kJulia>(k);
      Step<kJulia>(k, s);
    } else {
      s.cr = px;
      s.ci = py;
      const M inside = NeverEscapes(d, px, py);
      if (hn::AllTrue(d, inside)) {
        source.Store(d, k.limit, s.at, out);
        continue;
      }
      FirstIteration(k, inside, s);
    }
    if (hn::AllFalse(d, s.active)) {
      source.Store(D(), FinalCounts<kJulia>(k, s), s.at, out);
      continue;
    }
    s.iteration = 1;
    s.live = true;
    return;
  }
  s.zr = s.zi = s.zr2 = s.zi2 = s.cr = s.ci = s.count = k.zero;
  s.at = 0;
  s.iteration = 0;
  s.active = hn::Eq(k.zero, k.zero);
  s.live = false;
}

// Whether some live vector has no lane left iterating. Spelt out per vector so that the masks
// stay in registers.
template <int... J>
HWY_INLINE bool AnySettled(D d, const Slot* slots, std::integer_sequence<int, J...>) {
  return (static_cast<int>(slots[J].live && hn::AllFalse(d, slots[J].active)) | ...) != 0;
}

// Tests every iteration (the Julia counts). Slots are refilled as soon as their vector is done,
// so fast and slow vectors do not wait for each other.
template <bool kJulia, class Source>
void RunTested(const Source& source, double jx, double jy, int* out) {
  const D d;
  const Constants k(d, jx, jy);
  Slot slots[kInFlight];
  std::size_t next = 0;
  for (Slot& s : slots) Start<kJulia>(source, k, next, s, out);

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
      for (int j = 0; j < kInFlight; ++j) Step<kJulia>(k, slots[j]);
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
        source.Store(D(), FinalCounts<kJulia>(k, s), s.at, out);
        Start<kJulia>(source, k, next, s, out);
      }
    }
  }
}

// The end of a block for a live slot: tests the block's last iterate and re-runs the block if
// needed. True when the slot is done (every lane finished or at the limit) and wants its next
// points.
HWY_INLINE bool EndOfBlockFinishes(const Constants& k, Slot& s) {
  const D d;
  // Not "m >= threshold": NaN lanes are re-run too.
  const M retest = hn::AndNot(hn::Lt(hn::Add(s.zr2, s.zi2), k.escaped), s.active);
  if (HWY_LIKELY(hn::AllFalse(d, retest))) {
    s.count = hn::IfThenElse(s.active, hn::Add(s.count, k.block), s.count);
    s.iteration += kBlock;
    return HWY_UNLIKELY(s.iteration >= kMaxIterations);
  }
  // The squares are recomputed: they are the same products.
  s.zr = s.zr0;
  s.zi = s.zi0;
  s.zr2 = hn::Mul(s.zr, s.zr);
  s.zi2 = hn::Mul(s.zi, s.zi);
  for (int i = 0; i < kBlock; ++i) Step<false>(k, s);
  s.iteration += kBlock;
  return s.iteration >= kMaxIterations || hn::AllFalse(d, s.active);
}

// The end of a block for one slot; a finished slot gets its next points.
template <class Source>
HWY_INLINE void EndBlock(const Source& source, const Constants& k, std::size_t& next, Slot& s,
                         int* out) {
  if (!s.live || !EndOfBlockFinishes(k, s)) return;
  source.Store(D(), FinalCounts<false>(k, s), s.at, out);
  Start<false>(source, k, next, s, out);
}

// Spelt out per slot, so that the slots stay in registers as far as they fit.
template <class Source, int... J>
HWY_INLINE void EndBlocks(const Source& source, const Constants& k, std::size_t& next, Slot* slots,
                          int* out, std::integer_sequence<int, J...>) {
  (EndBlock(source, k, next, slots[J], out), ...);
}

template <int... J>
HWY_INLINE bool AnyLive(const Slot* slots, std::integer_sequence<int, J...>) {
  return (slots[J].live || ...);
}

// One block of kBlock untested iterations on every slot, the slots side by side; each slot
// keeps the iterate it started from, for a re-run.
HWY_INLINE void AdvanceBlock(const Constants& k, Slot (&slots)[kBlockSlots]) {
#pragma GCC unroll 8
  for (int j = 0; j < kBlockSlots; ++j) {
    slots[j].zr0 = slots[j].zr;
    slots[j].zi0 = slots[j].zi;
  }
#pragma GCC unroll 8
  for (int i = 0; i < kBlock; ++i) {
#pragma GCC unroll 8
    for (int j = 0; j < kBlockSlots; ++j) Advance<false>(k, slots[j]);
  }
}

// Mandelbrot counts in blocks of kBlock iterations without a test, after which the block's
// last iterate is tested: a lane that escaped within the block still has a squared magnitude
// of at least kEscapedAfterBlock there, or an infinite or NaN one (see docs/kernels.md). A
// slot with such a lane re-runs the block from its start, testing every iteration, which
// gives the exact escape index since the arithmetic is the same.
template <class Source>
void RunBlocks(const Source& source, int* out) {
  const D d;
  const Constants k(d, 0.0, 0.0);
  Slot slots[kBlockSlots];
  std::size_t next = 0;
  for (Slot& s : slots) Start<false>(source, k, next, s, out);

  const auto all = std::make_integer_sequence<int, kBlockSlots>();
  while (AnyLive(slots, all)) {
    AdvanceBlock(k, slots);
    EndBlocks(source, k, next, slots, out, all);
  }
}

// Vectors that made their first kTested iterations with lanes still iterating, waiting for a
// slot of the block kernel: a ring of kQueued vectors (40 KiB with AVX-512), refilled from the
// source whenever a slot finds it empty while points remain.
constexpr std::size_t kQueued = 128;                    // capacity in vectors, a power of 2
constexpr std::size_t kRefilled = kQueued - kInFlight;  // groups are added while fewer wait
static_assert((kQueued & (kQueued - 1)) == 0 && kRefilled >= kBlockSlots);
constexpr std::size_t kMaxLanes = HWY_MAX_BYTES / sizeof(double);

struct Queue {
  // Vector v at [v * lanes, (v + 1) * lanes): its orbit, its points and its counts (the
  // iterations made in the lanes still iterating, the final count in the others).
  HWY_ALIGN double zr[kQueued * kMaxLanes];
  HWY_ALIGN double zi[kQueued * kMaxLanes];
  HWY_ALIGN double cr[kQueued * kMaxLanes];
  HWY_ALIGN double ci[kQueued * kMaxLanes];
  HWY_ALIGN double count[kQueued * kMaxLanes];
  std::size_t at[kQueued];  // per vector: the index of its first point in the source
  int iteration[kQueued];   // per vector: the iterations made
  std::size_t size = 0;     // vectors ever queued
  std::size_t taken = 0;    // vectors ever taken out

  std::size_t Waiting() const { return size - taken; }

  HWY_INLINE void Put(D d, const Slot& s) {
    const std::size_t i = (size % kQueued) * hn::Lanes(d);
    hn::Store(s.zr, d, zr + i);
    hn::Store(s.zi, d, zi + i);
    hn::Store(s.cr, d, cr + i);
    hn::Store(s.ci, d, ci + i);
    hn::Store(s.count, d, count + i);
    iteration[size % kQueued] = s.iteration;
    at[size++ % kQueued] = s.at;
  }
};

// Whether no lane of the slots is iterating.
template <int... J>
HWY_INLINE bool AllSettled(D d, const Slot* slots, std::integer_sequence<int, J...>) {
  M any = hn::FirstN(d, 0);
  ((any = hn::Or(any, slots[J].active)), ...);
  return hn::AllFalse(d, any);
}

// Loads the kInFlight vectors of Mandelbrot points from `at` into the slots (those past the end
// idle, not live) and makes their first kTested iterations, tested, side by side, or fewer if
// none of their lanes iterates any more.
template <class Source>
HWY_INLINE void TestedIterations(const Source& source, const Constants& k, std::size_t at,
                                 Slot (&slots)[kInFlight]) {
  const D d;
  const std::size_t lanes = hn::Lanes(d);
#pragma GCC unroll 8
  for (int j = 0; j < kInFlight; ++j) {
    Slot& s = slots[j];
    s.at = at + static_cast<std::size_t>(j) * lanes;
    s.live = s.at < source.n;
    if (!s.live) {
      s.zr = s.zi = s.zr2 = s.zi2 = s.cr = s.ci = s.count = k.zero;
      s.active = hn::FirstN(d, 0);
      continue;
    }
    source.Load(d, s.at, s.cr, s.ci);
    FirstIteration(k, NeverEscapes(d, s.cr, s.ci), s);
  }
  const auto all = std::make_integer_sequence<int, kInFlight>();
  for (int i = 1; i < kTested && !AllSettled(d, slots, all); ++i) {
#pragma GCC unroll 8
    for (int j = 0; j < kInFlight; ++j) Step<false>(k, slots[j]);
  }
}

// The first kTested iterations of the kInFlight vectors of Mandelbrot points from `at`, tested,
// side by side, until none of their lanes iterates. Vectors with no lane iterating are written
// out, the others queued.
template <class Source>
HWY_INLINE void FirstIterations(const Source& source, const Constants& k, std::size_t at,
                                Queue& queue, int* out) {
  const D d;
  Slot slots[kInFlight];
  TestedIterations(source, k, at, slots);
#pragma GCC unroll 8
  for (int j = 0; j < kInFlight; ++j) {
    Slot& s = slots[j];
    if (!s.live) continue;
    if (hn::AllFalse(d, s.active)) {
      source.Store(d, s.count, s.at, out);
    } else {
      s.iteration = kTested;
      queue.Put(d, s);
    }
  }
}

// An idle slot (`live` false), its values defined.
HWY_INLINE void Idle(const Constants& k, Slot& s) {
  s.zr = s.zi = s.zr2 = s.zi2 = s.cr = s.ci = s.count = k.zero;
  s.at = 0;
  s.iteration = 0;
  s.active = hn::Eq(k.zero, k.zero);
  s.live = false;
}

// Takes the next queued vector into the slot, or idles it if none waits.
HWY_INLINE void Resume(const Constants& k, Queue& queue, Slot& s) {
  const D d;
  if (queue.Waiting() == 0) {
    Idle(k, s);
    return;
  }
  const std::size_t v = queue.taken++ % kQueued;
  const std::size_t i = v * hn::Lanes(d);
  s.zr = hn::Load(d, queue.zr + i);
  s.zi = hn::Load(d, queue.zi + i);
  s.cr = hn::Load(d, queue.cr + i);
  s.ci = hn::Load(d, queue.ci + i);
  s.count = hn::Load(d, queue.count + i);
  s.zr2 = hn::Mul(s.zr, s.zr);
  s.zi2 = hn::Mul(s.zi, s.zi);
  // Exactly the lanes still iterating count the iterations made: the others escaped earlier or
  // lie in the cardioid or the bulb (50).
  s.iteration = queue.iteration[v];
  s.active = hn::Eq(s.count, hn::Set(d, static_cast<double>(s.iteration)));
  s.at = queue.at[v];
  s.live = true;
}

// The end of a block for one slot; a finished slot gets its next vector from the queue.
template <class Source>
HWY_INLINE void EndQueuedBlock(const Source& source, const Constants& k, Queue& queue, Slot& s,
                               int* out) {
  if (!s.live || !EndOfBlockFinishes(k, s)) return;
  source.Store(D(), FinalCounts<false>(k, s), s.at, out);
  Resume(k, queue, s);
}

// Spelt out per slot, so that the slots stay in registers as far as they fit.
template <class Source, int... J>
HWY_INLINE void EndQueuedBlocks(const Source& source, const Constants& k, Queue& queue,
                                Slot* slots, int* out, std::integer_sequence<int, J...>) {
  (EndQueuedBlock(source, k, queue, slots[J], out), ...);
}

template <int... J>
HWY_INLINE bool AllLive(const Slot* slots, std::integer_sequence<int, J...>) {
  return (slots[J].live && ...);
}

// Mandelbrot counts where most orbits are short. Every vector is first tested on every
// iteration up to kTested (FirstIterations), kInFlight vectors side by side: most orbits end
// there, and a vector costs only the iterations its longest orbit needs, where blocks would
// make it run a whole block and then re-run it with tests, one vector alone. The vectors still
// iterating are queued and go on in blocks as in RunBlocks, the slots refilled from the queue.
template <class Source>
void RunShortOrbits(const Source& source, int* out) {
  const D d;
  const Constants k(d, 0.0, 0.0);
  const std::size_t group = kInFlight * hn::Lanes(d);
  Queue queue;
  std::size_t next = 0;
  Slot slots[kBlockSlots];
  for (Slot& s : slots) Idle(k, s);
  const auto all = std::make_integer_sequence<int, kBlockSlots>();
  for (;;) {
    // Refills the queue and the idle slots; the blocks below run until a slot finds the queue
    // empty while points remain.
    while (queue.Waiting() < kRefilled && next < source.n) {
      FirstIterations(source, k, next, queue, out);
      next += group;
    }
    for (Slot& s : slots) {
      if (!s.live) Resume(k, queue, s);
    }
    if (!AnyLive(slots, all)) break;
    do {
      AdvanceBlock(k, slots);
      EndQueuedBlocks(source, k, queue, slots, out, all);
    } while (next >= source.n ? AnyLive(slots, all) : AllLive(slots, all));
  }
}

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

// Points screened at a time: a whole 64 x 64 tile.
constexpr std::size_t kScreened = 4096;
static_assert(kScreened % kMaxLanes == 0 && kScreened <= 65536);

// The first iteration's squared magnitude is x^2 + y^2 as the plain loop computes it
// (0 * 0 - 0 * 0 + x is x, or +0 for x = -0, whose square is the same): a point escapes on it,
// count 0, when that is above 4.
HWY_INLINE M EscapesAtOnce(V x2, V y2, V four) { return hn::Gt(hn::Add(x2, y2), four); }

// The vectors of a stretch of points that have a lane not escaping on the first iteration,
// copied one after the other. The kernels take them as their source (n packed points) and
// store each vector's counts where it came from.
struct PackedVectors {
  HWY_ALIGN double x[kScreened];
  HWY_ALIGN double y[kScreened];
  std::uint16_t from[kScreened];  // per packed vector: its first point, from `first` on
  std::size_t first;              // the stretch's first point in the source
  std::size_t total;              // points of the source
  std::size_t n;

  HWY_INLINE void Load(D d, std::size_t k, V& px, V& py) const {
    px = hn::Load(d, x + k);
    py = hn::Load(d, y + k);
  }

  HWY_INLINE void Store(D d, V counts, std::size_t k, int* out) const {
    StoreCounts(d, counts, first + from[k / hn::Lanes(d)], total, out);
  }

  // Screens the points [first, first + kScreened) of the source (up to its end): vectors whose
  // lanes all escape at once get their counts, 0; the others are packed.
  template <class Source>
  HWY_INLINE void Screen(const Source& source, std::size_t from0, int* out) {
    const D d;
    const std::size_t lanes = hn::Lanes(d);
    const V four = hn::Set(d, 4.0);
    first = from0;
    total = source.n;
    n = 0;
    const std::size_t last = source.n - first > kScreened ? first + kScreened : source.n;
    for (std::size_t k = first; k < last; k += lanes) {
      V px, py;
      source.Load(d, k, px, py);
      if (hn::AllTrue(d, EscapesAtOnce(hn::Mul(px, px), hn::Mul(py, py), four))) {
        StoreCounts(d, hn::Zero(d), k, total, out);
        continue;
      }
      hn::Store(px, d, x + n);
      hn::Store(py, d, y + n);
      from[n / lanes] = static_cast<std::uint16_t>(k - first);
      n += lanes;
    }
  }
};

// The same for whole rows of a grid whose rows are whole vectors: a packed vector is its row
// and column, its points loaded from the grid's coordinates. A row is tested at once against
// its column of least magnitude: where even that escapes at once, every point of it does; and
// where the column of greatest magnitude does not, the whole row is listed without a test.
struct GridVectors {
  const double* xs;
  const double* ys;     // the stretch's first row
  std::size_t columns;  // a multiple of the vector's lanes
  std::size_t first;    // the stretch's first point in the grid
  std::size_t n;
  std::uint16_t row[kScreened];     // per packed vector, within the stretch
  std::uint16_t column[kScreened];  // per packed vector: its first column

  HWY_INLINE void Load(D d, std::size_t k, V& px, V& py) const {
    const std::size_t v = k / hn::Lanes(d);
    px = hn::LoadU(d, xs + column[v]);
    py = hn::Set(d, ys[row[v]]);
  }

  HWY_INLINE void Store(D d, V counts, std::size_t k, int* out) const {
    const std::size_t v = k / hn::Lanes(d);
    const hn::Rebind<std::int32_t, D> di;
    hn::StoreU(hn::DemoteTo(di, counts), di,
               reinterpret_cast<std::int32_t*>(out + first + row[v] * columns + column[v]));
  }

  // Screens `rows` rows of the grid from row r0 on. `least` and `greatest` are the least and
  // the greatest squared magnitude of the grid's columns (`least` NaN if one is NaN, which
  // never passes for escaping; NaN columns never escape, so `greatest` leaves them out).
  HWY_INLINE void Screen(const GridSource& grid, std::size_t r0, std::size_t rows, double least,
                         double greatest, int* out) {
    const D d;
    const std::size_t lanes = hn::Lanes(d);
    const V four = hn::Set(d, 4.0);
    const hn::Rebind<std::int32_t, D> di;
    xs = grid.xs;
    ys = grid.ys + r0;
    columns = grid.columns;
    first = r0 * columns;
    n = 0;
    for (std::size_t r = 0; r < rows; ++r) {
      std::int32_t* counts = reinterpret_cast<std::int32_t*>(out + first + r * columns);
      const double y2 = ys[r] * ys[r];
      if (least + y2 > 4.0) {
        for (std::size_t c = 0; c < columns; c += lanes) hn::StoreU(hn::Zero(di), di, counts + c);
        continue;
      }
      if (greatest + y2 <= 4.0) {
        for (std::size_t c = 0; c < columns; c += lanes) {
          row[n / lanes] = static_cast<std::uint16_t>(r);
          column[n / lanes] = static_cast<std::uint16_t>(c);
          n += lanes;
        }
        continue;
      }
      const V py2 = hn::Set(d, y2);
      for (std::size_t c = 0; c < columns; c += lanes) {
        const V px = hn::LoadU(d, xs + c);
        if (hn::AllTrue(d, EscapesAtOnce(hn::Mul(px, px), py2, four))) {
          hn::StoreU(hn::Zero(di), di, counts + c);
          continue;
        }
        row[n / lanes] = static_cast<std::uint16_t>(r);
        column[n / lanes] = static_cast<std::uint16_t>(c);
        n += lanes;
      }
    }
  }
};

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

void RunMandelbrotGrid(const GridSource& grid, int* out) {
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

void MandelbrotPoints(const double* x, const double* y, int n, int* counts) {
  RunMandelbrot(PointSource{x, y, static_cast<std::size_t>(n)}, counts);
}

void MandelbrotGrid(const double* xs, int columns, const double* ys, int rows, int* counts) {
  const auto c = static_cast<std::size_t>(columns);
  RunMandelbrotGrid(GridSource{xs, c, ys, c * static_cast<std::size_t>(rows)}, counts);
}

void JuliaPoints(const double* x, const double* y, int n, double cx, double cy, int* counts) {
  RunTested<true>(PointSource{x, y, static_cast<std::size_t>(n)}, cx, cy, counts);
}

void JuliaGrid(const double* xs, int columns, const double* ys, int rows, double cx, double cy,
               int* counts) {
  const auto c = static_cast<std::size_t>(columns);
  RunTested<true>(GridSource{xs, c, ys, c * static_cast<std::size_t>(rows)}, cx, cy, counts);
}

std::int64_t Target() { return HWY_TARGET; }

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
    s.zr = hn::Set(d, -0.09 + 0.001 * j);
    s.zi = hn::Set(d, 0.08);
    s.zr2 = hn::Mul(s.zr, s.zr);
    s.zi2 = hn::Mul(s.zi, s.zi);
    s.count = k.zero;
    s.nearest = NoneNear<true>(k);
    s.active = hn::Eq(k.zero, k.zero);
    s.at = 0;
  }
  for (std::int64_t done = 0; done < pointIterations; done += perStep) {
#pragma GCC unroll 8
    for (int j = 0; j < kInFlight; ++j) Step<true>(k, slots[j]);
  }
  std::int64_t sum = 0;
  for (const Slot& s : slots) {
    int counts[HWY_MAX_BYTES / sizeof(double)];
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

HWY_EXPORT(MandelbrotPoints);
HWY_EXPORT(MandelbrotGrid);
HWY_EXPORT(JuliaPoints);
HWY_EXPORT(JuliaGrid);
HWY_EXPORT(Target);
HWY_EXPORT(JuliaStepsInRegisters);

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

std::int64_t JuliaStepsInRegisters(std::int64_t pointIterations) {
  return HWY_DYNAMIC_DISPATCH(JuliaStepsInRegisters)(pointIterations);
}

}  // namespace escape
#endif  // HWY_ONCE
