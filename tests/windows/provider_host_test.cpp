// The item provider loaded as the Windows item host loads it: LoadLibraryA
// runs its DllMain, which registers the items with the stand-in ITMHOST.dll,
// on a fresh simulated board per case. The provider's traces reach the
// board through the system's OutputDebugStringA.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "board/board.h"
#include "boards/boards.h"
#include "devices/global_lock.h"
#include "devices/variable_store.h"
#include "itmhost/item_host.h"
#include "wine_check.h"

namespace {

using vexa::kStatusDone;

using vexasim::ItemHost;

constexpr uint32_t kHeaderIndex = 0x0600A0;
// The groups in the order the provider walks their chains.
constexpr uint8_t kWalkOrder[] = {0x00, 0x03, 0x04, 0x06, 0x09, 0x0B, 0x0E, 0x10, 0x11, 0x13};
constexpr uint8_t kGroupWithoutHeader = 0x13;

// A fresh reference board (or a variant) with the provider loaded onto it.
class LoadedProvider {
 public:
  explicit LoadedProvider(const nlohmann::json& patch = nlohmann::json::object()) {
    previous_ = vexasim::InstallBoard(vexasim::BuildBoard(vexasim::Variant(patch)));
    std::string error;
    if (!ItemHost::LoadProvider(library_, ItemHost::ProviderPath(), &error))
      std::fprintf(stderr, "%s\n", error.c_str());
  }
  ~LoadedProvider() {
    library_.Close();
    vexasim::InstallBoard(std::move(previous_));
  }
  LoadedProvider(const LoadedProvider&) = delete;
  LoadedProvider& operator=(const LoadedProvider&) = delete;

  const vexasim::SharedLibrary& library() const { return library_; }
  vexasim::Board& board() { return vexasim::CurrentBoard(); }

  std::vector<uint32_t> Ids() const {
    std::vector<uint32_t> ids;
    for (size_t i = 0; i < ItemHost::Items().size(); ++i) ids.push_back(ItemHost::Info(i).id);
    return ids;
  }
  bool HasTrace(const std::string& text) {
    for (const auto& line : vexasim::CurrentBoard().DebugLines())
      if (line == text) return true;
    return false;
  }

