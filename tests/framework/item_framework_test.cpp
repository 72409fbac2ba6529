/*
 * Runs the registration walk over small hand-made chains and checks what it builds, what it shows
 * to the simulated host and what it traces. Each walk constructs its items in the arena in chain
 * order, and the host then reaches the visible ones through their callbacks. The fixture resets
 * the host's item list before each of its tests, but the arena is shared and the tests measure it
 * relative to its current use. The arena test takes the arena's last byte, so a test that needs
 * arena space has to run before it.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "board_fixture.h"
#include "framework/arena.h"
#include "framework/chain.h"
#include "framework/registration.h"

// The provider's catalogue is not linked into this test; the walk is driven
// with the chains below.
namespace vexa {
// An array cannot have zero elements, so it holds one null entry; the count of 0 keeps a walk from
// reading it.
const RegistrationChain* const kChains[] = {nullptr};
const uint32_t kChainCount = 0;
}  // namespace vexa

namespace vexatest::item_framework {
namespace {

using namespace vexa;

// Returns without setting a status, as an item that could not take a lock.
class SilentItem : public C_ITEM {
 public:
  explicit SilentItem(const ItemInfo* info) : C_ITEM(info) {}
  // Leaves the status as the callback preset it, which is what lets the callback notice that
  // nothing was answered.
  void GetItem(ItemStatus*) override {}
  void SetItem(ItemStatus* st) override { st->status = kStatusDone; }
};

// Decides in its constructor that the hardware lacks it.
class AbsentItem : public C_ITEM {
 public:
  // The flag is set in the object's own info_, not in the constant chain row, so the walk can
  // learn of it only after construction and has to check it before registering.
  explicit AbsentItem(const ItemInfo* info) : C_ITEM(info) { info_.flags |= kFlagInternal; }
};

// Reads an item built before it while being built.
class DependentItem : public C_ITEM {
 public:
  // The lookup happens once, during construction, so the source has to stand earlier in the chain;
  // otherwise source_ stays null.
  explicit DependentItem(const ItemInfo* info) : C_ITEM(info), source_(ItemById(0x7700FF01)) {}
  void GetItem(ItemStatus* st) override {
    st->status = kStatusDone;
    if (source_ == nullptr) return;
    // The source fills in status and value first, then one is added: 41 from the internal item
    // becomes 42.
    source_->GetItem(st);
    st->value += 1;
  }

 private:
  C_ITEM* source_;
};

// The payload is 0x180000 bytes, or 1.5 MiB. Two of these take 3 MiB of a 4 MiB arena, and the
// remaining 1 MiB cannot hold a third.
class HugeItem : public C_ITEM {
 public:
  explicit HugeItem(const ItemInfo* info) : C_ITEM(info) {}
  char payload[0x180000];
};

// Only the id and caption matter to these tests; the rest is zero and there is no option list.
constexpr ItemInfo Desc(uint32_t id, const char* caption) {
  return {id, caption, 0, 0, 0, 0, 0, nullptr, 0, 0};
}

// The order matters: the internal item has to precede the dependent one that looks it up. The
// header becomes item 0x770600A0 with the value 5.
constexpr ChainLink kFirst[] = {
    GroupHeader(0x77, 5),
    Internal(0x7700FF01, Make<C_INFO_ITEM, 41u>),
    Item(Desc(0x77060001, "Dependent"), Make<DependentItem>),
    Item(Desc(0x77060002, "Absent"), Make<AbsentItem>),
    Item(Desc(0x77060003, "Silent"), Make<SilentItem>),
    Item(Desc(0x77060004, "Base"), Make<C_ITEM>),
};
constexpr RegistrationChain kFirstChain = Chain(0x77, kFirst);

constexpr ChainLink kSecond[] = {
    Item(Desc(0x78060001, "Info"), Make<C_INFO_ITEM, 0x40u>),
};
constexpr RegistrationChain kSecondChain = Chain(0x78, kSecond);

class ItemFramework : public BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    // Without the reset, items registered by an earlier test would still be listed and would upset
    // the exact id lists and counts.
    vexasim::ItemHost::Reset();
  }
  // The index in the host's list, or a negative number when no item with that id was registered.
  static long Find(uint32_t id) { return vexasim::ItemHost::Find(id); }
};

TEST_F(ItemFramework, WalkBuildsInChainOrderAndRegistersOnlyVisibleItems) {
  const RegistrationChain* chains[] = {&kFirstChain, &kSecondChain};
  RegisterAllItems(chains, 2);

  std::vector<uint32_t> ids;
  for (size_t i = 0; i < vexasim::ItemHost::Items().size(); ++i)
    ids.push_back(vexasim::ItemHost::Info(i).id);
  // Two of the seven links are missing: 0x7700FF01 is an internal link, and 0x77060002 turned
  // itself internal while being built.
  EXPECT_EQ(ids,
            (std::vector<uint32_t>{0x770600A0, 0x77060001, 0x77060003, 0x77060004, 0x78060001}));

  const std::vector<std::string> expected = {
      "to initialize item 770600A0\r\n", "register item 770600A0\r\n",
      "to initialize item 77060001\r\n", "register item 77060001\r\n",
      "to initialize item 77060002\r\n", "register internal item 77060002\r\n",
      "to initialize item 77060003\r\n", "register item 77060003\r\n",
      "to initialize item 77060004\r\n", "register item 77060004\r\n",
      "to initialize item 78060001\r\n", "register item 78060001\r\n",
  };
  // Compares the whole trace, so it also shows that the internal link 0x7700FF01 is built without
  // a line of its own.
  EXPECT_EQ(traces(), expected);

  // The internal item exists for other items, never for the host.
  ASSERT_NE(ItemById(0x7700FF01), nullptr);
  ItemInfo absent{};
  ItemById(0x77060002)->GetInfo(&absent);
  EXPECT_EQ(absent.flags & kFlagInternal, kFlagInternal);
  EXPECT_EQ(vexasim::ItemHost::Get(Find(0x77060001)).value, 42);
}

TEST_F(ItemFramework, EveryRegisteredItemHasItsOwnCallbacks) {
  const RegistrationChain* chains[] = {&kFirstChain, &kSecondChain};
  RegisterAllItems(chains, 2);
  std::set<void*> seen;
  for (const auto& item : vexasim::ItemHost::Items()) {
    // A callback receives nothing but the status pointer, so the function itself has to identify
    // its item. Five items give fifteen distinct pointers; a shared one would make insert report
    // false.
    EXPECT_TRUE(seen.insert(reinterpret_cast<void*>(item.get_info)).second);
    EXPECT_TRUE(seen.insert(reinterpret_cast<void*>(item.get_item)).second);
    EXPECT_TRUE(seen.insert(reinterpret_cast<void*>(item.set_item)).second);
  }
  EXPECT_EQ(seen.size(), 3 * vexasim::ItemHost::Items().size());
}

TEST_F(ItemFramework, StatusLeftAtPresetIsReportedAsFailure) {
  const RegistrationChain* chains[] = {&kFirstChain};
  RegisterAllItems(chains, 1);
  // Drops the traces of the registration, so that the comparison at the end sees the callback's
  // line alone.
  board().ClearDebug();
  ItemStatus st{};
  // The callback has to replace this status before it calls the item, or 1234 would come back. The
  // value 99 has to survive the failure.
  st.status = 1234;
  st.value = 99;
  const auto& silent = vexasim::ItemHost::Items().at(Find(0x77060003));
  EXPECT_EQ(silent.get_item(&st), &st);
  EXPECT_EQ(st.status, kStatusFailed);
  EXPECT_EQ(st.value, 99);
  EXPECT_EQ(traces(), (std::vector<std::string>{"item 77060003: GetItem did not complete\r\n"}));
}

TEST_F(ItemFramework, BaseHeaderAndInfoItemAnswers) {
  const RegistrationChain* chains[] = {&kFirstChain, &kSecondChain};
  RegisterAllItems(chains, 2);
  struct Case {
    uint32_t id;
    bool set;
    int32_t status;
    int32_t value;
  };
  // The header is read twice to show that reading does not change its answer.
  constexpr Case kCases[] = {
      {0x770600A0, false, kStatusDone, 5},         {0x770600A0, false, kStatusDone, 5},
      {0x770600A0, true, kStatusNotSupported, -7}, {0x77060004, false, kStatusNotSupported, -7},
      {0x77060004, true, kStatusNotSupported, -7}, {0x78060001, false, kStatusDone, 0x40},
      {0x78060001, true, kStatusNotSupported, -7},
  };
  for (const auto& c : kCases) {
    const size_t index = static_cast<size_t>(Find(c.id));
    // -7 goes in as the value, so finding it again shows that an unsupported call left it alone.
    const auto r = c.set ? vexasim::ItemHost::Set(index, -7, 3) : vexasim::ItemHost::Get(index, -7);
    EXPECT_EQ(r.status, c.status) << std::hex << c.id;
    EXPECT_EQ(r.value, c.value) << std::hex << c.id;
  }
}

constexpr ChainLink kGreedy[] = {
    Item(Desc(0x79060001, "Huge 1"), Make<HugeItem>),
    Item(Desc(0x79060002, "Huge 2"), Make<HugeItem>),
    Item(Desc(0x79060003, "Huge 3"), Make<HugeItem>),
    Item(Desc(0x79060004, "Small"), Make<C_INFO_ITEM, 1u>),
};
constexpr RegistrationChain kGreedyChain = Chain(0x79, kGreedy);

TEST_F(ItemFramework, LinkWithoutArenaSpaceBuildsAndRegistersNothing) {
  // Items built by earlier tests may already occupy the arena, so the growth is measured from
  // here.
  const uint32_t before = ArenaUsed();
  const RegistrationChain* chains[] = {&kGreedyChain};
  RegisterAllItems(chains, 1);
  // Two huge objects fit the 4 MiB arena, the third does not; the small item
  // after it still fits and is registered.
  EXPECT_GE(Find(0x79060001), 0);
  EXPECT_GE(Find(0x79060002), 0);
  EXPECT_LT(Find(0x79060003), 0);
  EXPECT_GE(Find(0x79060004), 0);
  EXPECT_EQ(ItemById(0x79060003), nullptr);
  EXPECT_TRUE(HasTrace("no room for item 79060003\r\n"));
  EXPECT_FALSE(HasTrace("register item 79060003\r\n"));
  EXPECT_LE(ArenaUsed(), kItemArenaSize);
  EXPECT_GT(ArenaUsed(), before + 2 * sizeof(HugeItem));
}

TEST(ItemArena, AllocationsAreAlignedAndStopAtTheEnd) {
  void* a = ArenaAlloc(3);
  void* b = ArenaAlloc(5);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % kItemArenaAlign, 0u);
  EXPECT_GE(static_cast<char*>(b) - static_cast<char*>(a), 3);
  // Some bytes are already taken, so a request for the full size must fail, and it must not use up
  // any space either.
  EXPECT_EQ(ArenaAlloc(kItemArenaSize), nullptr);
  // Rounds the used bytes up to the next multiple of 8, where the next block starts. With 13 bytes
  // used that is 16, and the request for the rest then ends exactly at the arena's end.
  const uint32_t left = kItemArenaSize - ((ArenaUsed() + 7) & ~7u);
  EXPECT_NE(ArenaAlloc(left), nullptr);
  EXPECT_EQ(ArenaUsed(), kItemArenaSize);
  EXPECT_EQ(ArenaAlloc(1), nullptr);
  // Guards against a wrapping sum: in 32 bits, a full 4 MiB arena plus 0xFFFFFFFF gives 0x3FFFFF,
  // which would look as if it fitted.
  EXPECT_EQ(ArenaAlloc(0xFFFFFFFF), nullptr);
}

}  // namespace
}  // namespace vexatest::item_framework
