#include "bus/mailbox.h"

#include "hwaccess/primitives.h"

namespace vexa {

namespace {

constexpr uint64_t kRunBit = 1ull << 63;
constexpr uint32_t kIdlePolls = 1000;
constexpr uint32_t kIdlePollMs = 1;
// The processor settles its reply before it can be trusted: two read-backs
// this far apart must agree.
constexpr uint32_t kReadbackSettleMs = 10;

// VF word fields.
constexpr uint32_t kVfTargetShift = 8;
constexpr uint32_t kVfTargetMask = 0xFFF;
constexpr uint32_t kVfModeShift = 20;
constexpr uint32_t kVfOffsetShift = 21;
constexpr uint32_t kVfOffsetMask = 0x7FF;
constexpr uint32_t kOffsetSignBit = 0x400;

// FIVR configuration word bits carried in FivrConfig.
constexpr uint32_t kFivrBit2 = 1u << 2;
constexpr uint32_t kFivrBit3 = 1u << 3;

struct CtdpOptimizeRow {
  uint32_t bins;
  uint8_t cores;
  uint8_t atomCores;
  uint32_t value;
};

// Optimised package power limit in watts, by unlock state and core counts.
constexpr CtdpOptimizeRow kCtdpOptimize[] = {
    // bins  P  E   W
    {7, 8, 16, 70},
    {7, 8, 8, 80},
    {7, 6, 8, 70},
};

uint32_t Exchange(uint32_t commandWord, uint32_t data, uint32_t* reply, uint32_t* completion) {
  const uint32_t idle = MailboxWaitIdle();
  if (idle != kMailboxOk) return idle;
  WriteMsr(kMsrOcMailbox, kRunBit | uint64_t{commandWord} << 32 | data);
  // Still busy after the request: the read-backs tell what there is.
  MailboxWaitIdle();
  uint64_t first = 0;
  uint64_t second = 0;
  ReadMsr(kMsrOcMailbox, &first);
  DelayMs(kReadbackSettleMs);
  ReadMsr(kMsrOcMailbox, &second);
  if ((first >> 32) != (second >> 32) && (first & 0xFFFFFFFFu) != (second & 0xFFFFFFFFu))
    return kMailboxReadbackDiffers;
  *completion = static_cast<uint32_t>(first >> 32) & 0xFFu;
  if (reply) *reply = static_cast<uint32_t>(first);
  return kMailboxOk;
}

uint32_t DataWord(const uint8_t request[8]) {
  return uint32_t{request[0]} | uint32_t{request[1]} << 8 | uint32_t{request[2]} << 16 |
         uint32_t{request[3]} << 24;
}
uint32_t CommandWord(const uint8_t request[8]) {
  return MailboxCommandWord(request[4], request[5], request[6]);
}

void PutRequest(uint8_t request[8], uint32_t data, uint8_t command, uint8_t domain,
                uint8_t subIndex) {
  request[0] = static_cast<uint8_t>(data);
  request[1] = static_cast<uint8_t>(data >> 8);
  request[2] = static_cast<uint8_t>(data >> 16);
  request[3] = static_cast<uint8_t>(data >> 24);
  request[4] = command;
  request[5] = domain;
  request[6] = subIndex;
  request[7] = 0;
}

uint32_t PackVfWord(const VfSettings& vf) {
  uint16_t target = 0;
  int16_t offset = 0;
  TargetVoltageConvert(vf.VoltageTarget, &target, kToMailboxUnits);
  OffsetVoltageConvert(vf.VoltageOffset, &offset, kToMailboxUnits);
  return uint32_t{vf.MaxOcRatio} | (uint32_t{target} & kVfTargetMask) << kVfTargetShift |
         (uint32_t{vf.VoltageTargetMode} & 1u) << kVfModeShift |
         (static_cast<uint32_t>(static_cast<uint16_t>(offset)) & kVfOffsetMask) << kVfOffsetShift;
}

// Sends the request `command` built for `record`; the reply's data word goes
// to `reply` when there is one.
uint32_t Request(const void* record, uint8_t command, uint32_t* reply, uint32_t* completion) {
  uint8_t request[8];
  BuildMailboxRequest(record, request, command);
  return Exchange(CommandWord(request), DataWord(request), reply, completion);
}

}  // namespace

uint32_t MailboxWaitIdle() {
  bool busy = true;
  for (uint32_t pass = 0; pass < kIdlePolls && busy; ++pass) {
    uint64_t value = 0;
    ReadMsr(kMsrOcMailbox, &value);
    busy = (value & kRunBit) != 0;
    DelayMs(kIdlePollMs);
  }
  return busy ? kMailboxBusy : kMailboxOk;
}

uint32_t MailboxSend(uint32_t commandWord, uint32_t data, uint32_t* completion) {
  return Exchange(commandWord, data, nullptr, completion);
}

uint32_t MailboxReceive(uint32_t commandWord, uint32_t* data, uint32_t* completion) {
  return Exchange(commandWord, *data, data, completion);
}

void BuildMailboxRequest(const void* record, uint8_t request[8], uint8_t command) {
  FillBytes(request, 0, 8);
  switch (command) {
    case kMailboxReadCapabilities: {
      const auto* caps = static_cast<const OcCapabilities*>(record);
      PutRequest(request, 0, command, caps->Domain, 0);
      break;
    }
    case kMailboxReadVf: {
      const auto* vf = static_cast<const VfSettings*>(record);
      PutRequest(request, 0, command, vf->Domain, vf->SubIndex);
      break;
    }
    case kMailboxWriteVf: {
      const auto* vf = static_cast<const VfSettings*>(record);
      PutRequest(request, PackVfWord(*vf), command, vf->Domain, vf->SubIndex);
      break;
    }
    case kMailboxReadFivr:
      PutRequest(request, 0, command, 0, 0);
      break;
    case kMailboxWriteFivr: {
      const auto* fivr = static_cast<const FivrConfig*>(record);
      const uint32_t data =
          ((fivr->Bit2 & 1u) ? kFivrBit2 : 0) | ((fivr->Bit3 & 1u) ? kFivrBit3 : 0);
      PutRequest(request, data, command, 0, 0);
      break;
    }
    default:
      break;
  }
}

void TargetVoltageConvert(uint32_t value, uint16_t* out, uint32_t direction) {
  if (value == 0) {
    *out = 0;
  } else if (direction == kToMailboxUnits) {
    // 4000 mV and above would need a thirteenth bit.
    const uint32_t mv = value > kMaxTargetMv ? kMaxTargetMv : value;
    *out = static_cast<uint16_t>((mv * 1024 + 500) / 1000);
  } else {
    *out = static_cast<uint16_t>((value * 1000 + 512) >> 10);
  }
}

void OffsetVoltageConvert(int32_t value, int16_t* out, uint32_t direction) {
  if (value == 0) {
    *out = 0;
    return;
  }
  if (direction == kToMailboxUnits) {
    const uint16_t v = static_cast<uint16_t>(value);
    const bool negative = (v & 0x8000u) != 0;
    uint32_t magnitude = negative ? (static_cast<uint16_t>(-v) & 0x7FFFu) : v;
    // ±1000 mV would reach the sign bit of the 11-bit field.
    if (magnitude > kMaxOffsetMv) magnitude = kMaxOffsetMv;
    const uint32_t units = (magnitude * 1024 + 500) / 1000;
    *out =
        static_cast<int16_t>(negative ? -static_cast<int32_t>(units) : static_cast<int32_t>(units));
  } else {
    const uint32_t field = static_cast<uint32_t>(value) & kVfOffsetMask;
    const bool negative = (field & kOffsetSignBit) != 0;
    // The 11-bit field's own magnitude: 0x400 is -1024 units.
    const uint32_t magnitude = negative ? ((0x800u - field) & 0x7FFu) : field;
    const int32_t mv = static_cast<int32_t>((magnitude * 1000 + 512) / 1024);
    *out = static_cast<int16_t>(negative ? -mv : mv);
  }
}

uint32_t QueryOcCapabilities(OcCapabilities* caps, uint32_t* completion) {
  uint32_t data = 0;
  const uint32_t status = Request(caps, kMailboxReadCapabilities, &data, completion);
  if (MailboxSucceeded(status, *completion)) {
    caps->MaxRatio = static_cast<uint8_t>(data);
    caps->RatioUnlocked = (data >> 8) & 1u;
    caps->VoltageOverrideAllowed = (data >> 9) & 1u;
    caps->VoltageOffsetAllowed = (data >> 10) & 1u;
  }
  return status;
}

uint32_t ReadVfSettings(VfSettings* vf, uint32_t* completion) {
  uint32_t data = 0;
  const uint32_t status = Request(vf, kMailboxReadVf, &data, completion);
  if (MailboxSucceeded(status, *completion)) {
    vf->MaxOcRatio = static_cast<uint8_t>(data);
    vf->VoltageTargetMode = (data >> kVfModeShift) & 1u;
    TargetVoltageConvert((data >> kVfTargetShift) & kVfTargetMask, &vf->VoltageTarget,
                         kToMillivolts);
    OffsetVoltageConvert(static_cast<int32_t>((data >> kVfOffsetShift) & kVfOffsetMask),
                         &vf->VoltageOffset, kToMillivolts);
  }
  return status;
}

uint32_t WriteVfSettings(VfSettings vf, uint32_t* completion) {
  return Request(&vf, kMailboxWriteVf, nullptr, completion);
}

uint32_t GetFivrConfig(FivrConfig* fivr, uint32_t* completion) {
  uint32_t data = 0;
  const uint32_t status = Request(fivr, kMailboxReadFivr, &data, completion);
  if (MailboxSucceeded(status, *completion)) {
    fivr->Bit2 = (data & kFivrBit2) ? 1 : 0;
    fivr->Bit3 = (data & kFivrBit3) ? 1 : 0;
  }
  return status;
}

uint32_t SetFivrConfig(FivrConfig fivr, uint32_t* completion) {
  return Request(&fivr, kMailboxWriteFivr, nullptr, completion);
}

void GetCtdpOptimizeValue(uint32_t cpuGeneration, uint8_t cores, uint8_t atomCores,
                          uint32_t* value) {
  uint64_t flex = 0;
  ReadMsr(kMsrFlexRatio, &flex);
  const uint32_t bins = OverclockingBins(flex);
  if (cpuGeneration != 1 && cpuGeneration != 2) return;
  for (const CtdpOptimizeRow& row : kCtdpOptimize) {
    if (row.bins == bins && row.cores == cores && row.atomCores == atomCores) {
      *value = row.value;
      return;
    }
  }
}

bool ProcessorFullyUnlocked() {
  uint64_t flex = 0;
  ReadMsr(kMsrFlexRatio, &flex);
  return OverclockingBins(flex) == kFullyUnlockedBins;
}

}  // namespace vexa
