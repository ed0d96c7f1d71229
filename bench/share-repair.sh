#!/usr/bin/env bash
# Times the repair of an office on a share that answers every request after
# a fixed delay, its undo and its verify, against the loop an administrator
# could write for the same files, given their list (it does no scan):
#
#   repair  kprnapraw --backup=kopie --yes biuro
#   verify  kprnapraw --verify=kopie/RUN/journal.jsonl
#   undo    kprnapraw --undo=kopie/RUN/journal.jsonl
#   plan    kprnapraw --backup=kopie --dry-run biuro      (the plan alone)
#   loop-1  for each listed file F, one after another:
#             mkdir -p kopie/DIR && cp -p F kopie/F && (cd DIR && perstam NAME)
#   loop-32 the same, 32 files in flight (xargs -P 32)
#
# all run in the share's top directory, output to /dev/null (nobody
# watches). With --before, the repair and both loops are timed again with
# another build's kprnapraw and perstam (labels ending in "-before").
#
# The share is latencyfs (beside this script, built here with cc and
# libfuse3), a FUSE passthrough that holds every request for the delay,
# caches nothing and counts the requests by kind; it is mounted over the
# share's directory once for all the rounds of a delay, and asked for its
# counts after each command, which it gives once the command's last file
# is released, and zeroes: the counts are that command's. One mount keeps
# every file's device number from the repair to its verify and its undo,
# which would refuse a file whose device changed (a new mount may get
# another). Office and backup directory are both on it. "local" among the
# delays runs the same commands on the share's directory itself, the local
# disk, with no passthrough.
#
# The office: CLIENTS client folders klientNN, FILES monthly ledger files
# rrrrK880.mm each (from January 2008 on) of 2 to 60 entries, dated in
# their month (a fixed seed), but for one file in each folder, of ENTRIES
# entries, that holds the next month's entries, as after a copy: the files
# to repair. Before each command the office and the backup directory are
# made as that command needs them (on the disk below the share, uncounted):
# the files mis-stamped and no backup for the repair and the loops, the
# repair's end for its verify and its undo. After each command every file
# of the office, and every copy it made, is compared byte for byte with a
# model of what it must be, computed here (the re-stamp rule in Python,
# not the tool's).
#
# Prints a line per run as it goes, then the medians (and ranges) of the
# seconds, and the requests a repaired file by kind, with the lower bound
# the requests allow with 32 in flight (requests x delay / 32).
#
# usage: bench/share-repair.sh [options]
#   --build DIR      the build timed (kprnapraw, perstam; default
#                    build/default beside this script)
#   --before DIR     another build whose repair and loops are timed beside
#   --clients N      client folders (default 60)
#   --files N        ledger files a folder (default 20)
#   --entries N      entries of each file to repair (default 100)
#   --delays LIST    comma-separated: milliseconds a request, or "local"
#                    (default local,1,5)
#   --rounds N       rounds (default 3); the order of the commands turns
#                    from one round to the next
# Try it in about a minute: bench/share-repair.sh --clients 6 --delays local,1 --rounds 1
#
# Environment: BENCH_DIR, where the office, the build of latencyfs and the
# mount point go (default: a new directory in /var/tmp, removed afterwards).
# Needs root or fusermount3, /dev/fuse, cc, pkg-config and libfuse3
# (Debian: fuse3 libfuse3-dev pkg-config), python3, xargs; installs nothing.
# Exits 3 when FUSE cannot be used here (what is missing is said), 1 when a
# command fails or leaves a file other than the model says.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$here/../build/default
before=
clients=60
files=20
entries=100
delays=local,1,5
rounds=3

usage() {
  sed -n '/^# usage:/,/^# Try it/s/^# \{0,1\}//p' "$0" >&2
  exit 2
}
positive() { [[ $2 =~ ^[1-9][0-9]*$ ]] || { echo "$1: not a positive number: $2" >&2; exit 2; }; }

