// Point sources and screening of the escape-time kernels, compiled once per instruction-set
// target (included from EscapeKernels.cpp through foreach_target.h). A source hands the
// runners vectors of points (Load) and takes their counts back (Store): the caller's points or
// grid as given, or what the screening left of a stretch of them, packed.

// Per-target include guard: toggled by foreach_target.h for every target.
#if defined(MANDELSCAN_CANVAS_ESCAPE_SOURCES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef MANDELSCAN_CANVAS_ESCAPE_SOURCES_INL_H_
#undef MANDELSCAN_CANVAS_ESCAPE_SOURCES_INL_H_
#else
#define MANDELSCAN_CANVAS_ESCAPE_SOURCES_INL_H_
#endif

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

#include "canvas/EscapeOrbits-inl.h"

HWY_BEFORE_NAMESPACE();
namespace escape {
namespace HWY_NAMESPACE {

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
  HWY_ALIGN std::int32_t buffer[kMaxLanes];
  hn::Store(ints, di, buffer);
  for (std::size_t i = 0; k + i < n; ++i) out[k + i] = buffer[i];
}

// The counts of a source whose points are numbered as the caller's: point k's count goes to
// out[k], the last vector cut at the n points. PointSource and GridSource store this way.
struct InOrder {
  std::size_t n;  // points of the source

  HWY_INLINE void Store(D d, V counts, std::size_t k, int* out) const {
    StoreCounts(d, counts, k, n, out);
  }
};

// Arbitrary points (x[i], y[i]).
struct PointSource : InOrder {
  const double* x;
  const double* y;

  HWY_INLINE void Load(D d, std::size_t k, V& px, V& py) const {
    const std::size_t lanes = hn::Lanes(d);
    if (k + lanes <= n) {
      px = hn::LoadU(d, x + k);
      py = hn::LoadU(d, y + k);
      return;
    }
    HWY_ALIGN double bx[kMaxLanes];
    HWY_ALIGN double by[kMaxLanes];
    for (std::size_t i = 0; i < lanes; ++i) {
      bx[i] = k + i < n ? x[k + i] : kPadding;
      by[i] = k + i < n ? y[k + i] : kPadding;
    }
    px = hn::Load(d, bx);
    py = hn::Load(d, by);
  }
};

// Grid points (xs[k % columns], ys[k / columns]).
struct GridSource : InOrder {  // n: columns * rows
  const double* xs;
  std::size_t columns;
  const double* ys;

  HWY_INLINE void Load(D d, std::size_t k, V& px, V& py) const {
    const std::size_t lanes = hn::Lanes(d);
    const std::size_t row = k / columns;
    const std::size_t column = k - row * columns;
    if (column + lanes <= columns) {
      px = hn::LoadU(d, xs + column);
      py = hn::Set(d, ys[row]);
      return;
    }
    HWY_ALIGN double bx[kMaxLanes];
    HWY_ALIGN double by[kMaxLanes];
    for (std::size_t i = 0; i < lanes; ++i) {
      const std::size_t j = k + i;
      bx[i] = j < n ? xs[j % columns] : kPadding;
      by[i] = j < n ? ys[j / columns] : kPadding;
    }
    px = hn::Load(d, bx);
    py = hn::Load(d, by);
  }
};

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

}  // namespace HWY_NAMESPACE
}  // namespace escape
HWY_AFTER_NAMESPACE();

#endif  // MANDELSCAN_CANVAS_ESCAPE_SOURCES_INL_H_
