#!/usr/bin/env bash
# Runs the differential driver on both sides, the Linux build of this width
# and the Windows build under Wine, and compares their records; on a
# difference shows the first differing call of each side.
#   differential_run.sh WINE WINDOWS_DRIVER.EXE LINUX_DRIVER MODE...
# The Windows side describes a board whose CPUID answers as this machine's
# processor does, and both sides run on that description: the Windows build
# executes CPUID itself.
set -uo pipefail
wine=$1
windows=$2
linux=$3
shift 3
if [ ! -x "$linux" ]; then
  linux_tree=$(dirname "$(dirname "$linux")")
  echo "FAIL: no Linux build of the driver at $linux; build it first:" >&2
  echo "  cmake --preset $(basename "$linux_tree") && cmake --build $linux_tree --target differential" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
windows_dir=$(cd "$(dirname "$windows")" && pwd)
linux_dir=$(cd "$(dirname "$linux")" && pwd)
# The drivers write into the scratch folder; Wine sees it as a Unix path
# through drive Z:.
(cd "$windows_dir" && "$wine" "$windows" host-cpuid "Z:$work/cpuid.json") ||
  { echo "FAIL: host-cpuid under Wine" >&2; exit 1; }
# The Linux side runs beside the Wine side.
(cd "$linux_dir" && for mode in "$@"; do
  "$linux" "$mode" --board "$work/cpuid.json" "$work/$mode.linux"
  echo $? >"$work/$mode.linux.rc"
done) &
linux_pid=$!
for mode in "$@"; do
  (cd "$windows_dir" && "$wine" "$windows" "$mode" --board "Z:$work/cpuid.json" "Z:$work/$mode.windows")
  echo $? >"$work/$mode.windows.rc"
done
wait "$linux_pid"
failures=0
for mode in "$@"; do
  for side in linux windows; do
    rc=$(cat "$work/$mode.$side.rc")
    [ "$rc" = 0 ] || { echo "FAIL: $mode on the $side side exited $rc" >&2; failures=$((failures + 1)); }
  done
  [ "$failures" -eq 0 ] || continue
  echo "=== $mode: $(grep -c '^@ ' "$work/$mode.linux") calls"
  "$linux" compare "$work/$mode.linux" "$work/$mode.windows" || failures=$((failures + 1))
done
echo "board description of both sides: $(tr -d ' \n' <"$work/cpuid.json")"
[ "$failures" -eq 0 ]
