#!/usr/bin/env bash
# Checks a Windows DLL's interface as the loader sees it: its format, the
# names it exports (exactly these, undecorated) and the functions it imports
# from each DLL.
#
#   check_pe_tables.sh --objdump OBJDUMP --format pei-i386|pei-x86-64
#                      --exports "name ..." [--data "name ..."]
#                      [--import DLL=func,func,...]...
#                      [--require DLL!func]... [--runtime-baseline BASELINE.dll]
#                      [--require-dll DLL]... [--forbid func]...
#                      [--characteristics "FLAG ..."] [--no-debug] DLL
#
# Exports named in --data must lie in a writable data section (the host writes
# some of them); every other export must lie in code.
# --import names a DLL the library may import from and the functions it may
# take from it; "*" allows any function. Functions that BASELINE.dll (a DLL
# with nothing of ours in it, linked the same way) imports are what the C
# run-time needs and are allowed too. Any other DLL or function fails.
# --characteristics names DllCharacteristics flags the loader must see set
# (DYNAMIC_BASE, NX_COMPAT, HIGH_ENTROPY_VA); --no-debug refuses debug
# sections (a shipped DLL keeps its debug information in a file beside it).
set -euo pipefail

objdump=objdump
format=
exports=
data_exports=
baseline=
declare -A allowed=()
required=()
required_dlls=()
forbidden=()
characteristics=
no_debug=
while [ $# -gt 1 ]; do
  case $1 in
    --no-debug) no_debug=1; shift; continue ;;
    --characteristics) characteristics=$2 ;;
    --objdump) objdump=$2 ;;
    --format) format=$2 ;;
    --exports) exports=$2 ;;
    --data) data_exports=$2 ;;
    --import) allowed[$(tr A-Z a-z <<<"${2%%=*}")]=${2#*=} ;;
    --require) required+=("$2") ;;
    --require-dll) required_dlls+=("$(tr A-Z a-z <<<"$2")") ;;
    --runtime-baseline) baseline=$2 ;;
    --forbid) forbidden+=("$2") ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
dll=$1
name=$(basename "$dll")
failures=0
fail() { echo "FAIL $name: $*" >&2; failures=$((failures + 1)); }

# Exported names, one a line.
export_names() {
  "$objdump" -p "$1" | awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
                            on && NF == 0 {on = 0}
                            on {sub(/^[ \t]*\[ *[0-9]+\] /, ""); print}'
}
# Imports as "dll!function" (dll in lower case), one a line.
import_pairs() {
  "$objdump" -p "$1" | awk '/^\tDLL Name: / {dll = tolower($3); on = 0; next}
                            dll != "" && /vma:.*Hint/ {on = 1; next}
                            on && NF == 0 {on = 0; dll = ""; next}
                            on {print dll "!" $NF}'
}

actual_format=$("$objdump" -f "$dll" | sed -n 's/.*file format //p')
[ "$actual_format" = "$format" ] || fail "file format is '$actual_format', want '$format'"

want=$(tr ' ' '\n' <<<"$exports" | sed '/^$/d' | sort)
got=$(export_names "$dll" | sort)
missing=$(comm -23 <(echo "$want") <(echo "$got") | tr '\n' ' ')
extra=$(comm -13 <(echo "$want") <(echo "$got") | tr '\n' ' ')
[ -z "$missing" ] || fail "missing exports: $missing"
[ -z "$extra" ] || fail "unexpected exports (decorated or extra): $extra"

# Each export as "name rva" (hexadecimal RVA): the name table gives each
# name's index into the address table.
export_rvas() {
  "$objdump" -p "$1" | awk '/^Export Address Table -- / {eat = 1; next}
                            eat && /Export RVA/ {gsub(/[][]/, " "); rva[$1] = $4; next}
                            eat && NF == 0 {eat = 0}
                            /^\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
                            on && NF == 0 {on = 0}
                            on {gsub(/[][]/, " "); print $2, rva[$1]}'
}
# Section of a relative address: "writable code", "writable data", ... or "none".
section_kind() {
  local rva=$((16#$1)) base
  base=$((16#$("$objdump" -p "$dll" | awk '/^ImageBase/ {print $2}')))
  "$objdump" -h "$dll" | awk 'NR > 5 && /^ *[0-9]+ / {size = $3; vma = $4; getline; print size, vma, $0}' |
    while read -r size vma flags; do
      local start=$((16#$vma - base))
      if [ "$rva" -ge "$start" ] && [ "$rva" -lt $((start + 16#$size)) ]; then
        local kind=data writable=writable
        [[ $flags == *CODE* ]] && kind=code
        [[ $flags == *READONLY* ]] && writable=read-only
        echo "$writable $kind"
        return
      fi
    done
}
if [ -n "$exports" ]; then
  while read -r export rva; do
    [ -n "$export" ] && [ -n "$rva" ] || continue
    kind=$(section_kind "$rva")
    if grep -qxF "$export" < <(tr ' ' '\n' <<<"$data_exports"); then
      [ "$kind" = "writable data" ] || fail "export $export is in ${kind:-no section}, want writable data"
    else
      [[ $kind == *code ]] || fail "export $export is in ${kind:-no section}, want code"
    fi
  done < <(export_rvas "$dll")
fi

runtime=""
[ -z "$baseline" ] || runtime=$(import_pairs "$baseline")
imports=$(import_pairs "$dll")
while IFS= read -r pair; do
  [ -n "$pair" ] || continue
  lib=${pair%%!*}
  func=${pair#*!}
  if grep -qxF "$pair" <<<"$runtime"; then continue; fi
  if [ -z "${allowed[$lib]+set}" ]; then
    fail "imports $func from unexpected DLL $lib"
    continue
  fi
  list=",${allowed[$lib]},"
  [ "$list" = ",*," ] || [[ $list == *",$func,"* ]] || fail "unexpected import $lib!$func"
done <<<"$imports"
for pair in "${required[@]}"; do
  low="$(tr A-Z a-z <<<"${pair%%!*}")!${pair#*!}"
  grep -qxF "$low" <<<"$imports" || fail "does not import $pair"
done
for lib in "${required_dlls[@]}"; do
  grep -q "^$lib!" <<<"$imports" || fail "imports nothing from $lib"
done
for func in "${forbidden[@]}"; do
  ! grep -q "!$func\$" <<<"$imports" || fail "imports $func, which must be bound at run time"
done

# The flags objdump prints under DllCharacteristics, one word a line.
dll_flags=$("$objdump" -p "$dll" | awk '/^DllCharacteristics/ {on = 1; next}
                                        on && /^\t\t/ {print $1; next}
                                        {on = 0}')
for flag in $characteristics; do
  grep -qxF "$flag" <<<"$dll_flags" || fail "DllCharacteristics lack $flag (set: $(echo $dll_flags))"
done
debug_sections=$("$objdump" -h "$dll" | awk '$2 ~ /^\.debug/ {print $2}')
[ -z "$no_debug" ] || [ -z "$debug_sections" ] || fail "carries debug sections: $(echo $debug_sections)"

if [ $failures -gt 0 ]; then exit 1; fi
echo "$name: $actual_format, exports: $(echo $got)"
[ -z "$characteristics" ] || echo "$name: DllCharacteristics: $(echo $dll_flags)"
echo "$name: imports: $(echo $imports)"
