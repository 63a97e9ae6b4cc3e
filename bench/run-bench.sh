#!/usr/bin/env bash
# Runs the navigation library's benchmarks from a native build and prints the
# comparison with the floor and with GeographicLib. Called by `./dev bench`
# as: bash bench/run-bench.sh build/native [benchmark options...]
set -euo pipefail

build_dir=${1:-build/native}
shift || true
bench="$build_dir/bench/navlib_bench"
if [[ ! -x "$bench" ]]; then
    echo "run-bench.sh: $bench not found; build the native preset first" >&2
    exit 1
fi
# Ten repetitions of each, interleaved in random order so that a burst of
# other work on the machine does not fall on one benchmark alone; the
# comparison takes the fastest repetition of each.
exec "$bench" --benchmark_repetitions=10 --benchmark_report_aggregates_only=true \
    --benchmark_enable_random_interleaving=true \
    --benchmark_min_time=0.1 "$@"
