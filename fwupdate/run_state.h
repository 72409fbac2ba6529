// Run state of the firmware update library: run flags, result codes, message
// texts, the caller-identity rules and the module-level state kept between
// calls.
#pragma once

#include <stdint.h>

namespace fwux {

// --- run flags (every other bit has no effect) ---
constexpr uint32_t FLAG_VALIDATE_ONLY = 0x80000000u;
constexpr uint32_t FLAG_SKIP_BOARD_CHECKS = 0x00000008u;
constexpr uint32_t FLAG_ALT_METHOD = 0x00000010u;
constexpr uint32_t FLAG_PARTIAL = 0x00000100u;
constexpr uint32_t FLAG_WRITE_RECORD_AREA = 0x00000400u;
constexpr uint32_t FLAG_CLEAR_NV = 0x00000800u;
constexpr uint32_t FLAG_REPLACE_BSA = 0x00001000u;
constexpr uint32_t FLAG_SKIP_FV_CHECK = 0x00002000u;
constexpr uint32_t FLAG_SET_FTM_ACTIVE = 0x00008000u;

// --- result codes ---
constexpr uint32_t kOk = 0;
constexpr uint32_t kErrProjectId = 0x80000001u;
constexpr uint32_t kErrModelId = 0x80000002u;
constexpr uint32_t kErrBrand = 0x80000004u;
constexpr uint32_t kErrOutdated = 0x80000005u;
constexpr uint32_t kErrVolumeLayout = 0x80000009u;
constexpr uint32_t kErrNoBootEfiRecord = 0x80000010u;
constexpr uint32_t kErrFlashWindow = 0x80000021u;  // also: backup buffer too small
constexpr uint32_t kErrTopWindow = 0x80000022u;    // also: caller identity refused
constexpr uint32_t kErrSecureService = 0x80000023u;
constexpr uint32_t kErrNoDataBuffer = 0x80000024u;
constexpr uint32_t kErrNoCommandBlock = 0x80000025u;
constexpr uint32_t kErrMapDataBuffer = 0x80000026u;
constexpr uint32_t kErrMapCommandBlock = 0x80000027u;
constexpr uint32_t kErrFlashStepFailed = 0x80000030u;
constexpr uint32_t kErrCapsuleFormat = 0x80001000u;
constexpr uint32_t kErrCapsuleLoad = 0x80001001u;
constexpr uint32_t kErrSecurity = 0x80001002u;
constexpr uint32_t kErrBackupPolicy = 0x80001004u;

constexpr uint32_t kErrCallerRefused = kErrTopWindow;
// A call made while another one runs (from the progress routine): the flash
// window belongs to the call in progress.
constexpr uint32_t kErrCallInProgress = kErrFlashWindow;
constexpr uint32_t kErrBackupBufferSize = kErrFlashWindow;

// --- message texts ---
extern const char kMsgDriverShell[];
extern const char kMsgIntegrity[];
extern const char kMsgFileFormat[];
extern const char kMsgSecureLoad[];
extern const char kMsgSecurityVerification[];
extern const char kMsgOutdated[];
extern const char kMsgUpdateDone[];
extern const char kMsgValidationDone[];
extern const char kMsgFlashStepFailed[];
extern const char kMsgBiosSize[];
extern const char kMsgBackupPolicy[];
extern const char kMsgReadDone[];

// Replaces FWUX_message whole, terminator included.
void set_message(const char* text);

// --- caller identity ---
// What a caller identity may do. `validationRequest`: a validation run sends
// the verification request; `updateMethod`: the method an update run's
// request carries; `directFlash`: an update run goes on to write the flash
// itself instead of leaving the verified capsule to the firmware.
struct CallerRights {
  bool accepted;
  bool validationRequest;
  uint8_t updateMethod;
  bool directFlash;
};
CallerRights caller_rights(uint32_t callerId);

// --- module-level run state ---
constexpr int kPlannedRegions = 8;  // R1..R8 carry a block count
struct RunState {
  uint32_t runFlags;
  uintptr_t callback;
  int32_t regionCount[kPlannedRegions];
  // The capsule as the last successful validation run left it: an update run
  // that writes the flash itself must write those bytes.
  bool haveVerifiedCapsule;
  uint64_t verifiedCapsuleDigest;
};
extern RunState g_run;

inline bool validation_run() {
  return (g_run.runFlags & FLAG_VALIDATE_ONLY) != 0;
}
inline bool flag_set(uint32_t flag) {
  return (g_run.runFlags & flag) != 0;
}

}  // namespace fwux
