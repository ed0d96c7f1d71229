#!/usr/bin/env bash
# Times `kprnapraw` repairing the copied months of a synthetic office
# against the shell loop a person would write for the same files, given
# their list (it does no scan):
#
#   kprnapraw --backup=DIR --yes biuro > /dev/null
#   for each listed file: mkdir -p DIR/...; cp FILE DIR/FILE;
#                         (cd FILE's directory && perstam NAME) > /dev/null
#   the same loop with each copy flushed (sync FILE), as kprnapraw
#   flushes its copies: not a goal, it shows what the flushes cost
#   kprnapraw --backup=DIR --dry-run biuro > /dev/null
#   (the plan alone: the walk and the reading of every file)
#
# The office: CLIENTS client directories, ten years of twelve monthly
# files (rrrrK880.mm) each, of 50 to MAX entries (fixed seed), dated in
# their month; FIX of the files (fixed seed) hold the next month's entries,
# as after a copy, and are what both repair. Before every timed run the
# FIX files are put back as they were and the backups removed, so each run
# repairs the same 20 files; the office is in the page cache for all. The
# commands run in turn, round after round, with the order rotating, so
# that a busy moment of the machine falls on all alike.
#
# Prints the medians, the ratio to the loop, the peak memory (GNU time's
# maximum resident set of kprnapraw and the perstam runs it waits for) of
# a repair of the office and of one ten times its size (same FIX), and
# the system calls of one repair (strace -c -f) when strace is there.
#
# usage: bench/repair.sh [BUILD] [ROUNDS] [CLIENTS] [FIX] [MAX]
#   defaults: build/default beside this script (kprnapraw and perstam in
#   it), 7 rounds, 10 clients (1,200 files), 20 files to repair, 300
#   entries at most
# Environment: BENCH_DIR, where the offices go (default: a new directory
# in /var/tmp, removed afterwards). Needs python3, GNU time
# (/usr/bin/time) and room for the large office (about 80 KB a file at the
# defaults, 12,000 files).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-$here/../build/default}")
rounds=${2:-7}
clients=${3:-10}
fix=${4:-20}
max=${5:-300}
repair=$build/kprnapraw
perstam=$build/perstam

for need in python3 /usr/bin/time cp mkdir sync; do
  command -v "$need" > /dev/null || { echo "missing: $need" >&2; exit 2; }
done
for program in "$repair" "$perstam"; do
  [ -x "$program" ] || { echo "no $program (build it first)" >&2; exit 2; }
done

work=${BENCH_DIR:-$(mktemp -d /var/tmp/kprnapraw-bench.XXXXXX)}
mkdir -p "$work"
[ -n "${BENCH_DIR:-}" ] || trap 'rm -rf "$work"' EXIT

# make_office DIR CLIENTS: the office in DIR/biuro, the list of the files
# to repair in DIR/list (paths from DIR), their mis-stamped bytes in
# DIR/pristine.
make_office() {
  rm -rf "$1"
  mkdir -p "$1"
  python3 - "$1" "$2" "$fix" "$max" <<'EOF'
import os, random, struct, sys
top, clients, fix, most = sys.argv[1], *map(int, sys.argv[2:])
rnd = random.Random(20)
blocks = {}
def block(month, year):
    # One block of random entries per period, dated in it; each file
    # takes a slice.
    if (month, year) not in blocks:
        data = bytearray(rnd.randbytes(most * 400))
        for i in range(most):
            for k, off in enumerate((10, 14, 18, 22)):
                p = i * 400 + off
                data[p:p + 4] = struct.pack("<BBH", (i + k) % 28 + 1, month,
                                            year)
            data[i * 400 + 26:i * 400 + 30] = b"\0\0\0\0"
        blocks[(month, year)] = bytes(data)
    return blocks[(month, year)]
files = [(c, y, m) for c in range(clients) for y in range(2008, 2018)
         for m in range(1, 13)]
chosen = set(rnd.sample(range(len(files)), fix))
listed = []
entries = 0
for i, (c, y, m) in enumerate(files):
    n = rnd.randint(50, most)
    month = m % 12 + 1 if i in chosen else m
    rel = os.path.join("biuro", "klient%03d" % c, str(y), "%dK880.%d" % (y, m))
    os.makedirs(os.path.join(top, os.path.dirname(rel)), exist_ok=True)
    data = block(month, y)[:n * 400]
    with open(os.path.join(top, rel), "wb") as f:
        f.write(data)
    entries += n
    if i in chosen:
        listed.append(rel)
        keep = os.path.join(top, "pristine", rel)
        os.makedirs(os.path.dirname(keep), exist_ok=True)
        with open(keep, "wb") as f:
            f.write(data)
with open(os.path.join(top, "list"), "w") as f:
    f.write("".join(p + "\n" for p in listed))
print("office:  %d clients x 10 years x 12 months = %d files, %d entries, "
      "%.0f MB; %d to repair" % (clients, len(files), entries,
                                 entries * 400 / 1e6, len(listed)))
EOF
}

