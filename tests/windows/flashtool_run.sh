#!/usr/bin/env bash
# Runs flashtool.exe under Wine as a user would: make the demo capsule, check
# it, flash it with a board state file, see the new firmware in a later run;
# a refused caller and a refused backup end before the flash is touched.
#   flashtool_run.sh WINE FLASHTOOL.EXE
source "$(dirname "$0")/tool_run.sh"

run 0 demo-capsule demo.cap
[ "$(stat -c %s demo.cap 2>/dev/null)" = 33558528 ] || fail "demo.cap is not 4 KiB + 32 MiB"

run 0 --board board.json check demo.cap
expect_out "Image validation sucessfully completed. "
run 0 --board board.json --quiet update demo.cap
expect_out "BIOS update successfully completed. "
# The flash read back (from the chip: the library refuses while the secure
# flash policy is active) holds what was written.
expect_out "read back from the flash chip"
expect_out "written: all match"
run 0 --board board.json info
expect_out "Installed: ORBIT-X100-B-LINK 04.12"
# Without the state file the board still has its built-in firmware.
run 0 info
expect_out "Installed: ORBIT-X100-B-LINK 04.11"

run 2 --caller-id 0xFFFFFFFF check demo.cap
expect_out "0x80000022"
run 2 backup backup.bin
expect_out "BIOS backup is not supported due to security policy."

finish