while (($#)); do
  (($# >= 2)) || usage
  case $1 in
    --build) build=$2 ;;
    --before) before=$2 ;;
    --clients) positive "$1" "$2"; clients=$2 ;;
    --files) positive "$1" "$2"; files=$2 ;;
    --entries) positive "$1" "$2"; entries=$2 ;;
    --delays)
      [[ $2 =~ ^(local|[0-9]+)(,(local|[0-9]+))*$ ]] || { echo "--delays: not a list of milliseconds or local: $2" >&2; exit 2; }
      delays=$2 ;;
    --rounds) positive "$1" "$2"; rounds=$2 ;;
    *) usage ;;
  esac
  shift 2
done
build=$(realpath "$build")
for program in "$build/kprnapraw" "$build/perstam"; do
  [ -x "$program" ] || { echo "no $program (build it first)" >&2; exit 2; }
done
if [ -n "$before" ]; then
  before=$(realpath "$before")
  for program in "$before/kprnapraw" "$before/perstam"; do
    [ -x "$program" ] || { echo "no $program" >&2; exit 2; }
  done
fi
IFS=, read -r -a delay_list <<< "$delays"

. "$here/share-lib.sh"
share_check_fuse
for need in python3 xargs cp mkdir realpath; do
  command -v "$need" > /dev/null || { echo "missing: $need" >&2; exit 2; }
done

work=${BENCH_DIR:-$(mktemp -d /var/tmp/kprnapraw-share.XXXXXX)}
mkdir -p "$work"
work=$(realpath "$work")
src=$work/share-disk   # what the share serves: biuro/ and kopie/
mnt=$work/share
model=$work/model
lfs_pid=

share_start

# The office, its model and the state each command starts from. The model
# is kept apart from the share: the mis-stamped bytes of every file and,
# for each file to repair, what a repair must make of it.
cat > "$work/office.py" <<'EOF'
import os, random, shutil, struct, sys

ENTRY = 400
DATES = (10, 14, 18, 22, 26)


def restamped(data, month, year):
    """Every whole entry's non-empty dates moved to month and year."""
    out = bytearray(data)
    for start in range(0, len(data) - len(data) % ENTRY, ENTRY):
        for off in DATES:
            p = start + off
            if out[p:p + 4] != b"\0\0\0\0":
                out[p + 1] = month
                out[p + 2:p + 4] = struct.pack("<H", year)
    return bytes(out)


def build(src, model, clients, files, entries):
    rnd = random.Random(35)
    listed = []
    for c in range(1, clients + 1):
        folder = "biuro/klient%02d" % c
        os.makedirs(os.path.join(src, folder))
        os.makedirs(os.path.join(model, "before", folder))
        os.makedirs(os.path.join(model, "after", folder))
        wrong = rnd.randrange(files)
        for k in range(files):
            year, month = 2008 + k // 12, k % 12 + 1
            name = "%dK880.%d" % (year, month)
            n = entries if k == wrong else rnd.randint(2, 60)
            stamp = month % 12 + 1 if k == wrong else month
            data = bytearray(rnd.randbytes(n * ENTRY))
            for i in range(n):
                for j, off in enumerate(DATES):
                    p = i * ENTRY + off
                    # The last date of every third entry is empty.
                    empty = j == 4 and i % 3 == 0
                    data[p:p + 4] = (b"\0\0\0\0" if empty else struct.pack(
                        "<BBH", (i + j) % 28 + 1, stamp, year))
            data = bytes(data)
            rel = folder + "/" + name
            after = restamped(data, month, year) if k == wrong else data
            for top, content in ((src, data), (os.path.join(model, "before"),
                                               data),
                                 (os.path.join(model, "after"), after)):
                with open(os.path.join(top, rel), "wb") as f:
                    f.write(content)
            if k == wrong:
                listed.append(rel)
    with open(os.path.join(model, "list"), "w") as f:
        f.write("".join(p + "\n" for p in listed))
    os.makedirs(os.path.join(src, "kopie"))
    print("office: %d client folders x %d files = %d ledger files, %d to "
          "repair of %d entries each" % (clients, files, clients * files,
                                         len(listed), entries))


def tree(top):
    """Every file under top by its path from top, with its bytes."""
    found = {}
    for d, _, names in os.walk(top):
        for n in names:
            p = os.path.join(d, n)
            with open(p, "rb") as f:
                found[os.path.relpath(p, top)] = f.read()
    return found