# The loop, given the list: a copy, then perstam in the file's directory.
cat > "$work/loop.sh" <<'EOF'
#!/usr/bin/env bash
# loop.sh PERSTAM BACKUP LIST [sync]
perstam=$1 backup=$2 list=$3 flush=${4:-}
while IFS= read -r f; do
  mkdir -p "$backup/${f%/*}" && cp "$f" "$backup/$f" || exit 2
  [ -z "$flush" ] || sync "$backup/$f" || exit 2
  (cd "${f%/*}" && "$perstam" "${f##*/}") > /dev/null || exit 2
done < "$list"
EOF
chmod +x "$work/loop.sh"

small=$work/small
start=$(date +%s)
make_office "$small" "$clients"
echo "built in $(( $(date +%s) - start )) s"
echo "build:   $build"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')," \
     "$(free -g | awk '/Mem:/ {print $2}') GiB;" \
     "$(df -T "$work" | awk 'NR==2 {print $2}') on $(df "$work" | awk 'NR==2 {print $1}');" \
     "kernel $(uname -r); load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "rounds:  $rounds per command"
echo

# Puts the files to repair back as they were and removes the backups.
reset() {
  (cd "$1/pristine" && find biuro -type f -exec cp {} "../{}" \;)
  rm -rf "$1/kopie"
}

# The files are right after each command: nothing is left to change.
verify() {
  local code=0
  "$build/kprdaty" --scan --changes-only "$1/biuro" > /dev/null || code=$?
  [ "$code" = 0 ] || { echo "not repaired after: $2 (kprdaty $code)" >&2; exit 2; }
}

cd "$small"
commands=(
  "$repair --backup=kopie --yes biuro"
  "$work/loop.sh $perstam kopie list"
  "$work/loop.sh $perstam kopie list sync"
  "$repair --backup=kopie --dry-run biuro"
)
labels=(kprnapraw loop loop+sync plan)
results=$work/results.tsv
: > "$results"
# One untimed round of each puts the office in the page cache for all.
for c in "${commands[@]:0:3}"; do reset "$small"; $c > /dev/null; verify "$small" "$c"; done
n=${#commands[@]}
for (( r = 0; r < rounds; r++ )); do
  for (( k = 0; k < n; k++ )); do
    i=$(( (r + k) % n ))
    reset "$small"
    sync
    python3 - "${labels[$i]}" ${commands[$i]} >> "$results" <<'EOF'
import subprocess, sys, time
t = time.perf_counter()
code = subprocess.run(sys.argv[2:], stdout=subprocess.DEVNULL).returncode
t = time.perf_counter() - t
# The plan alone ends with 1: it was not carried out.
if code and not (sys.argv[1] == "plan" and code == 1):
    sys.exit("%s ended with %d" % (sys.argv[1], code))
print("%s\ttime\t%.6f" % (sys.argv[1], t))
EOF
    [ "${labels[$i]}" = plan ] || verify "$small" "${commands[$i]}"
  done
done

# Peak memory of a repair of this office and of one ten times its size.
reset "$small"
/usr/bin/time -f "%M" -o "$work/rss" ${commands[0]} > /dev/null
printf 'files %d\trss\t%s\n' "$(( clients * 120 ))" "$(tail -1 "$work/rss")" >> "$results"
large=$work/large
make_office "$large" $(( clients * 10 ))
cd "$large"
"$repair" --backup=kopie --dry-run biuro > /dev/null || true  # page cache
reset "$large"
/usr/bin/time -f "%M %e" -o "$work/rss" "$repair" --backup=kopie --yes biuro > /dev/null
read -r kb seconds < <(tail -1 "$work/rss")
printf 'files %d\trss\t%s\n' "$(( clients * 1200 ))" "$kb" >> "$results"
printf 'files %d\telapsed\t%s\n' "$(( clients * 1200 ))" "$seconds" >> "$results"
verify "$large" "kprnapraw on the large office"

# Where a repair's time goes: its system calls, children included.
if command -v strace > /dev/null; then
  cd "$small"
  reset "$small"
  strace -c -f -o "$work/strace" ${commands[0]} > /dev/null
  echo "system calls of one repair of the small office (strace -c -f; slower under strace):"
  awk 'NR <= 2 || /fsync|fdatasync|execve|clone|wait4|read$|pread64|openat|getdents64|total/' "$work/strace"
  echo
fi
cd "$here"

python3 - "$results" <<'EOF'
import collections, statistics, sys
times = collections.defaultdict(list)
other = {}
for line in open(sys.argv[1]):
    label, kind, value = line.rstrip("\n").split("\t")
    if kind == "time":
        times[label].append(float(value))
    else:
        other[(label, kind)] = value
loop = statistics.median(times["loop"])
print("%-12s %9s %9s %9s %9s" % ("", "median s", "min s", "max s", "/loop"))
for label in ("kprnapraw", "loop", "loop+sync", "plan"):
    t = statistics.median(times[label])
    print("%-12s %9.3f %9.3f %9.3f %9.2f" % (label, t, min(times[label]),
                                            max(times[label]), t / loop))
print()
for (label, kind), value in sorted(other.items()):
    unit = "KB peak resident set" if kind == "rss" else "s elapsed"
    print("kprnapraw, %s: %s %s" % (label, value, unit))
EOF
