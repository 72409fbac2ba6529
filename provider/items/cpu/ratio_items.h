// Processor ratio items of group 0x03: the P-core and E-core group
// selectors, the per-group turbo ratio limits, the cache (ring) ratio, the
// integrated-graphics ratio and the AVX ratio offset.
#pragma once

#include <stdint.h>

#include "framework/item.h"
#include "items/cpu/cpu_ids.h"

namespace vexa {

constexpr uint32_t kCoreGroups = 8;
constexpr uint8_t kCommitGroup = 0xFF;

// A pending ratio per core group, for the hardware path and for the
// stored-setting path; 0 means no change. Never cleared, so a later commit
// applies them again.
extern uint8_t PCoreGroupCount;
extern uint8_t PCoreHwPending[kCoreGroups];
extern uint8_t PCoreVarPending[kCoreGroups];
extern uint8_t ECoreHwPending[kCoreGroups];
extern uint8_t ECoreVarPending[kCoreGroups];

struct CoreSelectParams {
  uint32_t countMirror;     // the item whose value is the group count
  uint8_t* publishedCount;  // where the count is also kept, or null
};

constexpr CoreSelectParams kPCoreSelect{.countMirror = kPCoreGroupCountId,
                                        .publishedCount = &PCoreGroupCount};
constexpr CoreSelectParams kECoreSelect{.countMirror = kECoreGroupCountId,
                                        .publishedCount = nullptr};

constexpr uint32_t kMsrTurboRatioLimit = 0x1AD;
constexpr uint32_t kMsrECoreTurboRatioLimit = 0x650;

class C_CORE_SELECT_ITEM : public C_ITEM {
 public:
  C_CORE_SELECT_ITEM(const ItemInfo* info, CoreSelectParams params);
  void GetItem(ItemStatus* st) override;
  void SetItem(ItemStatus* st) override;

 private:
  uint8_t selected_ = 0;
};

enum class CoreKind : uint8_t { kPCoreDefault, kPCore, kECore };

struct TurboRatioParams {
  CoreKind kind;
  uint32_t selectId;
  uint32_t ratioMsr;             // byte k: ratio limit of group k (0: firmware defaults)
  const uint32_t* groupMirrors;  // default ratios, or the stored ratios
  uint32_t modeMirror;           // stored ratio mode
  uint8_t* hwPending;
  uint8_t* varPending;
};

// The default ratios have no ratio register, stored mode or pending ratios of
// their own.
// clang-format off
constexpr TurboRatioParams kPCoreDefaultRatio{.kind = CoreKind::kPCoreDefault, .selectId = kPCoreSelectId, .ratioMsr = 0,                        .groupMirrors = kPCoreDefaultRatioIds, .modeMirror = 0,                 .hwPending = nullptr,        .varPending = nullptr};
constexpr TurboRatioParams kPCoreRatio{       .kind = CoreKind::kPCore,        .selectId = kPCoreSelectId, .ratioMsr = kMsrTurboRatioLimit,      .groupMirrors = kPCoreStoredRatioIds,  .modeMirror = kPCoreRatioModeId, .hwPending = PCoreHwPending, .varPending = PCoreVarPending};
constexpr TurboRatioParams kECoreRatio{       .kind = CoreKind::kECore,        .selectId = kECoreSelectId, .ratioMsr = kMsrECoreTurboRatioLimit, .groupMirrors = kECoreStoredRatioIds,  .modeMirror = kECoreRatioModeId, .hwPending = ECoreHwPending, .varPending = ECoreVarPending};
// clang-format on

class C_TURBO_RATIO_ITEM : public C_ITEM {
 public:
  C_TURBO_RATIO_ITEM(const ItemInfo* info, TurboRatioParams params);
  void GetItem(ItemStatus* st) override;
  void SetItem(ItemStatus* st) override;

 private:
  // `ratio`: the one a group index names (unused by a commit).
  void HardwarePath(ItemStatus* st, uint8_t group, uint8_t ratio);
  void StoredPath(ItemStatus* st, uint8_t group, uint8_t ratio);
  bool StorePending(ItemStatus* st);
  bool CommitCoreVf(ItemStatus* st);
  uint32_t Minimum() const { return info_.minimum & kMinimumMask; }

  TurboRatioParams params_;
  uint8_t SwPatchFlag = 0;
};

class C_RING_RATIO_ITEM : public C_ITEM {
 public:
  explicit C_RING_RATIO_ITEM(const ItemInfo* info);
  void GetItem(ItemStatus* st) override;
  void SetItem(ItemStatus* st) override;
};

class GT_RATIO_ITEM : public C_ITEM {
 public:
  explicit GT_RATIO_ITEM(const ItemInfo* info);
  void GetItem(ItemStatus* st) override;
  void SetItem(ItemStatus* st) override;
};

class C_AVX_OFFSET_ITEM : public C_ITEM {
 public:
  explicit C_AVX_OFFSET_ITEM(const ItemInfo* info);
  void GetItem(ItemStatus* st) override;
  void SetItem(ItemStatus* st) override;
};

}  // namespace vexa
