#!/bin/sh
# How long kprdaty --scan and kprnapraw's plan (--dry-run) take on trees of
# awkward shapes, beside find(1) walking the same tree: thousands of empty
# directories side by side, a ledger deep down with more below it, a long
# chain with directories beside it at every level, an office of many
# clients. Each run is cut off after a bound and told as "hung".
#
#   tools/walk-shapes-timing.sh [DIR-WITH-PROGRAMS] [TRIES] [BOUND-SECONDS]
#
# DIR-WITH-PROGRAMS holds kprdaty, kprnapraw and perstam (build/default
# by default); a copy of an older build shows the difference a change
# made. Nothing here is a test: it prints, it asserts nothing.
set -eu
bin=$(cd "${1:-build/default}" && pwd)
tries=${2:-3}
bound=${3:-30}
work=$(mktemp -d "${TMPDIR:-/tmp}/walk-shapes.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

python3 - "$work" <<'EOF'
import os, sys
work = sys.argv[1]
entry = bytes(10) + bytes([1, 7, 0xd8, 7]) * 5 + bytes(370)

def put(dirfd, name, count=2):
    f = os.open(name, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=dirfd)
    os.write(f, entry * count)
    os.close(f)

def wide(name, count):
    top = os.path.join(work, name)
    os.mkdir(top)
    for i in range(count):
        os.mkdir(os.path.join(top, "k%06d" % i))
    os.mkdir(os.path.join(top, "zz"))
    fd = os.open(os.path.join(top, "zz"), os.O_RDONLY)
    put(fd, "2008K880.6")
    os.close(fd)

def chain(name, depth, ledger_at=None, beside=()):
    top = os.path.join(work, name)
    os.mkdir(top)
    fd = os.open(top, os.O_RDONLY)
    for level in range(depth):
        if level == ledger_at:
            put(fd, "2008K880.6")
        for side in beside:
            os.mkdir(side, dir_fd=fd)
        os.mkdir("d", dir_fd=fd)
        inner = os.open("d", os.O_RDONLY, dir_fd=fd)
        os.close(fd)
        fd = inner
    if ledger_at is None:
        put(fd, "2008K880.6")
    os.close(fd)

def office(name, clients, months):
    top = os.path.join(work, name)
    os.mkdir(top)
    for c in range(clients):
        d = os.path.join(top, "klient%04d" % c)
        os.mkdir(d)
        fd = os.open(d, os.O_RDONLY)
        for m in range(1, months + 1):
            put(fd, "2008K880.%d" % m)
        os.close(fd)

wide("wide-5000", 5000)
wide("wide-10000", 10000)
wide("wide-100000", 100000)
chain("deep-300+200", 500, ledger_at=300)
chain("chain-1500", 1500)
chain("chain-300-beside", 300, beside=("a", "b", "c"))
office("office-1000x12", 1000, 12)
EOF

seconds() {
  # Prints the seconds a command took, or "hung" past the bound.
  start=$(date +%s.%N)
  if timeout "$bound" "$@" >/dev/null 2>&1; then rc=0; else rc=$?; fi
  end=$(date +%s.%N)
  if [ "$rc" = 124 ]; then
    printf '%8s' hung
  else
    printf '%8.2f' "$(echo "$end - $start" | bc)"
  fi
}

printf '%-20s %-10s %s\n' tree program "seconds, each try"
for tree in wide-5000 wide-10000 wide-100000 deep-300+200 chain-1500 \
            chain-300-beside office-1000x12; do
  cd "$work"
  printf '%-20s %-10s' "$tree" find
  for _ in $(seq "$tries"); do seconds find "$tree"; done
  echo
  printf '%-20s %-10s' "$tree" scan
  for _ in $(seq "$tries"); do seconds "$bin/kprdaty" --scan "$tree"; done
  echo
  printf '%-20s %-10s' "$tree" plan
  for _ in $(seq "$tries"); do
    seconds "$bin/kprnapraw" --backup="$work/kopie" --dry-run "$tree"
  done
  echo
done
