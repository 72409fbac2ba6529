// Items whose value is a field of a UEFI variable: read once through the
// firmware's variable service and then answered from a cache; a storing
// SetItem writes the field back.
#pragma once

#include <stdint.h>

#include "framework/item.h"
#include "framework/variables.h"

namespace vexa {

// The cached value and the two storage slots a subclass supplies.
class C_STORED_ITEM : public C_ITEM {
 public:
  explicit C_STORED_ITEM(const ItemInfo* info) : C_ITEM(info) {}

  void GetItem(ItemStatus* st) override;
  void SetItem(ItemStatus* st) override;
  // Each answers false when the storage could not be reached; `*out` is
  // then 0.
  virtual bool Load(int32_t* out);
  virtual bool Store(int32_t value);

 protected:
  ~C_STORED_ITEM() = default;

  static constexpr int32_t kNotLoaded = -1;
  int32_t cache_ = kNotLoaded;
};

// The storage is `size` bytes (1, 2 or 4) at `offset` of one variable.
class C_NVRAM_ITEM : public C_STORED_ITEM {
 public:
  C_NVRAM_ITEM(const ItemInfo* info, const char16_t* name, const VariableGuid* guid, uint32_t size,
               uint32_t offset)
      : C_STORED_ITEM(info), guid_(guid), name_(name), offset_(offset), size_(size) {}

  bool Load(int32_t* out) override;
  bool Store(int32_t value) override;

 protected:
  ~C_NVRAM_ITEM() = default;

  const VariableGuid* guid_;
  const char16_t* name_;
  uint32_t offset_;
  uint32_t size_;
};

// A field of one fixed variable; chain links give size before offset.
template <const FirmwareVariable* Variable>
class C_VARIABLE_FIELD_ITEM : public C_NVRAM_ITEM {
 public:
  C_VARIABLE_FIELD_ITEM(const ItemInfo* info, uint32_t size, uint32_t offset)
      : C_NVRAM_ITEM(info, Variable->name, Variable->guid, size, offset) {}

 protected:
  ~C_VARIABLE_FIELD_ITEM() = default;
};

using C_SETUP_ITEM = C_VARIABLE_FIELD_ITEM<&kSetupVariable>;
using C_TIDEFAN_SETUP_ITEM = C_VARIABLE_FIELD_ITEM<&kTideFanSetupVariable>;
using C_CPU_SETUP_ITEM = C_VARIABLE_FIELD_ITEM<&kCpuSetupVariable>;
using C_PCH_SETUP_ITEM = C_VARIABLE_FIELD_ITEM<&kPchSetupVariable>;
using C_SA_SETUP_ITEM = C_VARIABLE_FIELD_ITEM<&kSaSetupVariable>;
using C_OCMR_ITEM = C_VARIABLE_FIELD_ITEM<&kOcmrSettings>;
using C_OCMR_AP_ITEM = C_VARIABLE_FIELD_ITEM<&kOcmrApData>;

}  // namespace vexa
