// The processor's overclocking mailbox (MSR 0x150): the transport, the
// packing of the requests the items use, the voltage unit conversions and
// typed operations for capabilities, voltage/frequency settings and the FIVR
// configuration.
#pragma once

#include <stdint.h>

namespace vexa {

constexpr uint32_t kMsrOcMailbox = 0x150;

// Status codes of the mailbox operations. The processor's completion code
// is returned apart.
constexpr uint32_t kMailboxOk = 0;
constexpr uint32_t kMailboxBusy = 0x80000012u;
constexpr uint32_t kMailboxReadbackDiffers = 0x80000002u;

// Commands.
constexpr uint8_t kMailboxReadCapabilities = 0x01;
constexpr uint8_t kMailboxReadVf = 0x10;
constexpr uint8_t kMailboxWriteVf = 0x11;
constexpr uint8_t kMailboxReadFivr = 0x14;
constexpr uint8_t kMailboxWriteFivr = 0x15;
constexpr uint8_t kMailboxAvxOffset = 0x1A;
constexpr uint8_t kMailboxReadBclk = 0x22;
constexpr uint8_t kMailboxWriteBclk = 0x23;

// Voltage domains.
constexpr uint8_t kDomainCores = 0;
constexpr uint8_t kDomainGraphics = 1;
constexpr uint8_t kDomainRing = 2;
constexpr uint8_t kDomainSystemAgent = 4;
constexpr uint8_t kDomainL2 = 5;

// The high half of the register: command | Domain << 8 | SubIndex << 16.
constexpr uint32_t MailboxCommandWord(uint8_t command, uint8_t domain = 0, uint8_t subIndex = 0) {
  return uint32_t{command} | uint32_t{domain} << 8 | uint32_t{subIndex} << 16;
}

struct OcCapabilities {
  uint8_t MaxRatio;
  uint8_t RatioUnlocked;
  uint8_t VoltageOverrideAllowed;
  uint8_t VoltageOffsetAllowed;
  uint8_t Domain;  // input
};

struct VfSettings {
  uint8_t MaxOcRatio;
  uint8_t VoltageTargetMode;
  uint16_t VoltageTarget;  // mV
  int16_t VoltageOffset;   // mV
  uint8_t SubIndex;        // input
  uint8_t Domain;          // input
};

// Flags for data bits 2 and 3 of the FIVR configuration word.
struct FivrConfig {
  uint8_t Bit2;
  uint8_t Bit3;
};

// Largest magnitudes that keep their field: a 12-bit target, an 11-bit
// two's complement offset.
constexpr uint32_t kMaxTargetMv = 3999;
constexpr uint32_t kMaxOffsetMv = 999;

enum ConvertDirection : uint32_t { kToMailboxUnits = 0, kToMillivolts = 1 };

uint32_t MailboxWaitIdle();
uint32_t MailboxSend(uint32_t commandWord, uint32_t data, uint32_t* completion);
uint32_t MailboxReceive(uint32_t commandWord, uint32_t* data, uint32_t* completion);

void BuildMailboxRequest(const void* record, uint8_t request[8], uint8_t command);

void TargetVoltageConvert(uint32_t value, uint16_t* out, uint32_t direction);
void OffsetVoltageConvert(int32_t value, int16_t* out, uint32_t direction);

uint32_t QueryOcCapabilities(OcCapabilities* caps, uint32_t* completion);
uint32_t ReadVfSettings(VfSettings* vf, uint32_t* completion);
uint32_t WriteVfSettings(VfSettings vf, uint32_t* completion);
uint32_t GetFivrConfig(FivrConfig* fivr, uint32_t* completion);
uint32_t SetFivrConfig(FivrConfig fivr, uint32_t* completion);

void GetCtdpOptimizeValue(uint32_t cpuGeneration, uint8_t cores, uint8_t atomCores,
                          uint32_t* value);

// Whether a request went through: transport and processor both report
// success.
constexpr bool MailboxSucceeded(uint32_t status, const uint32_t& completion) {
  return status == kMailboxOk && completion == 0;
}

// MSR_FLEX_RATIO bits 19:17: the overclocking bins; 7 = fully unlocked.
constexpr uint32_t kMsrFlexRatio = 0x194;
constexpr uint32_t kFullyUnlockedBins = 7;
constexpr uint32_t OverclockingBins(uint64_t flexRatio) {
  return static_cast<uint32_t>(flexRatio >> 17) & 7u;
}
bool ProcessorFullyUnlocked();

}  // namespace vexa
