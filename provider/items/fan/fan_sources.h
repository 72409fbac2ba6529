// Temperature sources of the Super I/O fan controllers: temperatures the host
// feeds to the controllers, the multi-source selection with its sixteen
// stored source lists, and two temperatures the host sets for itself (GPU,
// DRAM) that can be named as sources.
//
// Host buffers carry 32-bit little-endian words; an input ends at the first
// word 0xFFFFFFFF or at the end of the host's buffer, whichever is first.
#pragma once

#include <stdint.h>

#include "framework/item.h"

namespace vexa {

constexpr uint32_t kSourceEnd = 0xFFFFFFFF;  // list terminator, "no source"
constexpr uint8_t kUnmappedSource = 0xFF;

// The controller's source code for item `id` on a fan whose bank is 0x0B
// (`isB`) or not; kUnmappedSource for an item that is no source.
uint8_t MapFanTemperatureSource(uint32_t id, bool isB);

// Programs fan `fan`'s controller to follow `source`, or (source
// kSourceEnd) s1 to s3 in multi-source mode (s3 0: none). False when the
// ACPI global lock could not be taken and nothing was programmed.
bool TideFanMultiSourceSelection(uint32_t source, uint8_t fan, uint32_t s1, uint32_t s2,
                                 uint32_t s3);

// Pairs of (fan, temperature) for the controllers' software inputs.
class C_SIO_FAN_SOURCE_ITEM : public C_ITEM {
 public:
  explicit C_SIO_FAN_SOURCE_ITEM(const ItemInfo* info) : C_ITEM(info) {}
  void SetItem(ItemStatus* st) override;
};

// Input: the fan (word 0), then one to three source ids. GetItem: `value`
// selects a list; the output is its ids and the terminator.
class C_FAN_MULTI_SOURCE_SWITCH_ITEM : public C_ITEM {
 public:
  explicit C_FAN_MULTI_SOURCE_SWITCH_ITEM(const ItemInfo* info) : C_ITEM(info) {}
  void GetItem(ItemStatus* st) override;
  void SetItem(ItemStatus* st) override;
};

// One stored list of source ids (internal; built but not registered).
class C_FAN_SOURCE_LIST : public C_ITEM {
 public:
  static constexpr uint32_t kCapacity = 16;

  explicit C_FAN_SOURCE_LIST(const ItemInfo* info);
  void GetItem(ItemStatus* st) override;
  void SetItem(ItemStatus* st) override;

  void SetSourceCnt(uint32_t count);
  void SetSource(uint32_t index, uint32_t id);
  uint32_t GetSourceCnt();
  uint32_t GetSource(uint32_t index);

 private:
  uint8_t count_ = 0;
  uint32_t sources_[kCapacity];
};

// A temperature the host sets; reads fail until it has.
class C_SW_TEMPERATURE_ITEM : public C_ITEM {
 public:
  explicit C_SW_TEMPERATURE_ITEM(const ItemInfo* info) : C_ITEM(info) {}
  void GetItem(ItemStatus* st) override;
  void SetItem(ItemStatus* st) override;

 private:
  uint32_t value_ = kSourceEnd;
};

}  // namespace vexa
