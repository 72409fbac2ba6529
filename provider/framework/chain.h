// Registration chains: one table per item group, one row (link) per item, in
// the order the items are built. A row holds the item's descriptor and how to
// build its object; internal rows carry only the id and are never registered.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <concepts>
#include <cstddef>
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

// A row's option list: the texts and how many the table gave (kept so the
// catalogue can be checked against the row's `count`).
struct OptionList {
  const char* const* texts;
  uint32_t length;

  constexpr OptionList(std::nullptr_t) : texts(nullptr), length(0) {}
  template <size_t N>
  constexpr OptionList(const char* const (&list)[N]) : texts(list), length(N) {}
};

// A registering row as the tables write it: the descriptor's ten words.
struct ItemRow {
  uint32_t id;
  const char* caption;
  uint32_t flags;
  int32_t defaultValue;
  uint32_t minimum;
  int32_t step;
  int32_t count;
  OptionList options;
  int32_t lowLimit;
  int32_t highLimit;
};

struct ChainLink {
  LinkForm form;
  ItemInfo info;
  const ItemFactory* factory;
  uint32_t optionTexts;  // entries of the row's option list, 0 without one
};

constexpr ChainLink Item(const ItemRow& row, const ItemFactory& factory) {
  return {LinkForm::kRegistering,
          ItemInfo{row.id, row.caption, row.flags, row.defaultValue, row.minimum, row.step,
                   row.count, row.options.texts, row.lowLimit, row.highLimit},
          &factory, row.options.length};
}
// A descriptor built elsewhere (its option list's length is not known here).
template <std::same_as<ItemInfo> Info>
constexpr ChainLink Item(const Info& info, const ItemFactory& factory) {
  return {LinkForm::kRegistering, info, &factory, 0};
}
constexpr ChainLink Internal(uint32_t id, const ItemFactory& factory) {
  return {LinkForm::kInternal, ItemInfo{id, nullptr, 0, 0, 0, 0, 0, nullptr, 0, 0}, &factory, 0};
}
// A group's header row.
constexpr ChainLink GroupHeader(uint32_t group, int32_t headerValue) {
  return Item({GroupHeaderId(group), nullptr, kFlagHostInfo, headerValue, 0, 0, 0, nullptr, 0, 0},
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
