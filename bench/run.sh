#!/usr/bin/env bash
# Times the tool against dd on the same ledger file, which both read whole
# and write back in place, with a flush to the disk at the end:
#
#   perstam 2008K880.6 > /dev/null
#   dd bs=400 conv=notrunc,fsync   (one entry per call)
#   dd bs=1M  conv=notrunc,fsync   (the floor: one read and one write of the
#                                   whole file in large pieces)
#
# For each file size the three run in turn, round after round (the order
# rotating), so that a busy moment of the machine hits all of them alike.
# Prints the median times, the tool's ratio to each dd and the peak memory
# (GNU time's maximum resident set) of each.
#
# usage: bench/run.sh [PERSTAM] [ROUNDS] [SIZES...]
#   PERSTAM  the tool (default: build/default/perstam beside this script)
#   ROUNDS   runs of each command per size (default 7)
#   SIZES    entry counts (default 10000 100000 1000000)
# Environment: BENCH_DIR, where the files go (default: a new directory in
# /var/tmp; it is removed afterwards). Needs hyperfine, GNU time
# (/usr/bin/time), python3 and room for the largest file (400 bytes an entry).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
tool=$(realpath "${1:-$here/../build/default/perstam}")
rounds=${2:-7}
shift $(( $# > 2 ? 2 : $# ))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000 1000000)

for need in hyperfine python3 /usr/bin/time dd; do
  command -v "$need" > /dev/null || { echo "missing: $need" >&2; exit 2; }
done
[ -x "$tool" ] || { echo "no tool at $tool (build it first)" >&2; exit 2; }

work=${BENCH_DIR:-$(mktemp -d /var/tmp/perstam-bench.XXXXXX)}
mkdir -p "$work"
[ -n "${BENCH_DIR:-}" ] || trap 'rm -rf "$work"' EXIT
name=2008K880.6
file=$work/$name

commands=(
  "$tool $name"
  "dd if=$name of=$name bs=400 conv=notrunc,fsync status=none"
  "dd if=$name of=$name bs=1M conv=notrunc,fsync status=none"
)
labels=(tool dd400 dd1M)

echo "tool:    $tool"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')," \
     "$(free -g | awk '/Mem:/ {print $2}') GiB;" \
     "$(df -T "$work" | awk 'NR==2 {print $2}') on $(df "$work" | awk 'NR==2 {print $1}');" \
     "kernel $(uname -r)"
echo "rounds:  $rounds per command and size"
echo

results=$work/results.tsv
: > "$results"
for n in "${sizes[@]}"; do
  # Random bytes: the tool's work does not depend on what the dates hold.
  head -c $(( n * 400 )) /dev/urandom > "$file"
  cd "$work"
  # One untimed round puts the file in the page cache for all three alike.
  for c in "${commands[@]}"; do $c > /dev/null; done
  for (( r = 0; r < rounds; r++ )); do
    order=()
    for (( k = 0; k < 3; k++ )); do order+=($(( (r + k) % 3 ))); done
    for k in "${order[@]}"; do
      hyperfine -N --runs 1 --output=null --style none \
        --export-json "$work/run.json" "${commands[$k]}" > /dev/null
      python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["times"][0])' \
        "$work/run.json" | sed "s/^/$n\t${labels[$k]}\ttime\t/" >> "$results"
    done
  done
  for k in 0 1 2; do
    /usr/bin/time -f "%M" -o "$work/rss" ${commands[$k]} > /dev/null
    printf '%s\t%s\trss\t%s\n' "$n" "${labels[$k]}" "$(tail -1 "$work/rss")" >> "$results"
  done
  cd - > /dev/null
done
rm -f "$file"

python3 - "$results" <<'EOF'
import collections, statistics, sys
times = collections.defaultdict(list)
rss = {}
for line in open(sys.argv[1]):
    n, label, kind, value = line.split("\t")
    if kind == "time":
        times[(int(n), label)].append(float(value))
    else:
        rss[(int(n), label)] = int(value)
sizes = sorted({n for n, _ in times})
med = {k: statistics.median(v) for k, v in times.items()}
print("%10s %10s %10s %10s %9s %9s %9s %8s %8s %8s" % (
    "entries", "tool s", "dd400 s", "dd1M s", "/dd400", "/dd1M",
    "tool us/e", "tool KB", "dd400 KB", "dd1M KB"))
for n in sizes:
    t, a, b = med[(n, "tool")], med[(n, "dd400")], med[(n, "dd1M")]
    print("%10d %10.3f %10.3f %10.3f %9.2f %9.2f %9.3f %8d %8d %8d" % (
        n, t, a, b, t / a, t / b, t / n * 1e6,
        rss[(n, "tool")], rss[(n, "dd400")], rss[(n, "dd1M")]))
EOF
