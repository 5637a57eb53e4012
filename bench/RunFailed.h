// Whether a benchmark run ended with an error or was skipped, on every Google Benchmark the
// build meets: up to 1.7 a run says so in `error_occurred`, from 1.8 on in `skipped`.
#pragma once

#include <benchmark/benchmark.h>

template <typename Run>
bool RunFailed(const Run& run) {
  if constexpr (requires { run.skipped; }) {
    return run.skipped != decltype(run.skipped){};
  } else {
    return run.error_occurred;
  }
}
