#!/usr/bin/env bash
# Times `kprdaty --scan` over an office on a share that answers every call
# after a fixed delay, against reading every ledger file of it once, one
# file at a time and 8 and 32 at a time:
#
#   kprdaty --scan SHARE > /dev/null
#   find SHARE -type f -exec cat {} + > /dev/null          (one at a time)
#   find SHARE -type f -print0 | xargs -0 -P 8 -n N cat    (8 in flight)
#   find SHARE -type f -print0 | xargs -0 -P 32 -n N cat   (32 in flight)
#
# The share is latencyfs (beside this script, built here into the work
# directory with cc and libfuse3), a FUSE passthrough that holds every call
# for the delay and caches nothing in the kernel, mounted over the office
# anew for each command. From its counts of the calls each command made it
# prints the calls per ledger file, by kind and in all (forgets, which no
# one waits for, are left out of the total).
#
# The office: CLIENTS clients x YEARS years x 12 monthly ledger files
# rrrrK880.mm of 2 to ENTRIES entries (400 bytes each), made by office.py
# with a fixed seed; one month in twenty holds the next month's entries, so
# the scan ends with 1.
#
# usage: bench/share.sh [options]
#   --build DIR      the build whose kprdaty is timed (default: build/default
#                    beside this script)
#   --kprdaty FILE   the program itself, instead of --build
#   --clients N      default 50 (6,000 files with 10 years)
#   --years N        default 10
#   --entries N      at most N entries a file (default 8: one read a file)
#   --delays LIST    milliseconds a call, comma-separated (default 0,1,5)
#   --rounds N       runs of each command at each delay (default 1); the
#                    order of the commands rotates from round to round
# Try it in well under a minute: bench/share.sh --clients 5 --delays 0,1
#
# Environment: BENCH_DIR, where the office, the build of latencyfs and the
# mount point go (default: a new directory in /var/tmp, removed afterwards).
# Needs root or fusermount3, /dev/fuse, cc, pkg-config and libfuse3
# (Debian: fuse3 libfuse3-dev pkg-config), python3; it installs nothing.
# Exits 3 when FUSE cannot be used here (what is missing is said).
# The mount is undone however the script ends (Ctrl-C included); a command
# under way when Ctrl-C comes is ended by it too.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$here/../build/default
kprdaty=
clients=50
years=10
entries=8
delays=0,1,5
rounds=1

usage() {
  sed -n '/^# usage:/,/^# Try it/s/^# \{0,1\}//p' "$0" >&2
  exit 2
}
positive() { [[ $2 =~ ^[1-9][0-9]*$ ]] || { echo "$1: not a positive number: $2" >&2; exit 2; }; }

while (($#)); do
  (($# >= 2)) || usage
  case $1 in
    --build) build=$2 ;;
    --kprdaty) kprdaty=$2 ;;
    --clients) positive "$1" "$2"; clients=$2 ;;
    --years) positive "$1" "$2"; years=$2 ;;
    --entries) positive "$1" "$2"; entries=$2 ;;
    --delays)
      [[ $2 =~ ^[0-9]+(,[0-9]+)*$ ]] || { echo "--delays: not a list of milliseconds: $2" >&2; exit 2; }
      delays=$2 ;;
    --rounds) positive "$1" "$2"; rounds=$2 ;;
    *) usage ;;
  esac
  shift 2
done
kprdaty=$(realpath "${kprdaty:-$build/kprdaty}")
[ -x "$kprdaty" ] || { echo "no kprdaty at $kprdaty (build it first)" >&2; exit 2; }
IFS=, read -r -a delay_list <<< "$delays"

. "$here/share-lib.sh"
share_check_fuse
for need in python3 find xargs cat realpath; do
  command -v "$need" > /dev/null || { echo "missing: $need" >&2; exit 2; }
done

work=${BENCH_DIR:-$(mktemp -d /var/tmp/kprdaty-share.XXXXXX)}
mkdir -p "$work"
work=$(realpath "$work")
office=$work/biuro
mnt=$work/share
lfs_pid=

share_start

rm -rf "$office"
fewest=$((entries < 2 ? 1 : 2))
python3 "$here/office.py" "$office" "$clients" "$years" "$entries" \
  --fewest "$fewest" --no-extras
files=$(find "$office" -type f | wc -l)
dirs=$(find "$office" -mindepth 1 -type d | wc -l)
mkdir -p "$mnt"

# Mounts the office at the mount point with DELAY ms a call, and returns
# once it is mounted (latencyfs says so on the FIFO, or ends it unsaid).
mount_share() {
  rm -f "$work/counts" "$work/ready"
  mkfifo "$work/ready"
  "$work/latencyfs" --delay "$1" --counts "$work/counts" "$office" "$mnt" \
    > "$work/ready" 2> "$work/latencyfs.err" &
  lfs_pid=$!
  local line=
  read -r line < "$work/ready" || true
  if [ "$line" != mounted ]; then
    # Mounted or not, it is not to be waited for in vain.
    kill -TERM "$lfs_pid" 2> /dev/null || true
    local rc=0
    wait "$lfs_pid" || rc=$?
    lfs_pid=
    echo "share.sh: the mount was refused (latencyfs ended with $rc):" >&2
    cat "$work/latencyfs.err" >&2
    exit 3
  fi
}

