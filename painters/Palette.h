#pragma once

// The colours of iteration counts (0 to 50): a ring of 1020 colour words built once, a gamma
// table mapping each count to a ring position, and a hue percentage stretching the positions
// before they wrap around the ring. The fractal painters colour every layer pixel through it.
class Palette {
 public:
  static constexpr int kRingSize = 1020;   // colours on the ring
  static constexpr int kRingOffset = 100;  // ring position of count 0

  // The ring filled, hue 90, gamma 1.0.
  Palette();

  // The triangular ramp of one colour channel: 0, rising to 255, flat, falling back to 0.
  static int Ramp(int a);
  // Refills the gamma table for a positive gamma.
  void SetGamma(double gamma);
  // Takes a new hue percentage (not negative).
  void SetHue(int newHue) { hue = newHue; }

  int Hue() const { return hue; }  // [%]
  // The gamma table's ring position (0 to 1019) of an iteration count, before the hue.
  int GammaPosition(int count) const { return gammaTable[count]; }
  // The colour word, 0x00RRGGBB, at a ring position (0 to 1019).
  int RingColor(int index) const { return colorRing[index]; }
  // The ring position of an iteration count under the current gamma and hue.
  int RingIndex(int count) const;
  // The colour word of an iteration count.
  int ColorOfCount(int count) const { return colorRing[RingIndex(count)]; }

 private:
  int hue;              // [%] scales ring positions
  int gammaTable[256];  // entries 0 to 50 used
  int colorRing[1530];  // entries 0 to 1019 used
};
