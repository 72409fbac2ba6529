#!/usr/bin/env bash
# The board's firmware artefacts as the firmware tools of a Linux system read
# them: the ACPI tables (acpica-tools), the flash descriptor (coreboot-utils'
# ifdtool, flashrom) and the firmware volumes of the image and of a capsule
# (uefitool-cli's UEFIExtract).
#   check_with_firmware_tools.sh BOARDTOOL FLASHTOOL
# Exit 0 when every check passed, 1 when one failed, 77 (skipped) when a
# firmware tool is missing and nothing failed; scripts/setup installs them.
set -uo pipefail
boardtool=$(realpath "$1")
flashtool=$(realpath "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/firmware-tools-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

failed=0
skipped=0
fail() { echo "FAIL: $*"; failed=1; }
pass() { echo "ok:   $*"; }
have() {
  command -v "$1" >/dev/null 2>&1 && return 0
  echo "SKIP: $1 is not installed (package $2; scripts/setup installs it)"
  skipped=1
  return 1
}

"$boardtool" acpi-dump tables >/dev/null || fail "boardtool acpi-dump"
"$boardtool" flash-read image.bin >/dev/null || fail "boardtool flash-read"
"$flashtool" demo-capsule demo.cap >/dev/null || fail "flashtool demo-capsule"
"$flashtool" make-capsule image.bin made.cap >/dev/null || fail "flashtool make-capsule"
[ $failed -eq 0 ] || exit 1

if have iasl acpica-tools; then
  for table in tables/*.dat; do
    # The disassembler writes what it finds wrong with a table into the
    # disassembly as comments ("// ACPI Warning: ...").
    out=$(iasl -d "$table" 2>&1; cat "${table%.dat}.dsl" 2>/dev/null)
    if [ $? -ne 0 ] || grep -qiE 'warning|error|does not match|invalid' <<<"$out"; then
      fail "iasl -d $table:"$'\n'"$(grep -iE 'warning|error|does not match|invalid' <<<"$out")"
    else
      pass "iasl -d $table"
    fi
  done
  # The disassembled tables compile back; the DSDT into AML again.
  for source in tables/*.dsl; do
    out=$(iasl "$source" 2>&1)
    if [ $? -ne 0 ] || ! grep -q 'Compilation successful. 0 Errors, 0 Warnings' <<<"$out"; then
      fail "iasl $source:"$'\n'"$out"
    else
      pass "iasl $source compiles back"
    fi
  done
  [ -s tables/DSDT.aml ] || fail "the DSDT did not compile back to AML"
  # The interpreter loads the DSDT and every SSDT (it drops a table that
  # repeats another one).
  if command -v acpiexec >/dev/null 2>&1; then
    tables=$(ls tables/DSDT.dat tables/SSDT*.dat 2>/dev/null | wc -l)
    out=$(acpiexec -b "Namespace" tables/DSDT.dat tables/SSDT*.dat 2>&1)
    if grep -q "ACPI: $tables ACPI AML tables successfully acquired and loaded" <<<"$out"; then
      pass "acpiexec loads all $tables AML tables"
    else
      fail "acpiexec does not load all $tables AML tables:"$'\n'"$(grep -iE 'AML tables|error|warn' <<<"$out")"
    fi
  fi
fi

if have ifdtool coreboot-utils; then
  # -p adl: a hybrid-core board's descriptor is of the second version
  # (15-bit region fields); without a platform ifdtool decodes the first.
  out=$(ifdtool -p adl -d image.bin 2>&1)
  for region in 'Flash Region 0 (Flash Descriptor): 00000000 - 00000fff' \
                'Flash Region 1 (BIOS): 01000000 - 01ffffff' \
                'Flash Region 2 (Intel ME): 00001000 - 00ffffff'; do
    if grep -qF "$region" <<<"$out"; then
      pass "ifdtool: $region"
    else
      fail "ifdtool -d does not show '$region':"$'\n'"$(grep -F 'Flash Region' <<<"$out")"
    fi
  done
fi

if have flashrom flashrom; then
  out=$(flashrom -p dummy:emulate=VARIABLE_SIZE,size=33554432,image=image.bin \
                 --ifd -i bios -r bios.bin 2>&1)
  if [ $? -ne 0 ] || grep -qiE 'unknown flash descriptor|peculiar|parse the descriptor|invalid region' <<<"$out"; then
    fail "flashrom --ifd -i bios:"$'\n'"$out"
  elif ! cmp -s -i 16777216 bios.bin image.bin; then
    fail "flashrom's read of the bios region differs from the image's bytes"
  else
    pass "flashrom --ifd -i bios reads the firmware region"
  fi
fi

if have UEFIExtract uefitool-cli; then
  for file in image.bin demo.cap made.cap; do
    out=$(UEFIExtract "$file" report 2>&1)
    code=$?
    # UEFITool's one note on a signed capsule (editing it would break the
    # signature) is not a fault of the capsule.
    problems=$(grep -viE 'signature may become invalid after image modifications|ME region is empty' \
               <<<"$out" | grep -iE 'invalid|error|corrupt|unknown|unaligned|non-UEFI|out_of_range|terminate|abort|outside')
    if [ $code -ne 0 ] || [ -n "$problems" ]; then
      fail "UEFIExtract $file (exit $code):"$'\n'"$out"
    else
      pass "UEFIExtract $file"
    fi
  done
fi

[ $failed -eq 0 ] || exit 1
[ $skipped -eq 0 ] || exit 77
exit 0
