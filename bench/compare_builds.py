#!/usr/bin/python3
"""Compares one benchmark program built several ways, in the same run.

  bench/compare_builds.py [--rounds N] [--filter REGEX] NAME=PROGRAM ...

Runs the programs in turn, round after round (so that a noisy neighbour weighs on all of them
alike), and prints for every benchmark the median rate of each build (the "point_iter/s"
counter where there is one, else iterations per second) and its ratio to the first build's.
For example, the kernels with and without Debian's hardening flags:

  cmake --preset bench -B build/bench-plain -DMANDELSCAN_DEBIAN_BUILDFLAGS=OFF
  cmake --preset bench -B build/bench-hardened -DMANDELSCAN_DEBIAN_BUILDFLAGS=ON
  (build kernels_bench in both)
  bench/compare_builds.py plain=build/bench-plain/bench/kernels_bench \\
      hardened=build/bench-hardened/bench/kernels_bench
"""
import argparse
import json
import statistics
import subprocess
import sys
import tempfile


def rates(program, benchmark_filter):
    # Through a file: a program's own console reporter may print what it likes.
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([program, f"--benchmark_filter={benchmark_filter}",
                        f"--benchmark_out={out.name}", "--benchmark_out_format=json"],
                       check=True, stdout=subprocess.DEVNULL)
        report = json.load(out)
    result = {}
    for b in report["benchmarks"]:
        if b.get("error_occurred"):
            continue
        rate = b.get("point_iter/s")
        if rate is None:
            rate = b["iterations"] / (b["real_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3,
                                                         "s": 1.0}[b["time_unit"]])
        result[b["name"]] = rate
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--filter", default=".")
    parser.add_argument("builds", nargs="+", metavar="NAME=PROGRAM")
    args = parser.parse_args()
    builds = [b.split("=", 1) for b in args.builds]
    samples = {name: {} for name, _ in builds}
    for r in range(args.rounds):
        for name, program in builds:
            print(f"round {r + 1}/{args.rounds}: {name}", file=sys.stderr)
            for bench, rate in rates(program, args.filter).items():
                samples[name].setdefault(bench, []).append(rate)
    base = builds[0][0]
    names = [name for name, _ in builds]
    width = max(14, *(len(n) + 2 for n in names))
    print(f"{'benchmark':32}" + "".join(f"{n:>{width}}" for n in names) + "   (median rate; "
          f"ratio to {base})")
    for bench in samples[base]:
        base_rate = statistics.median(samples[base][bench])
        cells = []
        for name in names:
            values = samples[name].get(bench)
            if not values:
                cells.append("-")
                continue
            rate = statistics.median(values)
            cells.append(f"{rate / 1e6:.1f}M" if name == base else f"{rate / base_rate:.3f}")
        print(f"{bench:32}" + "".join(f"{c:>{width}}" for c in cells))


if __name__ == "__main__":
    main()
