#!/usr/bin/env bash
# Two figures of kprdaty's that the scan's benchmark does not give:
#
# 1. The one-file view of a large ledger against the scan of the same
#    file: `kprdaty FILE`, `kprdaty --json FILE` and `kprdaty --scan DIR`
#    (DIR holding only FILE), each to /dev/null, with their peak memory.
# 2. The scan of an office of many small files with standard error on a
#    terminal (a pseudo-terminal; the progress counter is drawn) against
#    standard error to a file (no counter), and the bytes the counter cost.
#
# usage: bench/preview.sh [KPRDATY] [ENTRIES] [FILES] [ROUNDS]
#   defaults: build/default/kprdaty beside this script, 1000000 entries,
#   20000 files, 5 rounds
# Environment: BENCH_DIR (default: a new directory in /var/tmp, removed
# afterwards). Needs python3 and GNU time (/usr/bin/time); the ledger takes
# 400 bytes an entry.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
tool=$(realpath "${1:-$here/../build/default/kprdaty}")
entries=${2:-1000000}
files=${3:-20000}
rounds=${4:-5}
for need in python3 /usr/bin/time; do
  command -v "$need" > /dev/null || { echo "missing: $need" >&2; exit 2; }
done
[ -x "$tool" ] || { echo "no kprdaty at $tool (build it first)" >&2; exit 2; }
work=${BENCH_DIR:-$(mktemp -d /var/tmp/kprdaty-preview.XXXXXX)}
mkdir -p "$work"
[ -n "${BENCH_DIR:-}" ] || trap 'rm -rf "$work"' EXIT

python3 - "$tool" "$work" "$entries" "$files" "$rounds" <<'PY'
import os, pty, random, statistics, struct, subprocess, sys, threading, time

tool, work, entries, files, rounds = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:])
env = dict(os.environ, LC_ALL="C")

def entry(rnd, month):
    e = bytearray(rnd.randbytes(400))
    for k, off in enumerate((10, 14, 18, 22, 26)):
        e[off:off + 4] = bytes([k + 1, month]) + struct.pack("<H", 2008)
    return bytes(e)

# 1. One large ledger, dated July, named for June.
one = os.path.join(work, "one")
os.makedirs(one, exist_ok=True)
rnd = random.Random(1)
block = b"".join(entry(rnd, 7) for _ in range(1000))
with open(os.path.join(one, "2008K880.6"), "wb") as f:
    for _ in range(entries // 1000):
        f.write(block)

def timed(args, cwd, stderr=subprocess.DEVNULL):
    best = []
    rss = 0
    for _ in range(rounds):
        start = time.perf_counter()
        p = subprocess.run(["/usr/bin/time", "-f", "%M", tool] + args, cwd=cwd,
                           env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE)
        best.append(time.perf_counter() - start)
        rss = max(rss, int(p.stderr.split()[-1]))
    return statistics.median(best), rss

subprocess.run(["cat", os.path.join(one, "2008K880.6")], stdout=subprocess.DEVNULL)
scan, scan_rss = timed(["--scan", "."], one)
print("one ledger of %d entries (%d MB), medians of %d runs:" %
      (entries, entries * 400 // 10**6, rounds))
print("  %-28s %7.3f s  %6d KB" % ("kprdaty --scan DIR", scan, scan_rss))
for label, args in (("kprdaty FILE", ["2008K880.6"]),
                    ("kprdaty --json FILE", ["--json", "2008K880.6"])):
    t, rss = timed(args, one)
    print("  %-28s %7.3f s  %6d KB  %.1fx the scan" % (label, t, rss, t / scan))

# 2. An office of many small files: progress on a terminal or not.
office = os.path.join(work, "office")
for i in range(files):
    d = os.path.join(office, "k%03d" % (i // 120), str(2000 + i % 120 // 12))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "2008K880.%d" % (i % 12 + 1)), "wb") as f:
        f.write(block[:400 * 20])

def scan_with_stderr(on_terminal):
    if not on_terminal:
        start = time.perf_counter()
        with open(os.path.join(work, "stderr"), "wb") as err:
            subprocess.run([tool, "--scan", "office"], cwd=work, env=env,
                           stdout=subprocess.DEVNULL, stderr=err)
        return time.perf_counter() - start, 0
    master, slave = pty.openpty()
    got = []
    def drain():
        while True:
            try:
                data = os.read(master, 65536)
            except OSError:
                return
            if not data:
                return
            got.append(len(data))
    reader = threading.Thread(target=drain)
    reader.start()
    start = time.perf_counter()
    subprocess.run([tool, "--scan", "office"], cwd=work, env=env,
                   stdout=subprocess.DEVNULL, stderr=slave)
    took = time.perf_counter() - start
    os.close(slave)
    reader.join()
    os.close(master)
    return took, sum(got)

plain, term, written = [], [], 0
for r in range(rounds):
    for on_terminal in ((False, True) if r % 2 else (True, False)):
        t, n = scan_with_stderr(on_terminal)
        (term if on_terminal else plain).append(t)
        written = max(written, n)
p, t = statistics.median(plain), statistics.median(term)
print("scan of %d files, medians of %d runs:" % (files, rounds))
print("  standard error to a file      %7.3f s" % p)
print("  standard error on a terminal  %7.3f s  (%+.0f%%), %d bytes of counter" %
      (t, (t / p - 1) * 100, written))
PY