def put(src, model, state):
    """The office as `state` (before, after) says, the backup emptied."""
    for rel, data in tree(os.path.join(model, "before")).items():
        want = tree_file(model, state, rel)
        p = os.path.join(src, rel)
        with open(p, "rb") as f:
            if f.read() == want:
                continue
        with open(p, "r+b") as f:
            f.write(want)
    kopie = os.path.join(src, "kopie")
    shutil.rmtree(kopie)
    os.mkdir(kopie)


def tree_file(model, state, rel):
    with open(os.path.join(model, state, rel), "rb") as f:
        return f.read()


def check(src, model, state, copies):
    """The office as `state` says, byte for byte, and the copies as
    `copies` says: none, those of a repair run (kopie/RUN/biuro/...) or of
    the loop (kopie/biuro/...). Returns the faults."""
    faults = []
    want = tree(os.path.join(model, state))
    got = tree(os.path.join(src, "biuro"))
    got = dict(("biuro/" + k, v) for k, v in got.items())
    for rel in sorted(set(want) | set(got)):
        if want.get(rel) != got.get(rel):
            faults.append("%s: %s" % (rel, "missing" if rel not in got else
                                      "not in the model" if rel not in want
                                      else "bytes differ"))
    with open(os.path.join(model, "list")) as f:
        listed = f.read().split()
    kopie = os.path.join(src, "kopie")
    if copies == "run":
        runs = [d for d in os.listdir(kopie)
                if os.path.isdir(os.path.join(kopie, d))]
        if len(runs) != 1:
            return faults + ["runs in the backup: %r" % runs]
        base = os.path.join(kopie, runs[0])
    elif copies == "loop":
        base = kopie
    if copies != "none":
        for rel in listed:
            p = os.path.join(base, rel)
            try:
                with open(p, "rb") as f:
                    ok = f.read() == tree_file(model, "before", rel)
            except OSError as e:
                faults.append("copy of %s: %s" % (rel, e.strerror))
                continue
            if not ok:
                faults.append("copy of %s: bytes differ" % rel)
    return faults


what = sys.argv[1]
if what == "build":
    build(sys.argv[2], sys.argv[3], *map(int, sys.argv[4:7]))
elif what == "put":
    put(sys.argv[2], sys.argv[3], sys.argv[4])
elif what == "check":
    faults = check(*sys.argv[2:6])
    for f in faults[:10]:
        print("  " + f, file=sys.stderr)
    sys.exit(1 if faults else 0)
EOF

rm -rf "$src" "$model"
python3 "$work/office.py" build "$src" "$model" "$clients" "$files" "$entries"
listed=$(wc -l < "$model/list")
mkdir -p "$mnt"

mount_share() {
  rm -f "$work/counts" "$work/ready" "$work/ask" "$work/answer"
  mkfifo "$work/ready" "$work/ask" "$work/answer"
  "$work/latencyfs" --delay "$1" --counts "$work/counts-left" \
    --ask "$work/ask" --answer "$work/answer" "$src" "$mnt" \
    > "$work/ready" 2> "$work/latencyfs.err" &
  lfs_pid=$!
  local line=
  read -r line < "$work/ready" || true
  if [ "$line" != mounted ]; then
    kill -TERM "$lfs_pid" 2> /dev/null || true
    local rc=0
    wait "$lfs_pid" || rc=$?
    lfs_pid=
    echo "share-repair.sh: the mount was refused (latencyfs ended with $rc):" >&2
    cat "$work/latencyfs.err" >&2
    exit 3
  fi
}

# The counts since the last time asked (or the mount) into $work/counts:
# latencyfs answers once every file opened through the share is released,
# and ends its answer by closing it.
take_counts() {
  # Ended (it should not), it would never answer: say so, not wait.
  if ! kill -0 "$lfs_pid" 2> /dev/null; then
    echo "share-repair.sh: latencyfs ended with the share mounted:" >&2
    cat "$work/latencyfs.err" >&2
    exit 1
  fi
  : > "$work/ask"
  cat "$work/answer" > "$work/counts"
}