# With -n N each cat reads N files in turn, so that the P processes stay
# busy to the end and few are started: about 8 batches per process, at most
# 16 files each.
per_cat() { local n=$((files / ($1 * 8))); echo $((n < 1 ? 1 : n > 16 ? 16 : n)); }
n8=$(per_cat 8)
n32=$(per_cat 32)
labels=(scan one-by-one xargs-8 xargs-32)
run_command() {
  case $1 in
    scan) "$kprdaty" --scan "$mnt" ;;
    one-by-one) find "$mnt" -type f -exec cat {} + ;;
    xargs-8) find "$mnt" -type f -print0 | xargs -0 -P 8 -n "$n8" cat ;;
    xargs-32) find "$mnt" -type f -print0 | xargs -0 -P 32 -n "$n32" cat ;;
  esac
}

echo "kprdaty: $kprdaty"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')," \
     "$(free -g | awk '/Mem:/ {print $2}') GiB; office on" \
     "$(df -T "$work" | awk 'NR==2 {print $2}'); kernel $(uname -r);" \
     "load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "ledger files: $files in $dirs directories; delays: ${delay_list[*]} ms;" \
     "rounds: $rounds"
echo "commands:  scan        $kprdaty --scan SHARE > /dev/null"
echo "           one-by-one  find SHARE -type f -exec cat {} + > /dev/null"
echo "           xargs-8     find SHARE -type f -print0 | xargs -0 -P 8 -n $n8 cat > /dev/null"
echo "           xargs-32    find SHARE -type f -print0 | xargs -0 -P 32 -n $n32 cat > /dev/null"
echo

results=$work/results.tsv
: > "$results"
for delay in "${delay_list[@]}"; do
  for ((r = 0; r < rounds; r++)); do
    for ((k = 0; k < ${#labels[@]}; k++)); do
      label=${labels[(r + k) % ${#labels[@]}]}
      mount_share "$delay"
      printf '%3s ms  round %d  %-10s  ' "$delay" $((r + 1)) "$label"
      start=$EPOCHREALTIME
      rc=0
      run_command "$label" > /dev/null 2> "$work/command.err" || rc=$?
      end=$EPOCHREALTIME
      unmount
      seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
      # The scan ends with 1 when a file would change: no failure.
      allowed=0
      [ "$label" != scan ] || allowed=1
      if ((rc > allowed)); then
        echo "FAILED (exit $rc):"
        head -5 "$work/command.err"
        exit 1
      fi
      calls=$(awk '$1 != "forget" { n += $2 } END { print n }' "$work/counts")
      awk -v f="$files" -v s="$seconds" -v c="$calls" \
        'BEGIN { printf "%9.3f s  %6.2f calls a file\n", s, c / f }'
      printf '%s\t%s\t%s\t%s\t%s\n' "$delay" "$label" "$seconds" "$rc" \
        "$(tr ' \n' '=,' < "$work/counts")" >> "$results"
    done
  done
done
echo

python3 - "$results" "$files" <<'EOF'
import collections, statistics, sys
results, files = sys.argv[1], int(sys.argv[2])
labels = ["scan", "one-by-one", "xargs-8", "xargs-32"]
times = collections.defaultdict(list)
counts = {}
delays = []
for line in open(results):
    delay, label, seconds, rc, ops = line.rstrip("\n").split("\t")
    delay = int(delay)
    if delay not in delays:
        delays.append(delay)
    times[(delay, label)].append(float(seconds))
    counts.setdefault((delay, label), []).append(
        dict((k, int(v)) for k, v in
             (kv.split("=") for kv in ops.strip(",").split(","))))

def span(ts):
    ts = sorted(ts)
    if len(ts) == 1:
        return "%.2f s" % ts[0]
    return "%.2f s (%.2f-%.2f)" % (statistics.median(ts), ts[0], ts[-1])

print("Seconds (the median and the range of the rounds when more than one):")
print()
print("| delay a call | `kprdaty --scan` | `find -exec cat {} +` | "
      "`xargs -P 8 cat` | `xargs -P 32 cat` | scan / `-P 32` |")
print("|---|---|---|---|---|---|")
for d in delays:
    cells = [span(times[(d, l)]) for l in labels]
    ratio = statistics.median(times[(d, "scan")]) / \
        statistics.median(times[(d, "xargs-32")])
    print("| %d ms | %s | %.1f |" % (d, " | ".join(cells), ratio))
print()
# The calls hardly depend on the delay: those of the first delay's first
# round are shown, and those of every run went into the results.
d = delays[0]
kinds = ["lookup", "getattr", "open", "read", "flock", "flush", "release",
         "opendir", "readdir", "releasedir"]
print("Calls a ledger file (%d files; the directories' calls spread over "
      "them; forgets left out), at %d ms:" % (files, d))
print()
print("| command | all | " + " | ".join(kinds) + " | other |")
print("|---|---|" + "---|" * (len(kinds) + 1))
for l in labels:
    c = counts[(d, l)][0]
    total = sum(v for k, v in c.items() if k != "forget")
    other = total - sum(c.get(k, 0) for k in kinds)
    print("| %s | %.2f | %s | %.2f |" % (
        l, total / files,
        " | ".join("%.2f" % (c.get(k, 0) / files) for k in kinds),
        other / files))
EOF
