// Runners of the escape-time kernels, compiled once per instruction-set target (included from
// EscapeKernels.cpp through foreach_target.h): the loops that keep the slots busy, refilling
// each from a feed as soon as its vector is done.
//
// - RunTested: every iteration tested (the Julia counts), slots fed from the source.
// - RunBlocks: Mandelbrot counts in untested blocks of kBlock iterations, slots fed from the
//   source (Unstarted).
// - RunShortOrbits: Mandelbrot counts where most orbits are short: every vector first makes
//   kTested tested iterations in groups (FirstIterations), those still iterating wait in the
//   Queue, and the block slots are fed from it.
//
// Both feeds (Unstarted, Queue) have Refill(k, slot), which gives the slot its next vector or
// idles it (Idle); EndBlock ends a block for either.

// Per-target include guard: toggled by foreach_target.h for every target.
#if defined(MANDELSCAN_CANVAS_ESCAPE_RUNNERS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef MANDELSCAN_CANVAS_ESCAPE_RUNNERS_INL_H_
#undef MANDELSCAN_CANVAS_ESCAPE_RUNNERS_INL_H_
#else
#define MANDELSCAN_CANVAS_ESCAPE_RUNNERS_INL_H_
#endif

#include <hwy/highway.h>

#include <cstddef>
#include <utility>

#include "canvas/EscapeOrbits-inl.h"

HWY_BEFORE_NAMESPACE();
namespace escape {
namespace HWY_NAMESPACE {

// The points of a source not yet started, in order: the feed of RunTested and RunBlocks.
template <bool kJulia, class Source>
struct Unstarted {
  const Source& source;
  int* out;
  std::size_t next;  // the first point not started

  // Loads the next vector of points into the slot and makes its first iteration. Vectors lying
  // wholly inside the cardioid or the bulb, or escaping at once, are written out without taking
  // the slot. Idles the slot once the points ran out.
  HWY_INLINE void Refill(const Constants& k, Slot& s) {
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
    Idle(k, s);
  }
};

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
  Unstarted<kJulia, Source> feed{source, out, 0};
  for (Slot& s : slots) {
    s.nearest = hn::Undefined(d);  // read by the steps of an idle slot, its value never used
    feed.Refill(k, s);
  }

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
        feed.Refill(k, s);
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

// The end of a block for one slot, whichever feed it takes its vectors from (Unstarted or
// Queue): a finished slot stores its counts and gets its next vector, or idles.
template <class Source, class Feed>
HWY_INLINE void EndBlock(const Source& source, const Constants& k, Feed& feed, Slot& s, int* out) {
  if (!s.live || !EndOfBlockFinishes(k, s)) return;
  source.Store(D(), FinalCounts<false>(k, s), s.at, out);
  feed.Refill(k, s);
}

// Spelt out per slot, so that the slots stay in registers as far as they fit.
template <class Source, class Feed, int... J>
HWY_INLINE void EndBlocks(const Source& source, const Constants& k, Feed& feed, Slot* slots,
                          int* out, std::integer_sequence<int, J...>) {
  (EndBlock(source, k, feed, slots[J], out), ...);
}

template <int... J>
HWY_INLINE bool AnyLive(const Slot* slots, std::integer_sequence<int, J...>) {
  return (slots[J].live || ...);
}

template <int... J>
HWY_INLINE bool AllLive(const Slot* slots, std::integer_sequence<int, J...>) {
  return (slots[J].live && ...);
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
  Unstarted<false, Source> feed{source, out, 0};
  for (Slot& s : slots) feed.Refill(k, s);

  const auto all = std::make_integer_sequence<int, kBlockSlots>();
  while (AnyLive(slots, all)) {
    AdvanceBlock(k, slots);
    EndBlocks(source, k, feed, slots, out, all);
  }
}

// Vectors that made their first kTested iterations with lanes still iterating, waiting for a
// slot of the block kernel: a ring of kQueued vectors (40 KiB with AVX-512), refilled from the
// source whenever a slot finds it empty while points remain.
constexpr std::size_t kQueued = 128;                    // capacity in vectors, a power of 2
constexpr std::size_t kRefilled = kQueued - kInFlight;  // groups are added while fewer wait
static_assert((kQueued & (kQueued - 1)) == 0 && kRefilled >= kBlockSlots);

// The feed of RunShortOrbits.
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

  // Takes the next queued vector into the slot, or idles it if none waits.
  HWY_INLINE void Refill(const Constants& k, Slot& s) {
    const D d;
    if (Waiting() == 0) {
      Idle(k, s);
      return;
    }
    const std::size_t v = taken++ % kQueued;
    const std::size_t i = v * hn::Lanes(d);
    s.zr = hn::Load(d, zr + i);
    s.zi = hn::Load(d, zi + i);
    s.cr = hn::Load(d, cr + i);
    s.ci = hn::Load(d, ci + i);
    s.count = hn::Load(d, count + i);
    s.zr2 = hn::Mul(s.zr, s.zr);
    s.zi2 = hn::Mul(s.zi, s.zi);
    // Exactly the lanes still iterating count the iterations made: the others escaped earlier
    // or lie in the cardioid or the bulb (50).
    s.iteration = iteration[v];
    s.active = hn::Eq(s.count, hn::Set(d, static_cast<double>(s.iteration)));
    s.at = at[v];
    s.live = true;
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
// idle) and makes their first kTested iterations, tested, side by side, or fewer if none of
// their lanes iterates any more.
template <class Source>
HWY_INLINE void TestedIterations(const Source& source, const Constants& k, std::size_t at,
                                 Slot (&slots)[kInFlight]) {
  const D d;
  const std::size_t lanes = hn::Lanes(d);
#pragma GCC unroll 8
  for (int j = 0; j < kInFlight; ++j) {
    Slot& s = slots[j];
    const std::size_t first = at + static_cast<std::size_t>(j) * lanes;
    if (first >= source.n) {
      Idle(k, s);
      continue;
    }
    s.at = first;
    s.live = true;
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
      if (!s.live) queue.Refill(k, s);
    }
    if (!AnyLive(slots, all)) break;
    do {
      AdvanceBlock(k, slots);
      EndBlocks(source, k, queue, slots, out, all);
    } while (next >= source.n ? AnyLive(slots, all) : AllLive(slots, all));
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace escape
HWY_AFTER_NAMESPACE();

#endif  // MANDELSCAN_CANVAS_ESCAPE_RUNNERS_INL_H_
