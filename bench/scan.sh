#!/usr/bin/env bash
# Times `kprdaty --scan` over a synthetic office against the floor of
# reading every ledger file of it once:
#
#   kprdaty --scan TREE > /dev/null
#   kprdaty --scan --json TREE > /dev/null
#   find TREE -name '*K880.*' -type f -exec cat {} + > /dev/null   (the floor)
#
# The office: CLIENTS client directories, each with YEARS years of twelve
# monthly files (rrrrK880.mm) of 50 to MAX entries (fixed seed), plus a few
# files of other names; one month in twenty holds the next month's entries,
# as after a copy. The commands run in turn, round after round, with the
# order rotating, so that a busy moment of the machine falls on all alike;
# the tree is in the page cache for all of them. Prints the medians, the
# ratio to the floor, and the peak memory (GNU time's maximum resident set)
# of a scan of one client and of the whole office.
#
# usage: bench/scan.sh [KPRDATY] [ROUNDS] [CLIENTS] [YEARS] [MAX]
#   defaults: build/default/kprdaty beside this script, 7 rounds,
#   30 clients, 10 years, 1000 entries at most
# Environment: BENCH_DIR, where the office goes (default: a new directory in
# /var/tmp, removed afterwards). Needs hyperfine, GNU time (/usr/bin/time),
# python3 and room for the office (about 200 KB a file at the defaults).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
tool=$(realpath "${1:-$here/../build/default/kprdaty}")
rounds=${2:-7}
clients=${3:-30}
years=${4:-10}
max=${5:-1000}

for need in hyperfine python3 /usr/bin/time find; do
  command -v "$need" > /dev/null || { echo "missing: $need" >&2; exit 2; }
done
[ -x "$tool" ] || { echo "no kprdaty at $tool (build it first)" >&2; exit 2; }

work=${BENCH_DIR:-$(mktemp -d /var/tmp/kprdaty-bench.XXXXXX)}
mkdir -p "$work"
[ -n "${BENCH_DIR:-}" ] || trap 'rm -rf "$work"' EXIT
tree=$work/biuro
rm -rf "$tree"

start=$(date +%s)
python3 "$here/office.py" "$tree" "$clients" "$years" "$max"
echo "built in $(( $(date +%s) - start )) s"

cd "$work"
commands=(
  "$tool --scan biuro"
  "$tool --scan --json biuro"
  "find biuro -name *K880.* -type f -exec cat {} +"
)
labels=(scan json floor)

echo "tool:    $tool"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')," \
     "$(free -g | awk '/Mem:/ {print $2}') GiB;" \
     "$(df -T "$work" | awk 'NR==2 {print $2}') on $(df "$work" | awk 'NR==2 {print $1}');" \
     "kernel $(uname -r); load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "rounds:  $rounds per command"
echo

results=$work/results.tsv
: > "$results"
# One untimed round puts the office in the page cache for all alike.
for c in "${commands[@]}"; do $c > /dev/null || true; done
for (( r = 0; r < rounds; r++ )); do
  for (( k = 0; k < 3; k++ )); do
    i=$(( (r + k) % 3 ))
    # kprdaty ends with 1 when something would change: that is no failure.
    hyperfine -N -i --runs 1 --output=null --style none \
      --export-json "$work/run.json" "${commands[$i]}" > /dev/null 2>&1
    python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["times"][0])' \
      "$work/run.json" | sed "s/^/${labels[$i]}\ttime\t/" >> "$results"
  done
done
for k in 0 1 2; do
  /usr/bin/time -f "%M" -o "$work/rss" ${commands[$k]} > /dev/null || true
  printf '%s\trss\t%s\n' "${labels[$k]}" "$(tail -1 "$work/rss")" >> "$results"
done
/usr/bin/time -f "%M" -o "$work/rss" "$tool" --scan biuro/klient00 > /dev/null || true
printf 'one client\trss\t%s\n' "$(tail -1 "$work/rss")" >> "$results"
echo "exit code of the scan: $("$tool" --scan biuro > /dev/null; echo $?) (1: something would change)"
cd - > /dev/null

python3 - "$results" <<'EOF'
import collections, statistics, sys
times = collections.defaultdict(list)
rss = {}
for line in open(sys.argv[1]):
    label, kind, value = line.rstrip("\n").split("\t")
    if kind == "time":
        times[label].append(float(value))
    else:
        rss[label] = int(value)
floor = statistics.median(times["floor"])
print("%-12s %9s %9s %9s %8s" % ("", "median s", "min s", "/floor", "peak KB"))
for label in ("scan", "json", "floor"):
    t = statistics.median(times[label])
    print("%-12s %9.3f %9.3f %9.2f %8d" % (label, t, min(times[label]),
                                          t / floor, rss[label]))
print("%-12s %9s %9s %9s %8d" % ("one client", "", "", "", rss["one client"]))
EOF
