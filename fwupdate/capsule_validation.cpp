#include "capsule_validation.h"

#include <string.h>

#include "flash_access.h"
#include "vexa/fwux.h"
#include "hwaccess/bytes.h"
#include "run_state.h"

namespace fwux {

namespace {

// Identification record of the installed firmware ("$BOOTEFI$"), offsets
// from the first byte of its marker.
constexpr char kBootEfiMarker[] = "$BOOTEFI$";
constexpr uint32_t kBootEfiMarkerSize = 9;
constexpr uint32_t kBootEfiOutdated = 11;
constexpr uint32_t kBootEfiModel = 14;
constexpr uint32_t kBootEfiBrand = 74;
constexpr uint32_t kBootEfiProject = 106;
constexpr uint32_t kBootEfiProjectSize = 5;
// The record reaches up to the end of the project identifier; a marker
// closer than that to the end of the window has no record behind it.
constexpr uint32_t kBootEfiRecordSize = kBootEfiProject + kBootEfiProjectSize;

constexpr char kExpectedProject[] = "B7041";
constexpr char kExpectedModel[] = "ORBIT-X100-B-LINK";
constexpr char kExpectedBrand[] = "VEXA";

// Firmware volumes whose headers a partial update relies on.
constexpr uint32_t kVolumeOffsets[] = {0x1000000, 0x1290000, 0x12D0000, 0x1F00000, 0x1CD0000};
constexpr uint32_t kVolumeSignatureOffset = 0x28;
constexpr char kVolumeSignature[] = "_FVH";

const uint8_t* find_boot_efi_record() {
  const uint8_t* top = g_context.topWindow;
  for (uint32_t i = 0; i + kBootEfiRecordSize <= kTopWindowSize; ++i) {
    if (top[i] == '$' && memcmp(top + i, kBootEfiMarker, kBootEfiMarkerSize) == 0) return top + i;
  }
  return nullptr;
}

// The installed text equals the expected one, terminator included.
bool text_matches(const uint8_t* installed, const char* expected) {
  return memcmp(installed, expected, strlen(expected) + 1) == 0;
}

bool volume_layout_intact() {
  for (uint32_t offset : kVolumeOffsets) {
    if (memcmp(g_context.flashWindow + offset + kVolumeSignatureOffset, kVolumeSignature, 4) != 0)
      return false;
  }
  return true;
}

// The verification request a run makes, 0 for none.
uint8_t verification_method(const CallerRights& rights) {
  if (flag_set(FLAG_ALT_METHOD)) return 4;
  if (validation_run()) return rights.validationRequest ? 2 : 0;
  return rights.updateMethod;
}

}  // namespace

CapsuleCheck validate_capsule(const uint8_t* capsule) {
  set_message(kMsgIntegrity);
  if (!probe_secure_flash()) return {kErrSecurity, 0, false};
  if (capsule == nullptr || memcmp(capsule, kCapsuleGuid, 16) != 0 ||
      vexa::LoadLe32(capsule + kCapsuleHeaderSizeOffset) != kCapsuleHeaderSize) {
    set_message(kMsgFileFormat);
    return {kErrCapsuleFormat, 0, false};
  }
  const uint16_t romOffset = vexa::LoadLe16(capsule + kCapsuleRomOffsetOffset);
  // The image is 32 MiB inside a file of 32 MiB plus the header: an offset
  // past the header would put its end outside the capsule.
  if (romOffset > kCapsuleImageSize - kFlashSize) {
    set_message(kMsgFileFormat);
    return {kErrCapsuleFormat, 0, false};
  }
  if (vexa::LoadLe32(capsule + kCapsuleImageSizeOffset) != kCapsuleImageSize) {
    set_message(kMsgSecureLoad);
    return {kErrCapsuleLoad, 0, false};
  }
  if (validation_run() && !upload_capsule(capsule, kCapsuleImageSize)) {
    set_message(kMsgSecureLoad);
    return {kErrCapsuleLoad, 0, false};
  }
  const CallerRights rights = caller_rights(FWUX_caller_id);
  const uint8_t method = verification_method(rights);
  if (method != 0 && !request_verification(method, kCapsuleImageSize)) {
    set_message(kMsgSecurityVerification);
    return {kErrSecurity, 0, false};
  }
  const bool handedOff = !validation_run() && !flag_set(FLAG_ALT_METHOD) && !rights.directFlash;
  return {kOk, romOffset, handedOff};
}

uint32_t check_installed_firmware() {
  const uint8_t* record = find_boot_efi_record();
  if (record == nullptr) return kErrNoBootEfiRecord;
  const bool checks = !flag_set(FLAG_SKIP_BOARD_CHECKS);
  if (checks) {
    if (memcmp(record + kBootEfiProject, kExpectedProject, kBootEfiProjectSize) != 0)
      return kErrProjectId;
    if (!text_matches(record + kBootEfiModel, kExpectedModel)) return kErrModelId;
    if (!text_matches(record + kBootEfiBrand, kExpectedBrand)) return kErrBrand;
    if (flag_set(FLAG_PARTIAL) && !flag_set(FLAG_SKIP_FV_CHECK) && !volume_layout_intact())
      return kErrVolumeLayout;
  }
  set_message(kMsgOutdated);
  if (checks && record[kBootEfiOutdated] != 0) return kErrOutdated;
  return kOk;
}

uint64_t capsule_digest(const uint8_t* capsule) {
  // FNV-1a over 64-bit words in eight lanes, 64 bytes a step. Every step is
  // a bijection of its lane, so a change to any one word always changes the
  // digest.
  constexpr uint64_t kPrime = 0x100000001B3ull;
  constexpr uint32_t kStep = 64;
  static_assert(kCapsuleImageSize % kStep == 0, "whole steps");
  uint64_t l0 = 0xCBF29CE484222325ull, l1 = l0 ^ 1, l2 = l0 ^ 2, l3 = l0 ^ 3, l4 = l0 ^ 4,
           l5 = l0 ^ 5, l6 = l0 ^ 6, l7 = l0 ^ 7;
  for (const uint8_t* p = capsule; p != capsule + kCapsuleImageSize; p += kStep) {
    uint64_t w[8];
    memcpy(w, p, kStep);
    l0 = (l0 ^ w[0]) * kPrime;
    l1 = (l1 ^ w[1]) * kPrime;
    l2 = (l2 ^ w[2]) * kPrime;
    l3 = (l3 ^ w[3]) * kPrime;
    l4 = (l4 ^ w[4]) * kPrime;
    l5 = (l5 ^ w[5]) * kPrime;
    l6 = (l6 ^ w[6]) * kPrime;
    l7 = (l7 ^ w[7]) * kPrime;
  }
  const uint64_t lanes[] = {l0, l1, l2, l3, l4, l5, l6, l7};
  uint64_t digest = 0;
  for (uint64_t lane : lanes) digest = (digest ^ lane) * kPrime;
  return digest;
}

}  // namespace fwux
