// A host of its own: defines every platform function the provider may import
// and loads the provider with dlopen. The provider must bind to these
// definitions, not to the stand-in libraries it names as dependencies.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hwaccess/hwio.h"
#include "hwaccess/system_api.h"
#include "vexa/itmhost.h"

namespace {

using vexa::kStatusDone;

// Loading the provider is what makes it register: when dlopen returns, its items have already
// called Register below, and their callbacks wait in g_registered in order of arrival. The test
// then calls those callbacks itself to read ids and one status, and checks the debug lines caught
// on the way. The remaining platform functions give fixed answers, so nothing here touches
// hardware.
struct Registered {
  GetInfoCallback get_info;
  GetItemCallback get_item;
  SetItemCallback set_item;
};
std::vector<Registered> g_registered;
std::vector<std::string> g_debug;
uint32_t g_ticks;
}  // namespace

extern "C" {
int Register(GetInfoCallback getInfo, GetItemCallback getItem, SetItemCallback setItem) {
  g_registered.push_back({getInfo, getItem, setItem});
  return 1;
}
void OutputDebugStringA(const char* text) {
  g_debug.emplace_back(text);
}
// Time moves on with each call, so a loop that polls the tick count ends even if it never sleeps.
uint32_t GetTickCount(void) {
  return ++g_ticks;
}
// Advances the same counter instead of waiting, so delays take no real time but still show in the
// ticks.
void Sleep(uint32_t ms) {
  g_ticks += ms;
}
void* LoadLibraryA(const char*) {
  return nullptr;
}
void* GetProcAddress(void*, const char*) {
  return nullptr;
}
uint32_t GetSystemFirmwareTable(uint32_t, uint32_t, void*, uint32_t) {
  return 0;
}
void ExecuteCpuid(uint32_t, uint32_t, uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d) {
  *a = *b = *c = *d = 0;
}
// All ones is what a port with no device behind it reads.
int GetPortVal(uint32_t, uint32_t* value, uint32_t) {
  *value = 0xFFFFFFFF;
  return 1;
}
int SetPortVal(uint32_t, uint32_t, uint32_t) {
  return 1;
}
int HWIO_ReadMSR(uint32_t, uint64_t* value) {
  *value = 0;
  return 1;
}
int HWIO_WriteMSR(uint32_t, const uint64_t*) {
  return 1;
}
void* MapPhysToLin(uintptr_t, uint32_t, uintptr_t*) {
  return nullptr;
}
int UnmapPhysicalMemory(uintptr_t, void*) {
  return 1;
}
uintptr_t AllocatePhysMemory(uint32_t, uintptr_t*) {
  return 0;
}
int FreePhysMemory(uintptr_t) {
  return 1;
}
int SetPortValReg(uint32_t, uint32_t, uint32_t, SmiRegisters) {
  return 1;
}
int SEG32_CALLBACK(uintptr_t, FlashStepRecord) {
  return 1;
}
}

namespace {

TEST(OwnHost, SeesGroupZeroAndTheHeadersRegisteredInOrderWithItsOwnFunctions) {
  // RTLD_NOW resolves every function during the load, so an unresolved one fails here with a
  // message instead of at its first call.
  void* provider = dlopen(PROVIDER_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(provider, nullptr) << dlerror();

  std::vector<uint32_t> ids;
  for (const auto& r : g_registered) {
    ItemInfo info{};
    r.get_info(&info);
    ids.push_back(info.id);
  }
  // Must stop the test when it fails, as the next check takes an iterator six places in.
  ASSERT_GE(ids.size(), 6u);
  EXPECT_EQ(std::vector<uint32_t>(ids.begin(), ids.begin() + 6),
            (std::vector<uint32_t>{0x000600A0, 0x00060001, 0x00060008, 0x00060009, 0x00070005,
                                   0x0006000C}));
  // The top byte of an id is its group; masking it off finds the same header item in each group,
  // such as 0x030600A0 in group 3.
  std::vector<uint32_t> headers;
  for (uint32_t id : ids)
    if ((id & 0xFFFFFF) == 0x0600A0) headers.push_back(id);
  EXPECT_EQ(headers,
            (std::vector<uint32_t>{0x000600A0, 0x030600A0, 0x040600A0, 0x060600A0, 0x090600A0,
                                   0x0B0600A0, 0x0E0600A0, 0x100600A0, 0x110600A0}));

  auto has = [](const std::string& text) {
    for (const auto& line : g_debug)
      if (line == text) return true;
    return false;
  };
  EXPECT_TRUE(has("to initialize item 000600A0\r\n"));
  EXPECT_TRUE(has("register item 000600A0\r\n"));
  EXPECT_TRUE(has("to initialize item 00060001\r\n"));
  EXPECT_TRUE(has("register item 00060001\r\n"));

  // The host calls an item through its own callbacks: status preset, then done.
  ItemStatus st{};
  // A preset other than the expected result, so the callback must write the status itself. Index 1
  // is item 00060001 by the order checked above.
  st.status = 5;
  EXPECT_EQ(g_registered[1].get_item(&st), &st);
  EXPECT_EQ(st.status, kStatusDone);
  EXPECT_EQ(st.value, 0x40);
  // The stored callbacks point into the provider, so none may be called after this.
  dlclose(provider);
}

}  // namespace
