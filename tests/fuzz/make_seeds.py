#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (corpus/<target>/).

The binary targets decode their input with libFuzzer's FuzzedDataProvider,
which takes byte strings from the front of the input and numbers from the
back (most significant byte last in the file); Seed mirrors that."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


class Seed:
    def __init__(self):
        self.front = b""
        self.back = []

    def bytes(self, b):
        self.front += b

    def number(self, value, size):
        for i in reversed(range(size)):
            self.back.append((value >> (8 * i)) & 0xFF)

    def data(self):
        return self.front + bytes(reversed(self.back))


def write(target, name, data):
    path = os.path.join(HERE, "corpus", target, name)
    with open(path, "wb") as f:
        f.write(data)


# --- capsule: run byte, flags, header, patches ---
GUID = bytes([0x8B, 0xA6, 0x3C, 0x4A, 0x23, 0x77, 0xFB, 0x48,
              0x80, 0x3D, 0x57, 0x8C, 0xC1, 0xFE, 0xC4, 0x4D])
HEADER = GUID + struct.pack("<IIIH", 0x1000, 0x00050000, 0x2001000, 0x1000) + b"\0\0"
AREA_LENGTHS = [0x2000000, 0x400, 0x100000, 0x40000, 0x100, 0x4000, 0x10000,
                0x60, 0x60, 0x60, 0x60, 0x60]


def offset_bytes(length):
    top = length - 1
    n = 0
    while n < 4 and (top >> (8 * n)) > 0:
        n += 1
    return n


def capsule(run, flags, patches=()):
    s = Seed()
    s.number(run, 1)
    s.number(flags, 4)
    s.bytes(HEADER)
    for area, installed, offset, data in patches:
        s.number(area | (0x80 if installed else 0), 1)
        s.number(offset, offset_bytes(AREA_LENGTHS[area]))
        s.number(len(data), 1)
        s.bytes(data)
    return s.data()


write("capsule", "unchanged", capsule(0, 0))
write("capsule", "main_volume_changed", capsule(0, 0, [(0, False, 0x1300000, b"\x5A" * 16)]))
write("capsule", "partial_bsa", capsule(0, 0x1100, [(4, False, 0x40, b"BSA_\x40\0\0\0"),
                                                     (4, True, 0x40, b"BSA_\x40\0\0\0")]))
write("capsule", "record_store", capsule(0, 0, [(5, False, 8, b"SICF\x10\0\0\0" + b"\x11" * 16),
                                                 (5, True, 8, b"MACA\x08\0\0\0" + b"\x22" * 8)]))
write("capsule", "record_area", capsule(0, 0x400, [(6, False, 0x10, b"\x33" * 32)]))
write("capsule", "handoff", capsule(1, 0))
write("capsule", "alt_method_nested", capsule(1 | 4, 0x10, [(2, False, 0x100, b"\x44" * 8)]))
write("capsule", "boot_efi_outdated", capsule(0, 0, [(1, True, 0x100 + 11, b"\x01")]))
write("capsule", "skip_checks_backup", capsule(0x30 | 0x10, 0x2008,
                                               [(1, True, 0x100 + 106, b"X7041")]))
write("capsule", "rom_offset_zero", capsule(8, 0)[:28] + b"\0\0" + capsule(8, 0)[30:])

# --- items: per call index, set, value, operation, buffer ---


def items(calls):
    s = Seed()
    for index, set_, value, operation, buffer in calls:
        s.number(index, 1)
        s.number(1 if set_ else 0, 1)
        s.number((value + 2**31) & 0xFFFFFFFF, 4)
        s.number(operation, 4)
        s.number(0 if buffer is None else 1, 1)
        if buffer is not None:
            s.number(len(buffer), 2)
            s.bytes(buffer)
    return s.data()


write("items", "get_each", items([(i, False, 0, 0, None) for i in range(0, 120, 3)]))
write("items", "set_store_apply", items([(i, True, i % 4, 3, None) for i in range(0, 120, 5)]))
write("items", "buffers", items([(i, i % 2 == 1, 1, 0, b"\0" * (i * 3)) for i in range(0, 60, 2)]))
write("items", "buffer_empty", items([(i, False, 0, 0, b"") for i in range(0, 120, 7)]))

# --- trace: 12 argument words, texts, 0xFF, the format ---
words = struct.pack("<12I", 7, 0xFFFFFFFF, 0x80000000, 42, 1, 65, 0, 16, 3, 9, 100, 5)
write("trace", "conversions", words + b"abc\xff%d %u %x %X %c %s %%\n")
write("trace", "padding", words + b"\xff%08X %5d %010u %3c %-4s\r\n")
write("trace", "long", words + b"text\xff" + b"%s" * 12 + b"x" * 140)
write("trace", "unfinished", words + b"\xffitem %08X: %")

# --- board files: mode byte (1 variant, 0 state file), then the text ---
write("board_files", "variant_graphics", b"\x01" + b'{"graphics": {"vga_disabled": true}}')
write("board_files", "variant_acpi", b"\x01" + b'{"acpi": {"rsdp_present": false, "smi_command_port": 0, "extra_rsdt_entries": 300}}')
write("board_files", "variant_services", b"\x01" + b'{"flash_services": {"fsvc": false, "policy_active": false}, "variable_service": {"buffer": "0x7FE00000", "publish_ramb": false}, "global_lock": {"firmware_holds_ms": 10}}')
write("board_files", "state_empty", b"\x00{\"format\": \"vexa-board-state-1\"}")
