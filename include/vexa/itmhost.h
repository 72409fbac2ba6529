// The item host's interface as the plug-in sees it: the two records it
// exchanges with the host with their result codes, operation bits, flag bits
// and unit codes, the three per-item callbacks and the host's Register export
// (ITMHOST.dll).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Item descriptor: ten 32-bit words on the 32-bit host.
typedef struct ItemInfo {
  uint32_t id;
  const char* caption;
  uint32_t flags;
  int32_t defaultValue;
  uint32_t minimum;  // low 24 bits the minimum, top byte a unit code
  int32_t step;
  int32_t count;
  const char* const* options;
  int32_t lowLimit;
  int32_t highLimit;
} ItemInfo;

// The host's record of one GetItem or SetItem call.
typedef struct ItemStatus {
  int32_t status;
  uint32_t reserved4;
  int32_t value;
  uint32_t operation;  // bit 0 store in firmware, bit 1 apply to hardware now
  uint32_t reserved16;
  uint32_t reserved20;
  uint32_t bufferSize;
  void* buffer;
} ItemStatus;

typedef void (*GetInfoCallback)(ItemInfo* info);
typedef ItemStatus* (*GetItemCallback)(ItemStatus* status);
typedef ItemStatus* (*SetItemCallback)(ItemStatus* status);

#if defined(_WIN32) && defined(VEXA_BUILDING_ITMHOST)
#define VEXA_ITMHOST_API __declspec(dllexport)
#elif defined(_WIN32)
#define VEXA_ITMHOST_API __declspec(dllimport)
#else
#define VEXA_ITMHOST_API __attribute__((visibility("default")))
#endif

VEXA_ITMHOST_API int Register(GetInfoCallback getInfo, GetItemCallback getItem,
                              SetItemCallback setItem);

#ifdef __cplusplus
}
#endif

// Operation bits of ItemStatus.operation.
#define ITEM_OPERATION_STORE 1u
#define ITEM_OPERATION_APPLY 2u

#ifdef __cplusplus
namespace vexa {

// Result codes in ItemStatus.status.
constexpr int32_t kStatusPending = -1;  // preset by the callbacks
constexpr int32_t kStatusFailed = 0;
constexpr int32_t kStatusDone = 1;
constexpr int32_t kStatusNotSupported = 2;
constexpr int32_t kStatusDefaultFlag = 0x20;  // done, and the value is the default
constexpr int32_t kStatusDoneDefault = kStatusDone | kStatusDefaultFlag;
constexpr int32_t kStatusBufferTooSmall = 0x40;

// Descriptor flag bits.
constexpr uint32_t kFlagHostInfo = 0x40000000;    // header, information, selector items
constexpr uint32_t kFlagMonitor = 0x20000000;     // hardware-monitor readings
constexpr uint32_t kFlagHardware = 0x08000000;    // talks to hardware
constexpr uint32_t kFlagInternal = 0x04000000;    // not for this hardware: not registered
constexpr uint32_t kFlagBclkLocked = 0x02000000;  // processor not fully unlocked

// The range minimum: the minimum in the low 24 bits, a unit code in the top
// byte that the host interprets.
constexpr uint32_t kMinimumMask = 0x00FFFFFF;
constexpr uint32_t kUnitNone = 0x00;
constexpr uint32_t kUnitGraphicsRatio = 0x02;  // "CPU Graphics Frequency"
constexpr uint32_t kUnitTenMicrovolts = 0xFE;  // external rail voltages
constexpr uint32_t kUnitKilohertz = 0xFF;      // frequencies; "PPT Value[W]" too

}  // namespace vexa
#endif
