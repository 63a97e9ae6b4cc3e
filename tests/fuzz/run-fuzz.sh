#!/usr/bin/env bash
# Runs one fuzz target for a given time:
#   bash tests/fuzz/run-fuzz.sh TARGET_BINARY DATA_DIR WORK_DIR SECONDS [libFuzzer options...]
# DATA_DIR holds the target's seeds/ and its dictionary (NAME.dict); they are
# read, never written. The corpus the fuzzer grows goes to WORK_DIR/corpus,
# and an input that made the target fail to WORK_DIR/failures/, whose path
# is printed. Exits non-zero when the target failed.
set -euo pipefail

binary=$1
data=$2
work=$3
seconds=$4
shift 4
name=$(basename "$binary")

mkdir -p "$work/corpus" "$work/failures"
options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
    -artifact_prefix="$work/failures/")
if [[ -f "$data/$name.dict" ]]; then
    options+=(-dict="$data/$name.dict")
fi
corpora=("$work/corpus")
if [[ -d "$data/seeds" ]]; then
    corpora+=("$data/seeds")
fi

# deckhost's readers are i686 programs: where the kernel cannot run 32-bit
# programs they run under qemu-i386, where the leak checker cannot work.
runner=()
status=0
if [[ $(head -c 5 "$binary" | tail -c 1 | od -An -tx1 | tr -d ' ') == 01 ]]; then
    "$binary" -help=1 >/dev/null 2>&1 || status=$?
fi
if [[ $status -eq 126 ]]; then
    runner=(qemu-i386)
    export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:detect_leaks=0}
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
log="$work/last-run.log"
if ${runner[@]+"${runner[@]}"} "$binary" "${options[@]}" "$@" "${corpora[@]}" >"$log" 2>&1; then
    grep -aE '^stat::number_of_executed_units|^stat::peak_rss_mb' "$log" | sed "s/^/$name: /"
    echo "$name: $(find "$work/corpus" -type f | wc -l) inputs in the grown corpus, no failure"
else
    status=$?
    tail -n 60 "$log"
    echo "$name: FAILED (status $status); the failing input is in $work/failures/" >&2
    exit 1
fi
