#!/usr/bin/env bash
# Runs a Windows program under Wine, quietly and in a Wine prefix of the
# tool's own (made on first use; $KOLVAXEN_WINEPREFIX chooses another), so
# that tests never touch the user's ~/.wine. Exit status: the program's.
#   wine-run.sh [--32] PROGRAM ARGS...
#   wine-run.sh [--32] --init            only makes the prefix
#   wine-run.sh [--32] --server ARGS...  runs the prefix's wineserver with ARGS
# With --32 the program is a 32-bit one, run by the 32-bit Wine (Debian's
# wine32) in a 32-bit prefix of its own: the prefix's path with "-32".
set -euo pipefail
prefix=${KOLVAXEN_WINEPREFIX:-${TMPDIR:-/tmp}/kolvaxen-wine-$(id -u)}
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and there is no network to fetch them.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ "${1:-}" = --32 ]; then
  shift
  export WINEPREFIX=$prefix-32 WINEARCH=win32
  wine=/usr/lib/wine/wine
  [ -x "$wine" ] || wine=$(command -v wine)
  wineserver=/usr/lib/wine/wineserver32
else
  export WINEPREFIX=$prefix
  wine=/usr/lib/wine/wine64
  [ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
  wineserver=/usr/lib/wine/wineserver64
fi
# The server itself, not Debian's wrapper, which adds "-p0".
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

if [ "${1:-}" = --server ]; then
  shift
  exec "$wineserver" "$@"
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      "$wine" wineboot --init >/dev/null 2>&1 || true
      "$wineserver" -w 2>/dev/null || true
    fi
  ) 9>"$WINEPREFIX.lock"
fi
[ "${1:-}" != --init ] || exit 0
exec "$wine" "$@"
