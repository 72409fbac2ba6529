#include "framework/registration.h"

#include <utility>

#include "framework/arena.h"
#include "hwaccess/trace.h"

namespace vexa {

namespace {

ItemSlot g_slots[kMaxItemSlots];
uint32_t g_slot_count;

// An item that left the preset status: the host gets "failed", and the item
// is named in the trace.
void CheckStatus(uint32_t slot, ItemStatus* st, const char* operation) {
  if (st->status != kStatusPending) return;
  ItemInfo info{};
  if (g_slots[slot].item != nullptr) g_slots[slot].item->GetInfo(&info);
  Trace("item %08X: %s did not complete\n", info.id, operation);
  st->status = kStatusFailed;
}

// One distinct triple of callbacks per slot: the host passes no context, so
// each registered item needs functions of its own.
template <uint32_t Slot>
void GetInfoThunk(ItemInfo* info) {
  g_slots[Slot].item->GetInfo(info);
}

template <uint32_t Slot>
ItemStatus* GetItemThunk(ItemStatus* st) {
  // Pending goes in first so that CheckStatus can tell an item that returned without setting a
  // status; other statuses reach the host as they are.
  st->status = kStatusPending;
  g_slots[Slot].item->GetItem(st);
  CheckStatus(Slot, st, "GetItem");
  return st;
}

template <uint32_t Slot>
ItemStatus* SetItemThunk(ItemStatus* st) {
  st->status = kStatusPending;
  g_slots[Slot].item->SetItem(st);
  CheckStatus(Slot, st, "SetItem");
  return st;
}

struct CallbackTriple {
  GetInfoCallback getInfo;
  GetItemCallback getItem;
  SetItemCallback setItem;
};

// Entry n holds the thunks of slot n, because the pack expands in the order of the sequence.
template <uint32_t... Slots>
constexpr auto MakeCallbackTable(std::integer_sequence<uint32_t, Slots...>) {
  struct Table {
    CallbackTriple triples[sizeof...(Slots)];
  };
  return Table{{{&GetInfoThunk<Slots>, &GetItemThunk<Slots>, &SetItemThunk<Slots>}...}};
}

constexpr auto kCallbacks =
    MakeCallbackTable(std::make_integer_sequence<uint32_t, kMaxItemSlots>{});

C_ITEM* Build(const ChainLink& link, const ItemInfo* info) {
  void* memory = ArenaAlloc(link.factory->size);
  if (memory == nullptr) return nullptr;
  return link.factory->construct(memory, info);
}

void RunRegisteringLink(const ChainLink& link, uint32_t slot) {
  ItemInfo info = link.info;
  Trace("to initialize item %08X\n", info.id);
  C_ITEM* item = Build(link, &info);
  g_slots[slot] = {info.id, item};
  if (item == nullptr) {
    Trace("no room for item %08X\n", info.id);
    return;
  }
  item->GetInfo(&info);
  if (info.flags & kFlagInternal) {
    Trace("register internal item %08X\n", info.id);
    return;
  }
  Trace("register item %08X\n", info.id);
  const CallbackTriple& cb = kCallbacks.triples[slot];
  Register(cb.getInfo, cb.getItem, cb.setItem);
}

void RunInternalLink(const ChainLink& link, uint32_t slot) {
  const ItemInfo info = link.info;
  g_slots[slot] = {info.id, Build(link, &info)};
}

}  // namespace

void RegisterAllItems(const RegistrationChain* const* chains, uint32_t count) {
  for (uint32_t c = 0; c < count; ++c) {
    const RegistrationChain& chain = *chains[c];
    // Once the table is full the remaining links, those of later chains too, are skipped.
    for (uint32_t i = 0; i < chain.count && g_slot_count < kMaxItemSlots; ++i) {
      const ChainLink& link = chain.links[i];
      static_assert(kMaxItemSlots >= 184, "every link has a slot");
      const uint32_t slot = g_slot_count++;
      if (link.form == LinkForm::kRegistering) {
        RunRegisteringLink(link, slot);
      } else {
        RunInternalLink(link, slot);
      }
    }
  }
}

// With duplicate ids the lowest slot wins, even if its item is null.
C_ITEM* ItemById(uint32_t id) {
  for (uint32_t i = 0; i < g_slot_count; ++i)
    if (g_slots[i].id == id) return g_slots[i].item;
  return nullptr;
}

GetInfoCallback GetInfoCallbackFor(uint32_t slot) {
  return kCallbacks.triples[slot].getInfo;
}
GetItemCallback GetItemCallbackFor(uint32_t slot) {
  return kCallbacks.triples[slot].getItem;
}
SetItemCallback SetItemCallbackFor(uint32_t slot) {
  return kCallbacks.triples[slot].setItem;
}

}  // namespace vexa
