#pragma once

// A rectangle of the plane, in plane units or in level pixels as each operation says. Left and
// top are inclusive, right and bottom exclusive; it is empty when its width or height is not
// positive.
struct MapRect {
  double left;
  double top;
  double right;
  double bottom;

  bool operator==(const MapRect&) const = default;
};

// Whether r covers nothing: a width or height that is not positive (or is NaN).
inline bool IsEmpty(const MapRect& r) { return !(r.right - r.left > 0) || !(r.bottom - r.top > 0); }
