// Little-endian values at a byte pointer, as the firmware tables, capsules and
// request blocks lay them out. The caller keeps the access inside its buffer.
#pragma once

#include <stdint.h>

namespace vexa {

constexpr uint16_t LoadLe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
constexpr uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
constexpr uint64_t LoadLe64(const uint8_t* p) {
  return uint64_t{LoadLe32(p)} | uint64_t{LoadLe32(p + 4)} << 32;
}

constexpr void StoreLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
constexpr void StoreLe32(uint8_t* p, uint32_t v) {
  StoreLe16(p, static_cast<uint16_t>(v));
  StoreLe16(p + 2, static_cast<uint16_t>(v >> 16));
}
constexpr void StoreLe64(uint8_t* p, uint64_t v) {
  StoreLe32(p, static_cast<uint32_t>(v));
  StoreLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Offset of the first `name` (four characters) in `aml` whose 32-bit value
// ends inside the block: the name, a one-byte prefix, then the value, read
// with LoadLe32(aml + offset + 5). With `after_name_op` the name must follow
// an AML NameOp (0x08). -1 when there is none.
constexpr int32_t FindAmlNamedDword(const uint8_t* aml, uint32_t length, const char* name,
                                    bool after_name_op) {
  constexpr uint8_t kAmlNameOp = 0x08;
  constexpr uint32_t kNameAndValue = 9;  // name, prefix, value
  const uint32_t first = after_name_op ? 1 : 0;
  for (uint32_t i = first; i + kNameAndValue <= length; ++i) {
    if (after_name_op && aml[i - 1] != kAmlNameOp) continue;
    if (aml[i] == static_cast<uint8_t>(name[0]) && aml[i + 1] == static_cast<uint8_t>(name[1]) &&
        aml[i + 2] == static_cast<uint8_t>(name[2]) &&
        aml[i + 3] == static_cast<uint8_t>(name[3])) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

}  // namespace vexa
