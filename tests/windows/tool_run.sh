# Shared by the scripts that run a tool under Wine as a user would. Sourced
# with the Wine program and the tool as $1 and $2; runs in a scratch folder.
set -uo pipefail
wine=$1
tool=$2
tool_name=$(basename "$tool" .exe)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# run EXPECTED_EXIT ARGS...: runs the tool, leaves its output in out/err.
run() {
  local want=$1
  shift
  "$wine" "$tool" "$@" >out 2>err
  local got=$?
  [ "$got" -eq "$want" ] || fail "$tool_name $* exited $got, want $want: $(cat out err)"
}
expect_out() { grep -qF -- "$1" out || fail "output of the last run lacks '$1': $(cat out)"; }

finish() {
  [ "$failures" -eq 0 ] || exit 1
  echo "$tool_name under Wine: ok"
}
