#include "painters/Palette.h"

#include <cmath>
#include <cstdint>

#include "canvas/MandelbrotCanvas.h"
#include "painters/NumberConversion.h"

namespace {

constexpr int kMaxCount = MandelbrotCanvas::kMaxIterations;
constexpr long double kWholeTolerance = 1e-9L;  // [ring positions]

}  // namespace

Palette::Palette() : hue(90), gammaTable{}, colorRing{} {
  for (int i = 0; i < kRingSize; ++i) {
    colorRing[i] = Ramp(i) + 256 * Ramp(i - 128) + 65536 * Ramp(i - 255);
  }
  SetGamma(1.0);
}

int Palette::Ramp(int a) {
  if (a < 0) return 0;
  if (a < 255) return a;
  if (a < 510) return 255;
  if (a < 765) return 765 - a;
  return 0;
}

void Palette::SetGamma(double gamma) {
  const long double top = std::pow(static_cast<long double>(kMaxCount), gamma);
  for (int i = 0; i <= kMaxCount; ++i) {
    // Multiplied before the division, in extended precision, then truncated. Entries whose
    // exact value is whole (entry 50 is 1019 for every gamma) can come out a hair below it
    // through rounding in pow, and truncation would then lose a whole position; the tolerance
    // is far below the distance of any other entry from the next integer.
    const long double position = std::pow(static_cast<long double>(i), gamma) * 1019 / top;
    gammaTable[i] = TruncToInt(position + kWholeTolerance);
  }
}

int Palette::RingIndex(int count) const {
  // 64 bits and a non-negative remainder: no gamma or hue can overflow or leave the ring.
  const std::int64_t p = std::int64_t{gammaTable[count]} * hue / 100;
  const std::int64_t index = (p + kRingOffset) % kRingSize;
  return static_cast<int>(index < 0 ? index + kRingSize : index);
}
