// Run state of the firmware update library: message texts, the
// caller-identity rules and the module-level state kept between calls.
#pragma once

#include <stdint.h>

#include "vexa/fwux.h"

namespace fwux {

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
