# What the share benchmarks have in common, sourced by share.sh and
# share-repair.sh: the check for what FUSE needs, and a work directory's
# mount of latencyfs ended whatever way the script ends. The script sets
# `work`, `mnt` and `lfs_pid` (latencyfs's pid once it is started) and
# `here`, the folder of latencyfs.c.

# What FUSE needs, with the Debian package that brings it; exits 3 with the
# one line to install them where something is missing.
share_check_fuse() {
  local missing=() need
  for need in cc:gcc pkg-config:pkg-config fusermount3:fuse3; do
    command -v "${need%%:*}" > /dev/null || missing+=("${need##*:} (for ${need%%:*})")
  done
  if command -v pkg-config > /dev/null && ! pkg-config --exists fuse3; then
    missing+=("libfuse3-dev (for pkg-config fuse3)")
  fi
  if ((${#missing[@]})); then
    echo "${0##*/}: missing: ${missing[*]}; nothing is installed here:" \
         "apt-get install fuse3 libfuse3-dev pkg-config gcc" >&2
    exit 3
  fi
  if [ ! -c /dev/fuse ]; then
    echo "${0##*/}: no /dev/fuse (the fuse module, or the container's device)" >&2
    exit 3
  fi
}

# Ends the file system: unmounts it (lazily when something still holds it,
# as a command killed a moment ago may) and waits for latencyfs to write its
# counts and end.
unmount() {
  [ -n "$lfs_pid" ] || return 0
  fusermount3 -u "$mnt" 2> /dev/null || fusermount3 -uz "$mnt" 2> /dev/null ||
    kill -TERM "$lfs_pid" 2> /dev/null || true
  local rc=0
  wait "$lfs_pid" || rc=$?
  lfs_pid=
  return $rc
}

share_cleanup() {
  local rc=$?
  trap '' INT TERM HUP
  unmount || true
  # Should latencyfs have died with the file system mounted, the mount is
  # still there, dead: undo it before anything under it is removed.
  if grep -q " $mnt fuse" /proc/self/mounts 2> /dev/null; then
    fusermount3 -uz "$mnt" 2> /dev/null || umount -l "$mnt" 2> /dev/null ||
      echo "${0##*/}: could not unmount $mnt" >&2
  fi
  if [ -z "${BENCH_DIR:-}" ]; then
    rm -rf --one-file-system "$work"
  fi
  exit "$rc"
}

# From here on the share is ended and the work directory removed however
# the script ends; latencyfs is built into the work directory.
share_start() {
  trap share_cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
  local cflags libs
  cflags=$(pkg-config --cflags fuse3)
  libs=$(pkg-config --libs fuse3)
  # shellcheck disable=SC2086  # the flags are words
  cc -O2 -Wall -Wextra -o "$work/latencyfs" "$here/latencyfs.c" $cflags $libs
}
