// Registration chains: one table per item group, one row (link) per item, in
// the order the items are built. A row holds the item's descriptor and how to
// build its object; internal rows carry only the id and are never registered.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <new>

#include "framework/item.h"

namespace vexa {

// How a link builds its item: the object's size and alignment in the arena
// and a constructor that places it there.
struct ItemFactory {
  uint32_t size;
  uint32_t align;
  C_ITEM* (*construct)(void* where, const ItemInfo* info);
};

template <typename T, auto... Args>
C_ITEM* ConstructItem(void* where, const ItemInfo* info) {
  return new (where) T(info, Args...);
}

// Make<C_SETUP_ITEM, 1u, 0x002u>: the class and the constructor arguments
// that follow the descriptor.
template <typename T, auto... Args>
constexpr ItemFactory Make{sizeof(T), alignof(T), &ConstructItem<T, Args...>};

enum class LinkForm : uint8_t { kRegistering, kInternal };

struct ChainLink {
  LinkForm form;
  ItemInfo info;
  const ItemFactory* factory;
};

constexpr ChainLink Item(const ItemInfo& info, const ItemFactory& factory) {
  return {LinkForm::kRegistering, info, &factory};
}
constexpr ChainLink Internal(uint32_t id, const ItemFactory& factory) {
  return {LinkForm::kInternal, ItemInfo{id, nullptr, 0, 0, 0, 0, 0, nullptr, 0, 0}, &factory};
}
// A group's header row.
constexpr ChainLink GroupHeader(uint32_t group, int32_t header_value) {
  return Item({GroupHeaderId(group), nullptr, kFlagHostInfo, header_value, 0, 0, 0, nullptr, 0, 0},
              Make<C_GROUP_HEADER_ITEM>);
}

struct RegistrationChain {
  uint32_t group;
  const ChainLink* links;
  uint32_t count;
};

template <size_t N>
constexpr RegistrationChain Chain(uint32_t group, const ChainLink (&links)[N]) {
  return {group, links, static_cast<uint32_t>(N)};
}

// The chains of every group, in the order they are walked.
extern const RegistrationChain* const kChains[];
extern const uint32_t kChainCount;

}  // namespace vexa
