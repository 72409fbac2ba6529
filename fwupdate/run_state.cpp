#include "run_state.h"

#include <string.h>

#include "vexa/fwux.h"

// Board and firmware facts read by the host; fixed at build time.
extern "C" {
char FWUX_mb[20] = "ORBIT-X100-B-LINK";
char FWUX_customer[8] = "VEXA";
char FWUX_major_version[4] = "04";
char FWUX_minor_version[4] = "11";
uint32_t FWUX_flash_size = 0x02000000u;
char FWUX_date[12] = "09/07/2022";
// With this initial value bits 8..15 are 0xFF and no table entry matches, so caller_rights gives
// accepted = false until the host stores an identity.
uint32_t FWUX_caller_id = 0xFFFFFFFFu;
char FWUX_Model_String[20] = "ORBIT X100-B LINK";
uint32_t FWUX_systemflag = 6;
uint32_t FWUX_pmbase = 0x1800;
uint32_t FWUX_A_S5_Pkg = 7;
uint32_t FWUX_logo = 1;
uint32_t FWUX_product = 0;
uint32_t FWUX_boot_block_version = 0;
uint32_t FWUX_hardware_compatible_version = 0;
int32_t FWUX_block_count = 0;
char FWUX_message[128] = "";
}

namespace fwux {

const char kMsgDriverShell[] = "Driver shell error.";
const char kMsgIntegrity[] = "Image integrity check failed.";
const char kMsgFileFormat[] =
    "The file format is not correct. Ensure that the filename extension is .CAP.";
const char kMsgSecureLoad[] = "Failed to securely load BIOS.";
const char kMsgSecurityVerification[] = "Security verification failed.";
const char kMsgOutdated[] = "Image outdated. ";
const char kMsgUpdateDone[] = "BIOS update successfully completed. ";
const char kMsgValidationDone[] = "Image validation sucessfully completed. ";
const char kMsgFlashStepFailed[] = "Flash erase or write failed.";
const char kMsgBiosSize[] = "Incorrect bios size in DMI.";
const char kMsgBackupPolicy[] = "BIOS backup is not supported due to security policy.";
const char kMsgReadDone[] = "Image read successfully completed.";

// Zeroed at load: validation_run() is false and no verified capsule is on record.
RunState g_run = {};

void set_message(const char* text) {
  size_t n = strlen(text);
  // Text of 128 characters or more is cut to 127, which leaves the last byte for the terminator.
  if (n >= sizeof FWUX_message) n = sizeof FWUX_message - 1;
  memcpy(FWUX_message, text, n);
  FWUX_message[n] = '\0';
}

namespace {

// Callers whose update the firmware completes itself, by the low word of
// their identity.
struct HandoffCaller {
  uint16_t lowWord;
  uint8_t updateMethod;
};
constexpr HandoffCaller kHandoffCallers[] = {
    // low word  method of the update run's request
    {0x0101, 2}, {0x0200, 2}, {0x0202, 2}, {0x2101, 2}, {0x0300, 4},
};

// Flashing callers carry 0x01 in bits 8..15 of their identity.
constexpr uint8_t kFlashingCallerClass = 0x01;
constexpr uint8_t kDefaultMethod = 2;

}  // namespace

CallerRights caller_rights(uint32_t callerId) {
  const uint16_t lowWord = static_cast<uint16_t>(callerId & 0xFFFFu);
  // The table must be searched before the class test: 0x0101 also has 0x01 in bits 8..15 and would
  // otherwise gain directFlash. The upper half is ignored, so 0x00050300 matches 0x0300 and gets
  // method 4.
  for (const HandoffCaller& c : kHandoffCallers) {
    if (c.lowWord == lowWord) return {true, false, c.updateMethod, false};
  }
  // For example, 0x0102 is in no table row but has class 0x01, so it may validate and flash
  // directly; 0x0402 gets neither and is not accepted.
  const bool flashing = ((callerId >> 8) & 0xFFu) == kFlashingCallerClass;
  return {flashing, flashing, kDefaultMethod, flashing};
}

}  // namespace fwux
