#!/bin/bash
# Runs the end-to-end suites again and again while the machine is busy:
# one CPU hog per core and a disk writer, from stress-ng. A test that leans
# on timing rather than on events shows up here.
#
#   tools/stress-e2e.sh [RUNS] [PRESET]   (10 runs of `default` by default)
#
# PRESET is `default` (the Linux build) or `windows` (the Windows build
# under Wine, whose console and control events lean on Wine's timing too).
# Installs what it needs like ./dev does (stress-ng besides the test
# packages), builds the preset, then runs `ctest -L e2e` RUNS times and
# counts the runs that failed. Exit status 0 when none did. The logs of
# failed runs are kept in build/PRESET/stress/.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
preset=${2:-default}
[[ $runs =~ ^[1-9][0-9]*$ && $preset =~ ^(default|windows)$ ]] ||
  { echo "usage: $0 [RUNS] [default|windows]" >&2; exit 2; }

./dev packages stress
[[ $preset == default ]] || ./dev packages all
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"

logs=build/$preset/stress
rm -rf "$logs"
mkdir -p "$logs/scratch"
stress-ng --cpu "$(nproc)" --hdd 1 --hdd-bytes 256M \
          --temp-path "$logs/scratch" --timeout 0 --quiet &
load=$!
trap 'kill "$load" 2>/dev/null; wait "$load" 2>/dev/null; rm -rf "$logs/scratch"' EXIT
echo "stress: stress-ng (pid $load) on $(nproc) cores and the disk; $runs runs of $preset"

failed=0
for ((i = 1; i <= runs; i++)); do
  SECONDS=0
  if ctest --preset "$preset" -L e2e >"$logs/run$i.log" 2>&1; then
    echo "stress: run $i passed (${SECONDS}s)"
    rm "$logs/run$i.log"
  else
    failed=$((failed + 1))
    echo "stress: run $i FAILED (${SECONDS}s), see $logs/run$i.log:"
    grep -E "^\s+[0-9]+ - .*\((Failed|Timeout)" "$logs/run$i.log" || true
  fi
done
echo "stress: $runs runs under load, $failed failed"
((failed == 0))
