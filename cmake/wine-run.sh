#!/bin/sh
# Runs a Windows program under Wine for the tests, in the build tree's own
# Wine prefix, with Wine's messages kept out of the program's output.
#
#   wine-run.sh PREFIX PROGRAM [ARGS...]   run a program; its exit code
#   wine-run.sh PREFIX --create            make the prefix (once)
#   wine-run.sh PREFIX --server-start      keep a Wine server up between runs
#   wine-run.sh PREFIX --server-stop       end that server and its processes
#
# Wine's own messages go to PREFIX.log, beside the prefix.
set -u
prefix=$1
shift
WINEPREFIX=$prefix
WINEDEBUG=-all
# No Mono or Gecko install prompts: console programs need neither.
WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
log="$prefix.log"

case "${1:-}" in
  --create)
    rm -rf "$prefix"
    wine wineboot -i >/dev/null 2>>"$log" || exit 1
    # Wait for the server to write the new prefix out and end.
    wineserver -w
    ;;
  --server-start)
    # The server outlives this script: its output must not hold the
    # caller's pipes open. One left over from test discovery would not stay
    # up, so it is replaced.
    if ! wineserver -p >/dev/null 2>&1; then
      wineserver -k 2>/dev/null
      wineserver -w
      wineserver -p >/dev/null 2>&1 || exit 1
    fi
    # Bring Wine's own services up now, once, rather than in the first test.
    wine cmd.exe /c exit </dev/null >/dev/null 2>>"$log"
    exit 0
    ;;
  --server-stop)
    wineserver -k 2>/dev/null
    exit 0
    ;;
  *)
    exec wine "$@" 2>>"$log"
    ;;
esac
