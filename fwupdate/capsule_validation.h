// The validation stage of a check or update run: recognise the capsule, hand
// it to the firmware's secure flash service for verification, decide who
// writes the flash, and check that the installed firmware is this board's.
#pragma once

#include <stdint.h>

namespace fwux {

// Capsule file: a 4 KiB header in the UEFI capsule layout followed by the
// 32 MiB flash image.
constexpr uint32_t kCapsuleHeaderSize = 0x1000;
constexpr uint32_t kCapsuleImageSize = 0x2001000;
constexpr uint32_t kCapsuleHeaderSizeOffset = 16;
constexpr uint32_t kCapsuleImageSizeOffset = 24;
constexpr uint32_t kCapsuleRomOffsetOffset = 28;
// {4A3CA68B-7723-48FB-803D-578CC1FEC44D} in the UEFI binary GUID layout.
constexpr uint8_t kCapsuleGuid[16] = {0x8B, 0xA6, 0x3C, 0x4A, 0x23, 0x77, 0xFB, 0x48,
                                      0x80, 0x3D, 0x57, 0x8C, 0xC1, 0xFE, 0xC4, 0x4D};

// Result of validate_capsule: code 0 means the flash sequence may follow,
// with the flash image at `imageOffset` in the capsule, unless `handedOff`:
// the firmware then completes the update itself.
struct CapsuleCheck {
  uint32_t code;
  uint32_t imageOffset;
  bool handedOff;
};
CapsuleCheck validate_capsule(const uint8_t* capsule);

uint32_t check_installed_firmware();

// Digest of the whole capsule (header and image), to tell whether an update
// run was given the buffer a validation run left.
uint64_t capsule_digest(const uint8_t* capsule);

}  // namespace fwux
