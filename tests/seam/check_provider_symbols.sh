#!/usr/bin/env bash
# Checks the provider's binary interface: a 32-bit ELF that exports exactly
# DllMain, main, mainA and mainW and takes every platform function it uses as
# an undefined symbol.
set -euo pipefail
lib=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

file -L "$lib" | grep -q 'ELF 32-bit LSB shared object, Intel 80386' || fail "not a 32-bit i386 ELF: $(file -L "$lib")"

platform='GetPortVal SetPortVal HWIO_ReadMSR HWIO_WriteMSR MapPhysToLin UnmapPhysicalMemory
AllocatePhysMemory FreePhysMemory SetPortValReg SEG32_CALLBACK Register GetTickCount Sleep
OutputDebugStringA LoadLibraryA GetProcAddress GetSystemFirmwareTable ExecuteCpuid'

defined=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
expected=$(printf '%s\n' DllMain main mainA mainW | sort)
[ "$defined" = "$expected" ] || fail "exports differ: got [$(echo $defined)], want [$(echo $expected)]"

undefined=$(nm -D --undefined-only "$lib" | awk '{print $2}' | sed 's/@.*//')
for f in Register OutputDebugStringA; do
  grep -qx "$f" <<<"$undefined" || fail "$f is not an undefined import"
done
# No platform function may be bound inside the library.
local_defs=$(nm "$lib" 2>/dev/null | awk '$2 ~ /^[TtDdBbWw]$/ {print $3}')
for f in $platform; do
  if grep -qx "$f" <<<"$local_defs"; then
    fail "$f is defined inside the provider"
  fi
done
readelf -d "$lib" | grep -q 'SYMBOLIC' && fail "linked -Bsymbolic"
echo "provider binary interface ok: imports $(grep -xE "$(echo $platform | tr ' ' '|')" <<<"$undefined" | tr '\n' ' ')"
