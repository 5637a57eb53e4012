#pragma once

// A rectangle of canvas pixels. Left and Top are inclusive, Right and Bottom exclusive, so the
// rectangle is (Right - Left) x (Bottom - Top) pixels; it is empty when either is not positive.
struct TRect {
  int Left;
  int Top;
  int Right;
  int Bottom;
};