 private:
  std::unique_ptr<vexasim::Board> previous_;
  vexasim::SharedLibrary library_;
};

using EntryPoint = void (*)(uint32_t, uint32_t, uint32_t, uint32_t);

void ExportsAreTheThreeNoOpEntries() {
  LoadedProvider p;
  WREQUIRE(p.library().IsOpen());
  const size_t registered = ItemHost::Items().size();
  for (const char* name : {"main", "mainA", "mainW"}) {
    const auto entry = p.library().Function<EntryPoint>(name);
    WCHECK(entry != nullptr);
    if (entry != nullptr) entry(1, 2, 3, 4);
  }
  WCHECK_EQ(ItemHost::Items().size(), registered);
  WCHECK(p.library().Symbol("DllMain") == nullptr);
  WCHECK(p.library().Symbol("_main") == nullptr);
}

void GroupZeroRegistersFirstInChainOrder() {
  LoadedProvider p;
  WREQUIRE(p.library().IsOpen());
  const std::vector<uint32_t> ids = p.Ids();
  WREQUIRE(ids.size() >= 6);
  const std::vector<uint32_t> expected = {0x000600A0, 0x00060001, 0x00060008,
                                          0x00060009, 0x00070005, 0x0006000C};
  for (size_t i = 0; i < expected.size(); ++i) WCHECK_EQ(ids[i], expected[i]);
}

// Groups come in walk order, none twice, and each but the last opens with
// its header item.
void GroupsRegisterInWalkOrderHeaderFirst() {
  LoadedProvider p;
  WREQUIRE(p.library().IsOpen());
  const std::vector<uint32_t> ids = p.Ids();
  size_t walk = 0;
  uint32_t previous_group = 0x100;
  for (uint32_t id : ids) {
    const uint32_t group = id >> 24;
    if (group == previous_group) continue;
    while (walk < sizeof kWalkOrder && kWalkOrder[walk] != group) ++walk;
    if (walk == sizeof kWalkOrder) {
      ::wincheck::Fail(__FILE__, __LINE__, "group of " + wincheck::Show(id) + " out of order");
      return;
    }
    if (group != kGroupWithoutHeader) WCHECK_EQ(id, group << 24 | kHeaderIndex);
    previous_group = group;
    ++walk;
  }
}

void InformationItemAnswersItsValue() {
  LoadedProvider p;
  WREQUIRE(p.library().IsOpen());
  const long index = ItemHost::Find(0x00060001);
  WREQUIRE(index >= 0);
  const ItemInfo info = ItemHost::Info(static_cast<size_t>(index));
  WCHECK_EQ(std::string(info.caption != nullptr ? info.caption : ""), std::string("Item flag"));
  const vexasim::ItemResult r = ItemHost::Get(static_cast<size_t>(index));
  WCHECK_EQ(r.status, kStatusDone);
  WCHECK_EQ(r.value, 0x40);
}

// "Fast Boot" keeps its value in byte 0x002 of the "Setup" variable, which the
// provider writes through the firmware's variable SMI.
void VariableItemStoresInTheSetupVariable() {
  LoadedProvider p;
  WREQUIRE(p.library().IsOpen());
  const long index = ItemHost::Find(0x10080003);
  WREQUIRE(index >= 0);
  const auto* store = p.board().Find<vexasim::VariableStore>();
  WREQUIRE(store != nullptr);
  uint32_t field = 0xFF;
  WREQUIRE(store->ReadField(u"Setup", vexasim::kSetupGuid, 0x002, 1, &field));
  WCHECK_EQ(field, 0u);
  WCHECK_EQ(ItemHost::Get(static_cast<size_t>(index)).value, 0);

  const vexasim::ItemResult set =
      ItemHost::Set(static_cast<size_t>(index), 1, ITEM_OPERATION_STORE);
  WCHECK_EQ(set.status, kStatusDone);
  WREQUIRE(store->ReadField(u"Setup", vexasim::kSetupGuid, 0x002, 1, &field));
  WCHECK_EQ(field, 1u);
  const vexasim::ItemResult get = ItemHost::Get(static_cast<size_t>(index));
  WCHECK_EQ(get.status, kStatusDone);
  WCHECK_EQ(get.value, 1);
}

// The LED switch writes its setting under the ACPI global lock, which the
// provider finds through the FADT that GetSystemFirmwareTable returns: on
// Windows the system's function, answered by the board.
void LockGuardedItemTakesAndReturnsTheGlobalLock() {
  LoadedProvider p;
  WREQUIRE(p.library().IsOpen());
  const long index = ItemHost::Find(0x13060040);
  WREQUIRE(index >= 0);
  const auto* lock = p.board().Find<vexasim::GlobalLock>();
  WREQUIRE(lock != nullptr);
  WCHECK_EQ(ItemHost::Get(static_cast<size_t>(index)).value, 1);

  const vexasim::ItemResult set =
      ItemHost::Set(static_cast<size_t>(index), 0, ITEM_OPERATION_STORE);
  WCHECK_EQ(set.status, kStatusDone);
  WCHECK_EQ(lock->LockWord() & vexasim::GlobalLock::kOwned, 0u);
  WCHECK_EQ(ItemHost::Get(static_cast<size_t>(index)).value, 0);
  constexpr uint32_t kFacp = 0x50434146;
  WCHECK(!p.board().Log().Of(vexasim::AccessKind::kFirmwareTable, kFacp).empty());
}

// The firmware holds the lock for 40 ms of the board's clock, from just
// before the set (loading itself spends virtual time on the processor's
// mailbox). The provider's waits (Sleep, GetTickCount) run on that clock too,
// on Windows as well, so the set goes through once the firmware lets go,
// without real waiting.
void LockWaitsRunOnTheBoardClock() {
  LoadedProvider p;
  WREQUIRE(p.library().IsOpen());
  const long index = ItemHost::Find(0x13060040);
  WREQUIRE(index >= 0);
  p.board().Find<vexasim::GlobalLock>()->FirmwareHold(40);
  const uint64_t before = p.board().Clock().NowMs();
  const vexasim::ItemResult set =
      ItemHost::Set(static_cast<size_t>(index), 0, ITEM_OPERATION_STORE);
  WCHECK_EQ(set.status, kStatusDone);
  WCHECK(p.board().Clock().NowMs() - before >= 40);
  WCHECK(p.board().Log().Count(vexasim::AccessKind::kSleep) > 0);
}

// OutputDebugStringA is the system's; the board sees the texts through the
// debug exception the system raises for them.
void TracesReachTheDebugOutput() {
  LoadedProvider p;
  WREQUIRE(p.library().IsOpen());
  WCHECK(p.HasTrace("to initialize item 000600A0\r\n"));
  WCHECK(p.HasTrace("register item 000600A0\r\n"));
  WCHECK(p.HasTrace("register item 0006000C\r\n"));
}

DWORD WINAPI IdleThread(void*) {
  return 0;
}

// The C run-time passes thread notifications on to DllMain; only the process
// attach builds items.
void ThreadNotificationsBuildNothing() {
  LoadedProvider p;
  WREQUIRE(p.library().IsOpen());
  const size_t registered = ItemHost::Items().size();
  const size_t traced = p.board().DebugLines().size();
  HANDLE thread = CreateThread(nullptr, 0, IdleThread, nullptr, 0, nullptr);
  WREQUIRE(thread != nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  WCHECK_EQ(ItemHost::Items().size(), registered);
  WCHECK_EQ(p.board().DebugLines().size(), traced);
}

// Unloading and loading again runs DllMain on fresh module data: the same
// items register again, once each.
void ReloadRegistersTheSameItemsAgain() {
  std::vector<uint32_t> first;
  {
    LoadedProvider p;
    WREQUIRE(p.library().IsOpen());
    first = p.Ids();
  }
  LoadedProvider p;
  WREQUIRE(p.library().IsOpen());
  WCHECK(p.Ids() == first);
}

constexpr wincheck::Case kCases[] = {
    {"exports are the three no-op entries", ExportsAreTheThreeNoOpEntries},
    {"group 0x00 registers first, in chain order", GroupZeroRegistersFirstInChainOrder},
    {"groups register in walk order, header first", GroupsRegisterInWalkOrderHeaderFirst},
    {"information item answers its value", InformationItemAnswersItsValue},
    {"variable item stores in the Setup variable", VariableItemStoresInTheSetupVariable},
    {"lock-guarded item takes and returns the global lock",
     LockGuardedItemTakesAndReturnsTheGlobalLock},
    {"lock waits run on the board clock", LockWaitsRunOnTheBoardClock},
    {"traces reach the debug output", TracesReachTheDebugOutput},
    {"thread notifications build nothing", ThreadNotificationsBuildNothing},
    {"reload registers the same items again", ReloadRegistersTheSameItemsAgain},
};

}  // namespace

int main() {
  return wincheck::RunCases(kCases);
}
