#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

// A width x height grid held as one row-major element block plus a table of row starts, so
// that element (r, c) is rows[r][c]: two lookups, no multiplication. Carries the 64 x 64 tiles
// of iteration counts, the pointer tables of the tile store and a painter's layer of counts.
// Rows follow y (downward), columns follow x (rightward). No bounds checking on access.
template <typename T>
class Array2D {
 public:
  T* data = nullptr;   // width * height elements, row 0 first; owned
  T** rows = nullptr;  // height entries, rows[r] == data + r * width; owned
  int width = 0;
  int height = 0;

  Array2D() = default;
  Array2D(int w, int h) { SetSize(w, h); }
  ~Array2D() { Release(); }

  Array2D(const Array2D&) = delete;
  Array2D& operator=(const Array2D&) = delete;
  Array2D(Array2D&&) = delete;
  Array2D& operator=(Array2D&&) = delete;

  // Gives the grid the new dimensions; elements are left uninitialised. Resizing to the current
  // size keeps blocks and values. If an allocation throws, the grid is left empty (0 x 0, no
  // blocks), never holding a pointer to a released block.
  void SetSize(int w, int h) {
    if (w == width && h == height) return;
    Release();
    data = new T[static_cast<std::size_t>(w) * static_cast<std::size_t>(h)];
    try {
      rows = new T*[static_cast<std::size_t>(h)];
    } catch (...) {
      delete[] data;
      data = nullptr;
      throw;
    }
    for (int r = 0; r < h; ++r)
      rows[r] = data + static_cast<std::size_t>(r) * static_cast<std::size_t>(w);
    width = w;
    height = h;
  }

  Array2D& Fill(const T& value) {
    // The rows lie end to end in data. The value is copied first: it may be an element, and
    // an int grid's stores may alias its own fields, which would keep a loop from vectorising.
    const T v = value;
    std::fill_n(data, static_cast<std::size_t>(width) * static_cast<std::size_t>(height), v);
    return *this;
  }

  // Copies source so that its element (0, 0) lands on (dy, dx), clipped to this grid.
  Array2D& Paste(const Array2D& source, int dx, int dy) {
    // 64-bit bounds: dx + source.width may leave the int range.
    const std::int64_t c0 = std::max<std::int64_t>(dx, 0);
    const std::int64_t c1 = std::min<std::int64_t>(width, std::int64_t{dx} + source.width);
    const std::int64_t r0 = std::max<std::int64_t>(dy, 0);
    const std::int64_t r1 = std::min<std::int64_t>(height, std::int64_t{dy} + source.height);
    if (c0 >= c1 || r0 >= r1) return *this;
    const auto count = static_cast<std::size_t>(c1 - c0);
    for (std::int64_t r = r0; r < r1; ++r) {
      const T* from = source.rows[r - dy] + (c0 - dx);
      std::copy(from, from + count, rows[r] + c0);
    }
    return *this;
  }

 private:
  void Release() {
    delete[] rows;
    delete[] data;
    rows = nullptr;
    data = nullptr;
    width = 0;
    height = 0;
  }
};

// The five grids of the system: one tile of counts, and the four levels of the tile store.
using Image = Array2D<int>;
using Street = Array2D<Image*>;
using Town = Array2D<Street*>;
using City = Array2D<Town*>;
using Region = Array2D<City*>;
