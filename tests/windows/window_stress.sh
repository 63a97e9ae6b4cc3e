#!/usr/bin/env bash
# Runs the scenarios under Wine RUNS times (20 by default) while two busy
# processes load the machine, and counts the runs that failed and the window
# creations that failed. Each round is the windows-i686 preset's two scenario
# tests, one per event-delivery mode, run at once as ./dev test runs them,
# and the trace comparison: two runs. RUN_PE_MODE chooses the runner as usual,
# and RUN_PE_WARM=0 makes the virtual machine boot for every run instead of
# restoring its saved state.
#
#   tests/windows/window_stress.sh [RUNS]
#
# Needs the windows-i686 and linux-i686 builds (./dev test makes both).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
RUNS=${1:-20}
LOG=$ROOT/build/windows-i686/window-stress
mkdir -p "$LOG"
busy=()
for _ in 1 2; do
    (while :; do :; done) &
    busy+=($!)
done
trap 'kill "${busy[@]}" 2>/dev/null || true' EXIT
failed=0 window_errors=0 start=$SECONDS
for run in $(seq 1 $(((RUNS + 1) / 2))); do
    t0=$SECONDS
    if (cd "$ROOT" && ctest --preset windows-i686 -j2 -R 'scenarios_under_wine|scenario_traces' \
        >"$LOG/run-$run.log" 2>&1); then
        verdict=passed
    else
        verdict=FAILED
        failed=$((failed + $(grep -c "scenarios_under_wine.*Failed" "$LOG/run-$run.log" || true)))
    fi
    errors=$(grep -c "cannot create the offset server's window\|desktop did not come up" \
        "$LOG/run-$run.log" || true)
    window_errors=$((window_errors + errors))
    echo "round $run: $verdict in $((SECONDS - t0)) s, $errors window errors, load $(cut -d' ' -f1 /proc/loadavg)"
done
echo "$(((RUNS + 1) / 2 * 2)) runs in $((SECONDS - start)) s: $failed failed, $window_errors window errors" \
    "(mode ${RUN_PE_MODE:-auto}, saved state ${RUN_PE_WARM:-1}; logs in $LOG)"
[ "$failed" -eq 0 ]
