#pragma once

// A rectangle of canvas pixels. Left and Top are inclusive, Right and Bottom exclusive, so the
// rectangle is (Right - Left) x (Bottom - Top) pixels; it is empty when either is not positive.
struct TRect {
  int Left;
  int Top;
  int Right;
  int Bottom;

  bool operator==(const TRect&) const = default;
};

// Whether r holds no pixel; the sides are subtracted in 64 bits, as they may lie far apart.
inline bool IsEmpty(const TRect& r) {
  return static_cast<long long>(r.Right) - r.Left <= 0 ||
         static_cast<long long>(r.Bottom) - r.Top <= 0;
}
