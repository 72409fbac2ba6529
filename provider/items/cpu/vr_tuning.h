// Tuning options of the processor's voltage regulators: each option index
// maps to register codes of the VR controller (or of the input-voltage
// regulator), written and read back over SMBus while the ACPI global lock
// keeps the firmware off the bus.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "bus/smbus.h"
#include "framework/nvram_item.h"

namespace vexa {

// SMBus addresses of the regulators.
constexpr uint8_t kVrControllerAddress = 0x20;
constexpr uint8_t kMps2940Address = 0x22;

// How an option reaches the hardware.
enum class VrmKind : uint8_t {
  kModeOnly,    // no register: the index is only remembered
  kCode,        // one code per index, in the `mask` bits of each register
  kPowerDuty,   // the duty-control sequence over registers 0x0F..0x12
  kPowerPhase,  // the phase-control sequence over the mode and phase registers
};

constexpr uint32_t kNoIndex = 0xFFFFFFFFu;

// The register side of one option: `codes` holds one row of `rowSize` codes
// per index, `rows` rows; a code goes in the `mask` bits of each register.
// SetItem accepts indexes 0..`limit`, plus `noAccessIndex`, which only
// becomes the current index.
struct VrmCodes {
  VrmKind kind = VrmKind::kCode;
  uint8_t device = kVrControllerAddress;
  SmbusRegs regs = {};
  uint8_t mask = 0xFF;
  const uint8_t* codes = nullptr;
  uint8_t rowSize = 1;
  uint32_t rows = 0;
  uint32_t limit = kNoIndex;  // without codes any index is taken
  uint32_t noAccessIndex = kNoIndex;
  const char* getTrace = nullptr;  // with the index read
  const char* setTrace = nullptr;  // with the index and the byte written
};

// An option with its code table: every row of the table is an index SetItem
// takes, whether or not the host lists an option for it.
template <size_t N>
constexpr VrmCodes WithCodes(VrmCodes option, const uint8_t (&codes)[N]) {
  option.codes = codes;
  option.rows = static_cast<uint32_t>(N / option.rowSize);
  option.limit = option.rows - 1;
  return option;
}

// How the variable field holds the index.
enum class VrmStored : uint8_t { kIndex, kIndexPlus1 };

struct VrmOption {
  uint32_t offset;  // of the variable field
  uint32_t size;
  VrmStored stored;
  const VrmCodes* codes;
  bool graphics = false;  // not for boards without integrated graphics
};

class C_VRM_OPTION_ITEM : public C_NVRAM_ITEM {
 public:
  C_VRM_OPTION_ITEM(const ItemInfo* info, VrmOption option);
  void GetItem(ItemStatus* st) override;
  void SetItem(ItemStatus* st) override;

 protected:
  // For the fixed-frequency items: no variable read.
  struct NoVariable {};
  C_VRM_OPTION_ITEM(const ItemInfo* info, VrmOption option, NoVariable);

  bool Accepts(uint32_t index) const;
  // With the lock held: the index the registers show (false when a read
  // failed), and the writes of an index.
  bool ReadIndex(uint32_t* index);
  bool WriteIndex(uint32_t index);
  void HideWithoutGraphics();

  VrmOption option_;
  uint32_t index_ = 0;
};

// The fixed switching frequencies: the field is never used; the index starts
// at the descriptor's default.
class C_VRM_FIXED_FREQ_ITEM : public C_VRM_OPTION_ITEM {
 public:
  C_VRM_FIXED_FREQ_ITEM(const ItemInfo* info, VrmOption option);
};

}  // namespace vexa
