#!/bin/sh
# Starts the Wine session that the test programs share: the prefix (made on
# first use), a server that stays up for a minute after its last program, and
# Wine's own background processes. Everything is detached from this script's
# output, so that CTest does not wait for those processes to end.
set -e
: "${WINEPREFIX:?WINEPREFIX must name the test prefix}"
mkdir -p "$WINEPREFIX"
# Exits non-zero when a server is already up; that one serves as well.
wineserver -p60 </dev/null >/dev/null 2>&1 || true
if [ -f "$WINEPREFIX/.update-timestamp" ]; then
  wine cmd /c exit </dev/null >/dev/null 2>&1
else
  wineboot -i </dev/null >/dev/null 2>&1
fi
[ -f "$WINEPREFIX/.update-timestamp" ]
