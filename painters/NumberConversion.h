#pragma once

#include <cmath>
#include <limits>

// Conversion of a floating-point value to int toward zero, saturating at the ends of the int
// range instead of leaving the result undefined; NaN gives 0.
template <typename Real>
int TruncToInt(Real value) {
  constexpr Real kMin = static_cast<Real>(std::numeric_limits<int>::min());
  constexpr Real kMax = static_cast<Real>(std::numeric_limits<int>::max());
  if (std::isnan(value)) return 0;
  if (value <= kMin) return std::numeric_limits<int>::min();
  if (value >= kMax) return std::numeric_limits<int>::max();
  return static_cast<int>(value);
}
