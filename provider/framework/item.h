// The item model: every setting or reading the plug-in offers is an item with
// a fixed descriptor, reached by the host through GetInfo, GetItem and
// SetItem.
#pragma once

#include <stdint.h>

#include "vexa/itmhost.h"

static_assert(sizeof(ItemInfo) == 40, "ItemInfo is ten 32-bit words");
static_assert(sizeof(ItemStatus) == 32, "ItemStatus is eight 32-bit words");

namespace vexa {

// A host value plus an offset, wrapping as a 32-bit register does: the host
// may pass any word, and the sum must not overflow.
constexpr int32_t WrappingAdd(int32_t value, int32_t offset) {
  return static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(offset));
}

constexpr uint32_t ItemGroup(uint32_t id) {
  return id >> 24;
}
constexpr uint32_t GroupHeaderId(uint32_t group) {
  return group << 24 | 0x0600A0;
}

class C_ITEM {
 public:
  explicit C_ITEM(const ItemInfo* info) : info_(*info) {}

  virtual void GetInfo(ItemInfo* out) const;
  virtual void GetItem(ItemStatus* st);
  virtual void SetItem(ItemStatus* st);

  uint32_t Id() const { return info_.id; }

 protected:
  // Items live in the arena for the life of the plug-in and are never
  // destroyed.
  ~C_ITEM() = default;

  ItemInfo info_;
};

// First item of a group's chain; reports the group's header value.
class C_GROUP_HEADER_ITEM : public C_ITEM {
 public:
  explicit C_GROUP_HEADER_ITEM(const ItemInfo* info) : C_ITEM(info) {}
  void GetItem(ItemStatus* st) override;
};

// Reports a constant.
class C_INFO_ITEM : public C_ITEM {
 public:
  C_INFO_ITEM(const ItemInfo* info, uint32_t constant) : C_ITEM(info), constant_(constant) {}
  void GetItem(ItemStatus* st) override;

 private:
  uint32_t constant_;
};

}  // namespace vexa
