#pragma once

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

// Conversion of a number to the integer type Int (int unless given), saturating at the ends of
// its range instead of leaving the result undefined: a floating-point value is truncated toward
// zero and NaN gives 0; an integer is clamped.
template <typename Int = int, typename Number>
Int TruncToInt(Number value) {
  static_assert(std::is_integral_v<Int>);
  constexpr Int kLowest = std::numeric_limits<Int>::min();
  constexpr Int kHighest = std::numeric_limits<Int>::max();
  if constexpr (std::is_floating_point_v<Number>) {
    // kHighest may round up to the next power of two, which is then out of range: >= catches it.
    constexpr Number kMin = static_cast<Number>(kLowest);
    constexpr Number kMax = static_cast<Number>(kHighest);
    if (std::isnan(value)) return 0;
    if (value <= kMin) return kLowest;
    if (value >= kMax) return kHighest;
    return static_cast<Int>(value);
  } else {
    static_assert(std::is_integral_v<Number> && std::is_signed_v<Number> == std::is_signed_v<Int>);
    if (value < kLowest) return kLowest;
    if (value > kHighest) return kHighest;
    return static_cast<Int>(value);
  }
}

// Formats one value like printf under the C locale, whatever the user's locale: the grid
// labels and the read-outs always show a decimal point.
std::string FormatC(const char* format, double value);