# The loop of one file: a copy beside the office, then perstam in the
# file's directory. Arguments: PERSTAM FILE (from the top).
cat > "$work/one.sh" <<'EOF'
#!/bin/sh
mkdir -p "kopie/${2%/*}" && cp -p "$2" "kopie/$2" &&
  cd "${2%/*}" && exec "$1" "${2##*/}" > /dev/null
EOF
chmod +x "$work/one.sh"

# Runs command LABEL in the current directory (the share's top).
run_command() {
  local exe=$build
  case $1 in *-before) exe=$before ;; esac
  local journal
  case $1 in
    repair|repair-before) "$exe/kprnapraw" --backup=kopie --yes biuro ;;
    plan) "$exe/kprnapraw" --backup=kopie --dry-run biuro ;;
    verify|undo)
      # The run's name from the disk below: no request counted for it.
      journal=kopie/$(cd "$src/kopie" && echo */)journal.jsonl
      "$exe/kprnapraw" "--$1=$journal" ;;
    loop-1|loop-1-before)
      while IFS= read -r f; do "$work/one.sh" "$exe/perstam" "$f" || return; done < "$model/list" ;;
    loop-32|loop-32-before)
      tr '\n' '\0' < "$model/list" | xargs -0 -P 32 -n 1 "$work/one.sh" "$exe/perstam" ;;
  esac
}

# What each command starts from, and what it must leave: the office's
# state and the copies.
start_state() { case $1 in verify|undo) echo after ;; *) echo before ;; esac; }
end_state() { case $1 in undo|plan) echo before ;; *) echo after ;; esac; }
copies_left() {
  case $1 in
    repair*|verify|undo) echo run ;;
    loop*) echo loop ;;
    *) echo none ;;
  esac
}

# The chain repair -> verify -> undo runs in that order, the verify and the
# undo on the run the repair just made; the loops and the plan stand alone.
groups=("repair verify undo" "loop-1" "loop-32" "plan")
if [ -n "$before" ]; then
  groups+=("repair-before" "loop-1-before" "loop-32-before")
fi

echo "build:   $build${before:+; before: $before}"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')," \
     "$(free -g | awk '/Mem:/ {print $2}') GiB; share's disk" \
     "$(df -T "$work" | awk 'NR==2 {print $2}'); kernel $(uname -r);" \
     "load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "delays:  ${delay_list[*]}; rounds: $rounds"
echo

