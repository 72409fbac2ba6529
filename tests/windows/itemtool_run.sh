#!/usr/bin/env bash
# Runs itemtool.exe under Wine as a user would: list, read, set with a board
# state file and read it back in a new run, unknown items, traces.
#   itemtool_run.sh WINE ITEMTOOL.EXE
source "$(dirname "$0")/tool_run.sh"

run 0 list
expect_out "Group 0x00 framework information"
expect_out "00060001  Item flag"
expect_out "10080003  Fast Boot"

run 0 --board state.json set "Fast Boot" Auto --store
[ -s state.json ] || fail "no board state file written"
run 0 --board state.json --json get "Fast Boot"
expect_out '"display": "Auto"'
# A fresh board has the firmware's default.
run 0 --json get "Fast Boot"
expect_out '"display": "Disabled"'

run 2 get "No Such Item"
run 0 --trace get 0x00060001
grep -qF "to initialize item 00060001" err || fail "--trace shows no traces: $(head -c 400 err)"

finish
