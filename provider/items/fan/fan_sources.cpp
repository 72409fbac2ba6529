#include "items/fan/fan_sources.h"

#include <string.h>

#include "bus/superio.h"
#include "framework/registration.h"
#include "hwaccess/acpi.h"
#include "hwaccess/trace.h"
#include "items/fan/fan_headers.h"
#include "items/fan/fan_ids.h"
#include "items/hwmon/sensor_ids.h"

namespace vexa {

namespace {

// clang-format off
// The software temperature input of each fan-control bank (in bank 0x0C)
// and the source code that makes the controller follow it.
struct SoftTemperatureInput {
  uint8_t bank;
  uint8_t inputReg;
  uint8_t code;
};
constexpr SoftTemperatureInput kSoftTemperatureInputs[] = {
  // bank  input  code     header
  {0x01,   0x2F,  0x0B},  // "Chassis Fan 1"
  {0x08,   0x35,  0x0B},  // "Chassis Fan 2"
  {0x09,   0x37,  0x0B},  // "Chassis Fan 3"
  {0x0A,   0x39,  0x0B},  // "AIO Pump"
  {0x0B,   0x3C,  0x1F},  // "Chassis Fan 4"
};

// Source codes of the items that can be named as sources.
struct SourceCode {
  uint32_t id;
  uint8_t code;
  uint8_t codeOnBankB;
};
constexpr SourceCode kSourceCodes[] = {
  // id                              code  on bank 0x0B
  {kSensorCpuTemperature,            0x1C, 0x1C},  // "CPU"
  {kSensorMotherboardTemperature,    0x01, 0x01},  // "Motherboard"
  {kSensorVrmThermistor,             0x03, 0x03},  // "VRM Thermistor"
  {kGpuTemperature,                  0x0B, 0x1F},  // "GPU Temperature"
  {kDramTemperature,                 0x0B, 0x1F},  // "DRAM Temperature"
};
// clang-format on

constexpr uint8_t kSoftTemperatureBank = 0x0C;
constexpr uint8_t kBankB = 0x0B;
constexpr uint8_t kNoBank = 0xFF;
// Fan controller registers, in the fan's bank.
constexpr uint8_t kSourceReg = 0x00;
constexpr uint8_t kSecondSourceReg = 0x1D;
constexpr uint8_t kThirdSourceReg = 0x1E;
constexpr uint8_t kMultiSourceReg = 0x1F;
constexpr uint8_t kMultiSourceEnable = 0x01;
constexpr uint8_t kSourceBits = 0x1F;
// Super I/O register 0x28 bit 4 (logical device 0x07): cleared while the
// fan controllers are changed.
constexpr uint8_t kFanControlDevice = 0x07;
constexpr uint8_t kFanControlReg = 0x28;
constexpr uint8_t kFanControlFollow = 0x10;
// The multi-source selection waits for the lock less than the items.
constexpr uint32_t kSelectionLockAttempts = 1000;
// Input words are counted in one byte.
constexpr uint32_t kMaxInputWords = 255;

uint8_t DefaultSourceCode(bool isB) {
  return isB ? 0x0A : 0x1F;
}

uint8_t FanBank(uint32_t fan) {
  const FanHeader* header = FanHeaderAt(fan);
  return header != nullptr ? header->bank : kNoBank;
}

void SetSourceBits(uint8_t bank, uint8_t reg, uint8_t code) {
  const uint8_t old = HwmReadReg(bank, reg);
  HwmWriteReg(bank, reg, static_cast<uint8_t>((old & ~kSourceBits) | (code & kSourceBits)));
}

void ChangeBits(uint8_t bank, uint8_t reg, uint8_t mask, bool set) {
  const uint8_t old = HwmReadReg(bank, reg);
  HwmWriteReg(bank, reg, static_cast<uint8_t>(set ? old | mask : old & ~mask));
}

// The host's input words: up to the terminator or the end of its buffer,
// never past either. False (nothing read) for a missing buffer with a size.
bool ReadInputWords(const ItemStatus* st, uint32_t* words, uint32_t* count) {
  *count = 0;
  if (st->buffer == nullptr) return st->bufferSize == 0;
  const uint8_t* bytes = static_cast<const uint8_t*>(st->buffer);
  const uint32_t available = st->bufferSize / 4;
  while (*count < available && *count < kMaxInputWords) {
    uint32_t w = 0;
    memcpy(&w, bytes + *count * 4, 4);
    if (w == kSourceEnd) break;
    words[(*count)++] = w;
  }
  return true;
}

C_FAN_SOURCE_LIST* SourceList(uint32_t n) {
  return static_cast<C_FAN_SOURCE_LIST*>(ItemById(kFanSourceListFirst + n));
}

}  // namespace

uint8_t MapFanTemperatureSource(uint32_t id, bool isB) {
  for (const SourceCode& s : kSourceCodes)
    if (s.id == id) return isB ? s.codeOnBankB : s.code;
  return kUnmappedSource;
}

bool TideFanMultiSourceSelection(uint32_t source, uint8_t fan, uint32_t s1, uint32_t s2,
                                 uint32_t s3) {
  Trace("TideFanMultiSourceSelection, FanId = %x, Source = %x \n", fan, source);
  const uint8_t bank = FanBank(fan);
  // A fan without a header has no controller to program.
  if (bank == kNoBank) return true;
  if (AcquireGlobalLock(kSelectionLockAttempts) == 0) return false;
  SioClearBits(kFanControlDevice, kFanControlReg, kFanControlFollow);
  const bool isB = bank == kBankB;
  const bool multi = source == kSourceEnd;
  uint8_t c0 = MapFanTemperatureSource(multi ? s1 : source, isB);
  uint8_t c1 = multi ? MapFanTemperatureSource(s2, isB) : kUnmappedSource;
  uint8_t c2 = multi && s3 != 0 ? MapFanTemperatureSource(s3, isB) : kUnmappedSource;
  // An unmapped source follows the default source, never code 0xFF (which
  // would set the register's other bits too).
  const uint8_t d = DefaultSourceCode(isB);
  if (c0 == kUnmappedSource) c0 = d;
  if (c1 == kUnmappedSource) c1 = d;
  if (c2 == kUnmappedSource) c2 = d;
  ChangeBits(bank, kMultiSourceReg, kMultiSourceEnable, false);
  SetSourceBits(bank, kSourceReg, c0);
  if (multi) {
    SetSourceBits(bank, kSourceReg, c0);
    SetSourceBits(bank, kSecondSourceReg, c1);
    SetSourceBits(bank, kThirdSourceReg, c2);
    ChangeBits(bank, kMultiSourceReg, kMultiSourceEnable, true);
  }
  SioSetBits(kFanControlDevice, kFanControlReg, kFanControlFollow);
  ReleaseGlobalLock();
  return true;
}

void C_SIO_FAN_SOURCE_ITEM::SetItem(ItemStatus* st) {
  Trace("SW Call SetItem 0x04060022.\n");
  uint32_t words[kMaxInputWords];
  uint32_t n = 0;
  if (!ReadInputWords(st, words, &n)) {
    st->status = kStatusFailed;
    return;
  }
  if (n % 2 != 0) {
    Trace("Error: Wrong input buffer size = %d.\n", n);
    st->status = kStatusDone;
    return;
  }
  if (AcquireGlobalLock(kGlobalLockAttempts) == 0) {
    st->status = kStatusFailed;
    return;
  }
  SioClearBits(kFanControlDevice, kFanControlReg, kFanControlFollow);
  for (uint32_t i = 0; i < n / 2; ++i) {
    const uint8_t fan = static_cast<uint8_t>(words[2 * i]);
    const uint8_t t = static_cast<uint8_t>(words[2 * i + 1]);
    const uint8_t bank = FanBank(fan);
    if (bank == kNoBank) {
      // Past the six headers: no controller to feed.
      Trace("Error: Wrong Fan %d Bank = 0x%x.\n", fan, bank);
      break;
    }
    Trace("Fan %d Bank = 0x%x, Temperature = %d.\n", fan, bank, t);
    if (bank == kCpuFanBank) {
      Trace("Warning: Skip Fan %d Bank = 0x%x (CPU Fan).\n", fan, bank);
      continue;
    }
    const SoftTemperatureInput* input = nullptr;
    for (const SoftTemperatureInput& in : kSoftTemperatureInputs)
      if (in.bank == bank) input = &in;
    if (input == nullptr) {
      Trace("Error: Wrong Fan %d Bank = 0x%x.\n", fan, bank);
      break;
    }
    HwmWriteReg(kSoftTemperatureBank, input->inputReg, t);
    ChangeBits(bank, kMultiSourceReg, kMultiSourceEnable, false);
    SetSourceBits(bank, kSourceReg, input->code);
  }
  SioSetBits(kFanControlDevice, kFanControlReg, kFanControlFollow);
  ReleaseGlobalLock();
  st->status = kStatusDone;
}

void C_FAN_MULTI_SOURCE_SWITCH_ITEM::GetItem(ItemStatus* st) {
  Trace("Group04 MultiSource Switch - GetItem 0x%x.\n", info_.id);
  if (st->buffer == nullptr && st->bufferSize != 0) {
    st->status = kStatusFailed;
    return;
  }
  const uint32_t n = static_cast<uint32_t>(st->value);
  C_FAN_SOURCE_LIST* list = n < kFanSourceLists ? SourceList(n) : nullptr;
  const uint32_t m = list != nullptr ? list->GetSourceCnt() : 0;
  // The ids and the terminator must fit in the host's buffer.
  if (st->buffer == nullptr || st->bufferSize < (m + 1) * 4) {
    st->status = kStatusBufferTooSmall;
    return;
  }
  uint8_t* out = static_cast<uint8_t*>(st->buffer);
  uint32_t reported = m;
  if (list != nullptr) {
    for (uint32_t i = 0; i < m; ++i) {
      const uint32_t id = list->GetSource(i);
      memcpy(out + i * 4, &id, 4);
    }
  } else {
    reported = 1;
  }
  memcpy(out + m * 4, &kSourceEnd, 4);
  Trace("bSourceCnt = %08X.\n", reported);
  st->bufferSize = reported * 4;
  st->status = kStatusDone;
}

void C_FAN_MULTI_SOURCE_SWITCH_ITEM::SetItem(ItemStatus* st) {
  Trace("Group04 MultiSource Switch - SetItem 0x%x.\n", info_.id);
  uint32_t words[kMaxInputWords];
  uint32_t n = 0;
  if (!ReadInputWords(st, words, &n)) {
    st->status = kStatusFailed;
    return;
  }
  Trace("bSourceCnt = %08X.\n", n);
  if (n < 2) {
    st->status = kStatusDone;
    return;
  }
  const uint32_t k = n - 1;
  Trace("bSourceCnt = %08X:\n", k);
  const uint8_t fan = static_cast<uint8_t>(words[0]);
  C_FAN_SOURCE_LIST* list = fan >= 1 && fan < kFanSourceLists ? SourceList(fan) : nullptr;
  if (list == nullptr) {
    st->status = kStatusDone;
    return;
  }
  // The list is kept even when the controller cannot be programmed now.
  list->SetSourceCnt(k);
  for (uint32_t i = 0; i < k; ++i) list->SetSource(i, words[1 + i]);
  bool programmed = false;
  if (k == 3)
    programmed = TideFanMultiSourceSelection(kSourceEnd, fan, words[1], words[2], words[3]);
  else if (k == 2)
    programmed = TideFanMultiSourceSelection(kSourceEnd, fan, words[1], words[2], 0);
  else
    programmed = TideFanMultiSourceSelection(words[1], fan, 0, 0, 0);
  st->status = programmed ? kStatusDone : kStatusFailed;
}

C_FAN_SOURCE_LIST::C_FAN_SOURCE_LIST(const ItemInfo* info) : C_ITEM(info) {
  for (uint32_t& s : sources_) s = kSourceEnd;
}

void C_FAN_SOURCE_LIST::GetItem(ItemStatus* st) {
  st->status = kStatusDone;
}

void C_FAN_SOURCE_LIST::SetItem(ItemStatus* st) {
  st->status = kStatusDone;
}

void C_FAN_SOURCE_LIST::SetSourceCnt(uint32_t count) {
  if (count < kCapacity) count_ = static_cast<uint8_t>(count);
  Trace("SetSourceCnt = %08X:\t", count_);
}

void C_FAN_SOURCE_LIST::SetSource(uint32_t index, uint32_t id) {
  if (index < count_) sources_[index] = id;
  // Past the list there is nothing stored to show.
  Trace("SetSource = %08X:\t", index < kCapacity ? sources_[index] : kSourceEnd);
}

uint32_t C_FAN_SOURCE_LIST::GetSourceCnt() {
  Trace("GetSourceCnt  = %08X:\t", count_);
  return count_;
}

uint32_t C_FAN_SOURCE_LIST::GetSource(uint32_t index) {
  Trace("GetSource = %08X:\t", index < kCapacity ? sources_[index] : kSourceEnd);
  return index < count_ ? sources_[index] : kSourceEnd;
}

void C_SW_TEMPERATURE_ITEM::GetItem(ItemStatus* st) {
  if (value_ == kSourceEnd) {
    st->status = kStatusFailed;
    return;
  }
  st->value = static_cast<int32_t>(value_);
  st->status = kStatusDone;
}

void C_SW_TEMPERATURE_ITEM::SetItem(ItemStatus* st) {
  value_ = static_cast<uint32_t>(st->value);
  // The firmware may be reading the controllers' inputs.
  if (AcquireGlobalLock(kGlobalLockAttempts) == 0) {
    st->status = kStatusFailed;
    return;
  }
  ReleaseGlobalLock();
  st->status = kStatusDone;
}

}  // namespace vexa
