#!/bin/bash
# Tries the project as a newcomer would: makes a fresh, minimal Debian 12
# root with debootstrap, clones the committed source into it, and runs the
# commands of the README's "Two commands" block there, as written, with
# nothing installed beforehand. Run as root on a Debian or Ubuntu machine
# with debootstrap:
#
#   tools/fresh-debian-root.sh [--keep]
#
# The mirror is the one this machine's apt uses (MIRROR= to choose
# another). The root is made under /var/tmp and removed afterwards, with
# everything mounted in it, unless --keep is given. Exit status 0 when every
# command passed.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
keep=0
[[ ${1:-} == --keep ]] && keep=1

if ((EUID != 0)); then
  echo "fresh-debian-root: debootstrap and chroot need root" >&2
  exit 2
fi
command -v debootstrap >/dev/null || {
  echo "fresh-debian-root: needs debootstrap: apt-get install debootstrap" >&2
  exit 2
}

if [[ -z ${MIRROR:-} ]]; then
  # The first Debian archive apt names, in either sources format.
  MIRROR=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
           sed -n 's/^URIs: *\(http[^ ]*\/debian\)\/\{0,1\}$/\1/p' | head -1)
  [[ -n $MIRROR ]] || MIRROR=$(cat /etc/apt/sources.list \
      /etc/apt/sources.list.d/*.list 2>/dev/null |
    sed -n 's/^deb  *\(\[[^]]*\] *\)\{0,1\}\(http[^ ]*\/debian\)\/\{0,1\} .*/\2/p' |
    head -1)
  [[ -n $MIRROR ]] || MIRROR=http://deb.debian.org/debian
fi

# The README's first code block under "## Two commands", comments dropped.
mapfile -t commands < <(awk '
  /^## Two commands/ { section = 1; next }
  section && /^## / { exit }
  section && /^```/ { if (inside) exit; inside = 1; next }
  inside { sub(/[ \t]*#.*/, ""); if ($0 != "") print }' "$src/README.md")
if ((${#commands[@]} != 2)); then
  echo "fresh-debian-root: expected two commands in README.md, found" \
       "${#commands[@]}" >&2
  exit 2
fi

root=$(mktemp -d /var/tmp/perstam-root.XXXXXX)
# The root directory of a system: every user may enter it.
chmod 755 "$root"
mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -l "${mounted[i]}" 2>/dev/null || true
  done
  if ((keep)); then
    echo "fresh-debian-root: kept $root"
  else
    rm -rf --one-file-system "$root"
  fi
}
trap cleanup EXIT

stamp() { echo "== $(date +%T) $*"; }
SECONDS=0
stamp "debootstrap --variant=minbase bookworm from $MIRROR"
debootstrap --variant=minbase bookworm "$root" "$MIRROR" >"$root.log" 2>&1 || {
  tail -20 "$root.log"; exit 1; }
rm -f "$root.log"
strap=$SECONDS

# The root a mount of its own, as a container's is: tests that make a
# mount namespace of their own change the propagation of its root, which
# a directory that is no mount point refuses.
mount --bind "$root" "$root"
mounted+=("$root")
for fs in proc sys dev dev/pts; do
  case $fs in
    proc) mount -t proc proc "$root/proc" ;;
    sys) mount -t sysfs sys "$root/sys" ;;
    dev) mount --bind /dev "$root/dev" ;;
    dev/pts) mount -t devpts devpts "$root/dev/pts" ;;
  esac
  mounted+=("$root/$fs")
done
cp /etc/resolv.conf "$root/etc/resolv.conf"

# The source as committed, in root's home like a first checkout.
git clone -q --no-local "$src" "$root/root/perstam"
before=$(chroot "$root" dpkg-query -W -f='${Package}\n' | sort)

status=0
for c in "${commands[@]}"; do
  stamp "in the fresh root: $c"
  SECONDS=0
  if chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb \
       PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
       bash -c "cd /root/perstam && $c"; then
    stamp "passed in ${SECONDS}s: $c"
  else
    stamp "FAILED after ${SECONDS}s: $c"
    status=1
    break
  fi
done

after=$(chroot "$root" dpkg-query -W -f='${Package}\n' | sort)
echo "== debootstrap took ${strap}s; packages the commands installed:"
comm -13 <(echo "$before") <(echo "$after") | tr '\n' ' '
echo
exit $status