results=$work/results.tsv
: > "$results"
for delay in "${delay_list[@]}"; do
  top=$src
  if [ "$delay" != local ]; then
    mount_share "$delay"
    top=$mnt
  fi
  for ((r = 0; r < rounds; r++)); do
    for ((k = 0; k < ${#groups[@]}; k++)); do
      group=${groups[(r + k) % ${#groups[@]}]}
      for label in $group; do
        python3 "$work/office.py" put "$src" "$model" "$(start_state "$label")"
        if [ "$label" = verify ] || [ "$label" = undo ]; then
          # The repair's end: the office repaired and the run as it made it.
          [ -d "$work/run-kept" ] || { echo "no repair ran before $label" >&2; exit 1; }
          rm -rf "$src/kopie"
          cp -a "$work/run-kept" "$src/kopie"
        fi
        sync
        # Nothing done to the office since the last command went through
        # the share: zero the counts. The backup directory was replaced
        # below the share; the kernel still holds the names it had looked
        # up, and the first command to meet one would pay a look-up more
        # than on a new mount: meet them here, uncounted.
        if [ "$delay" != local ]; then
          stat "$mnt/biuro" "$mnt/kopie" "$mnt"/kopie/*/ > /dev/null 2>&1 || true
          take_counts
        fi
        printf '%5s  round %d  %-15s ' "$delay" $((r + 1)) "$label"
        rc=0
        start=$EPOCHREALTIME
        (cd "$top" && run_command "$label") > /dev/null 2> "$work/command.err" || rc=$?
        end=$EPOCHREALTIME
        seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
        # The plan alone ends with 1: it was not carried out.
        allowed=0
        [ "$label" != plan ] || allowed=1
        if ((rc > allowed)); then
          echo "FAILED (exit $rc):"
          head -5 "$work/command.err"
          exit 1
        fi
        [ "$delay" = local ] || take_counts
        if ! python3 "$work/office.py" check "$src" "$model" \
             "$(end_state "$label")" "$(copies_left "$label")"; then
          echo "WRONG: the files are not as the model says after $label"
          exit 1
        fi
        if [ "$label" = repair ]; then
          rm -rf "$work/run-kept"
          cp -a "$src/kopie" "$work/run-kept"
        fi
        counts=
        requests=0
        if [ "$delay" != local ]; then
          requests=$(awk '$1 != "forget" { n += $2 } END { print n }' "$work/counts")
          counts=$(tr ' \n' '=,' < "$work/counts")
        fi
        awk -v f="$listed" -v s="$seconds" -v c="$requests" \
          'BEGIN { printf "%9.3f s  %8.1f requests a repaired file  byte-checked\n", s, c / f }'
        printf '%s\t%s\t%s\t%s\n' "$delay" "$label" "$seconds" "$counts" >> "$results"
      done
    done
  done
  [ "$delay" = local ] || unmount
done
echo

python3 - "$results" "$listed" <<'EOF'
import collections, statistics, sys
results, files = sys.argv[1], int(sys.argv[2])
order = ["repair", "loop-1", "loop-32", "undo", "verify", "plan",
         "repair-before", "loop-1-before", "loop-32-before"]
times = collections.defaultdict(list)
counts = {}
delays = []
for line in open(results):
    delay, label, seconds, ops = line.rstrip("\n").split("\t")
    if delay not in delays:
        delays.append(delay)
    times[(delay, label)].append(float(seconds))
    if ops:
        counts.setdefault((delay, label), dict(
            (k, int(v)) for k, v in
            (kv.split("=") for kv in ops.strip(",").split(","))))
labels = [l for l in order if any((d, l) in times for d in delays)]

def span(ts):
    ts = sorted(ts)
    if len(ts) == 1:
        return "%.2f s" % ts[0]
    return "%.2f s (%.2f-%.2f)" % (statistics.median(ts), ts[0], ts[-1])

print("Seconds, the median of the rounds (and their range):")
print()
print("| per request | " + " | ".join("`%s`" % l for l in labels) +
      " | repair / loop-32 |")
print("|---|" + "---|" * (len(labels) + 1))
for d in delays:
    cells = [span(times[(d, l)]) if (d, l) in times else "-" for l in labels]
    ratio = statistics.median(times[(d, "repair")]) / \
        statistics.median(times[(d, "loop-32")])
    name = "local disk" if d == "local" else d + " ms"
    print("| %s | %s | %.1f |" % (name, " | ".join(cells), ratio))
print()
kinds = ["lookup", "getattr", "open", "create", "read", "write", "flush",
         "fsync", "fsyncdir", "release", "flock", "mkdir", "link", "unlink",
         "rename", "setattr", "opendir", "readdir", "releasedir"]
shared = [d for d in delays if d != "local"]
if shared:
    d = shared[0]
    print("Requests a repaired file (all of a command's requests over the %d "
          "files to repair; forgets left out), at %s ms, first round:"
          % (files, d))
    print()
    print("| command | all | " + " | ".join(kinds) + " | other |")
    print("|---|---|" + "---|" * (len(kinds) + 1))
    for l in labels:
        c = counts.get((d, l))
        if not c:
            continue
        total = sum(v for k, v in c.items() if k != "forget")
        other = total - sum(c.get(k, 0) for k in kinds)
        print("| %s | %.1f | %s | %.1f |" % (
            l, total / files,
            " | ".join("%.1f" % (c.get(k, 0) / files) for k in kinds),
            other / files))
    print()
    print("Lower bound with the same requests and 32 in flight (requests x "
          "delay / 32), seconds:")
    print()
    print("| per request | " + " | ".join("`%s`" % l for l in labels) + " |")
    print("|---|" + "---|" * len(labels))
    for d in shared:
        cells = []
        for l in labels:
            c = counts.get((d, l))
            total = sum(v for k, v in c.items() if k != "forget") if c else 0
            cells.append("%.2f" % (total * int(d) / 1000 / 32) if c else "-")
        print("| %s ms | %s |" % (d, " | ".join(cells)))
EOF
