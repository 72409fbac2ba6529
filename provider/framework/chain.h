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

// Range words as the host reads them: a minimum may carry a unit code in
// its top byte; 0xFF counts kHz, 0xFE counts 10 uV (so do the steps of such
// a range).
constexpr uint32_t kUnitKhz = vexa::kUnitKilohertz << 24;
constexpr uint32_t kUnitTenUv = vexa::kUnitTenMicrovolts << 24;
constexpr uint32_t Khz(uint32_t khz) {
  return kUnitKhz | khz;
}
constexpr uint32_t Mv(uint32_t mv) {
  return kUnitTenUv | mv * 100;
}
constexpr int32_t StepMv(int32_t mv) {
  return mv * 100;
}
static_assert(Khz(40'000) == 0xFF009C40 && Mv(1006) == 0xFE0188F8 && StepMv(10) == 0x3E8);

// An option row: the host exchanges the option index, so the range is the
// list's length from 0 in steps of 0.
template <size_t N>
constexpr ItemRow Options(uint32_t id, const char* caption, const char* const (&list)[N],
                          uint32_t flags = 0, int32_t defaultValue = 0) {
  return {id, caption, flags, defaultValue, 0, 0, static_cast<int32_t>(N), list, 0, 0};
}

// A selector or information row for the host's own use: no range, no value
// of the board's.
constexpr ItemRow HostInfo(uint32_t id, const char* caption) {
  return {id, caption, kFlagHostInfo, 0, 0, 0, 0, nullptr, 0, 0};
}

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
