#pragma once

// The Julia step of the escape kernels (z <- z^2 + c, the squared magnitude, the near-origin
// minimum, the escape test and the count) on vectors held in registers, with no loads, stores,
// branches or refills: the fastest this instruction mix can run on a core, an upper bound for
// any exact Julia kernel that tests every iteration. Each function runs `iterations` steps of
// each of its independent vectors and returns a value that depends on all of them.
namespace ceiling {

constexpr int kAvx512Vectors = 4;  // 8 lanes each, as the AVX-512 kernel keeps in flight
constexpr int kAvx2Vectors = 2;    // 4 lanes each, as the AVX2 kernel keeps in flight

double JuliaStepsAvx512(long iterations);
double JuliaStepsAvx2(long iterations);

}  // namespace ceiling
