// The four exported functions.
#include <string.h>

#include "capsule_validation.h"
#include "flash_access.h"
#include "vexa/fwux.h"
#include "run_state.h"
#include "update_sequence.h"

using namespace fwux;

namespace {

// The host's progress routine runs inside a call; a call it makes back into
// the library would tear down the flash context under the running one.
bool g_callRunning = false;

class CallScope {
 public:
  CallScope() : entered_(!g_callRunning) { g_callRunning = true; }
  ~CallScope() {
    if (entered_) g_callRunning = false;
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;
  bool entered() const { return entered_; }

 private:
  bool entered_;
};

uint32_t capsule_run(uint8_t* capsule, uintptr_t callback, uint32_t flags) {
  g_run.runFlags = FWUX_caller_id != 0 ? flags : 0;
  g_run.callback = callback;
  uint32_t code = open_flash_context();
  if (code != kOk) return code;
  const CapsuleCheck capsuleCheck = validate_capsule(capsule);
  code = capsuleCheck.code;
  if (code == kOk && !capsuleCheck.handedOff) {
    // The firmware verified what the validation run uploaded; the library
    // writes the caller's buffer, which must still hold those bytes.
    if (!validation_run() && g_run.haveVerifiedCapsule &&
        capsule_digest(capsule) != g_run.verifiedCapsuleDigest) {
      set_message(kMsgSecurityVerification);
      code = kErrSecurity;
    }
    if (code == kOk) code = check_installed_firmware();
    // The sequence changes the image inside the caller's capsule in place
    // (carried records).
    if (code == kOk) code = run_update_sequence(capsule + capsuleCheck.imageOffset);
    if (code == kOk && validation_run()) {
      g_run.haveVerifiedCapsule = true;
      g_run.verifiedCapsuleDigest = capsule_digest(capsule);
    }
  }
  close_flash_context();
  return code;
}

}  // namespace

extern "C" {

uint32_t FWUX_check_bios_image(uint8_t* capsule, uintptr_t callback, uint32_t flags) {
  const CallScope scope;
  if (!scope.entered()) return kErrCallInProgress;
  FWUX_block_count = 0;
  if (!caller_rights(FWUX_caller_id).accepted) return kErrCallerRefused;
  const uint32_t code = capsule_run(capsule, callback, flags | FLAG_VALIDATE_ONLY);
  if (code == kOk) set_message(kMsgValidationDone);
  return code;
}

uint32_t FWUX_update_bios_firmware(uint8_t* capsule, uintptr_t callback, uint32_t flags) {
  const CallScope scope;
  if (!scope.entered()) return kErrCallInProgress;
  return capsule_run(capsule, callback, flags);
}

uint32_t FWUX_get_bios_image(uint8_t* buffer, uint32_t* size) {
  const CallScope scope;
  if (!scope.entered()) return kErrCallInProgress;
  set_message(kMsgBiosSize);
  if (size == nullptr || buffer == nullptr || *size < kFlashSize) return kErrBackupBufferSize;
  uint32_t code = open_flash_context();
  if (code != kOk) return code;
  if (probe_secure_flash()) {
    set_message(kMsgBackupPolicy);
    close_flash_context();
    return kErrBackupPolicy;
  }
  enable_flash(true);
  memcpy(buffer, g_context.flashWindow, kFlashSize);
  *size = kFlashSize;
  finish_flash(true);
  close_flash_context();
  set_message(kMsgReadDone);
  return kOk;
}

uint32_t FWUX_check_bios_sw_version(void) {
  return 1;
}

}  // extern "C"
