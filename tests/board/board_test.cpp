#include "board/board.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/port_bus.h"
#include "boards/boards.h"
#include "common/program_files.h"
#include "devices/flash.h"
#include "devices/flash_image.h"
#include "devices/monitor_block.h"
#include "devices/mps2940.h"
#include "devices/pch_gpio.h"
#include "devices/pmic.h"
#include "devices/processor.h"
#include "devices/superio.h"
#include "hwaccess/hwio.h"
#include "hwaccess/system_api.h"

namespace vexatest::simulated_board {
namespace {

using vexasim::AccessKind;
using vexasim::Board;

TEST(VirtualClock, EventsRunInTimeOrderAsTimeAdvances) {
  vexasim::VirtualClock clock;
  std::vector<std::string> order;
  clock.At(30, [&] { order.push_back("30@" + std::to_string(clock.NowMs())); });
  clock.At(10, [&] {
    order.push_back("10@" + std::to_string(clock.NowMs()));
    clock.After(5, [&] { order.push_back("15@" + std::to_string(clock.NowMs())); });
  });
  clock.Advance(9);
  EXPECT_TRUE(order.empty());
  clock.Advance(100);
  EXPECT_EQ(order, (std::vector<std::string>{"10@10", "15@15", "30@30"}));
  EXPECT_EQ(clock.NowMs(), 109u);
}

class BoardMemory : public ::testing::Test {
 protected:
  Board board;
  vexasim::PhysicalMemory& mem = board.Memory();
};

TEST_F(BoardMemory, MappingsAliasTheBackingStoreAndAreCounted) {
  mem.AddRegion(0x100000, 0x4000, "ram");
  uintptr_t h1 = 0;
  uintptr_t h2 = 0;
  auto* a = static_cast<uint8_t*>(mem.Map(0x101000, 0x2000, &h1));
  auto* b = static_cast<uint8_t*>(mem.Map(0x102000, 0x10, &h2));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(mem.LiveMappings(), 2u);
  a[0x1000] = 0x5A;  // the same byte as b[0]
  EXPECT_EQ(b[0], 0x5A);
  EXPECT_EQ(mem.Read32(0x102000) & 0xFF, 0x5Au);
  EXPECT_TRUE(mem.Unmap(h1, a));
  EXPECT_FALSE(mem.Unmap(h1, a));  // already released
  EXPECT_FALSE(mem.Unmap(h2, a));  // handle and address do not belong together
  EXPECT_EQ(mem.LiveMappings(), 1u);
  EXPECT_TRUE(mem.Unmap(h2, b));
  EXPECT_EQ(mem.LiveMappings(), 0u);
}

TEST_F(BoardMemory, UnbackedRangesAreBackedOnDemandUnlessTheyCrossARegion) {
  mem.AddRegion(0x200000, 0x1000, "ram");
  uintptr_t h = 0;
  auto* p = static_cast<uint8_t*>(mem.Map(0x300010, 0x20, &h));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 0);
  mem.Unmap(h, p);
  // Spanning the end of a region cannot be one contiguous block.
  EXPECT_EQ(mem.Map(0x200800, 0x1000, &h), nullptr);
  EXPECT_EQ(mem.Map(0x1FF000, 0x2000, &h), nullptr);
  EXPECT_EQ(mem.Map(0x80000000, 0x7FFFFFFF, &h), nullptr);
  EXPECT_EQ(board.Log().Count(AccessKind::kMapFailed), 3u);
}

// Where regions overlap (a register window the chipset decodes inside the
// flash range), an address belongs to the region added first, and a range
// that runs past the end of that region is not one block. A region added
// later answers where the earlier ones do not reach, and once they are freed.
TEST_F(BoardMemory, OverlappingRegionsAnswerInTheOrderTheyWereAdded) {
  mem.AddRegion(0x400000, 0x2000, "window").bytes[0] = 0x11;
  mem.AddRegion(0x300000, 0x300000, "wide").bytes[0x200000] = 0x22;
  mem.AddRegion(0x3FF000, 0x1000, "inside wide, next to window").bytes[0] = 0x33;
  mem.AddRegion(0x600000, 0x1000, "after wide").bytes[0] = 0x44;
  uintptr_t ref = 0;
  const uint64_t block = mem.Allocate(0x1000, &ref);
  ASSERT_NE(block, 0u);
  mem.Translate(block, 1)[0] = 0x55;
  mem.AddRegion(block, 0x2000, "under the block").bytes[0] = 0x66;

  struct Case {
    uint64_t address, length;
    int byte;  // the byte at the address, or -1: not one block
  };
  auto check = [&](const Case& c) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << " + " << c.length);
    const uint8_t* p = mem.Translate(c.address, c.length);
    if (c.byte < 0) {
      EXPECT_EQ(p, nullptr);
    } else if (p == nullptr) {
      ADD_FAILURE() << "no block";
    } else {
      EXPECT_EQ(*p, c.byte);
    }
  };
  const Case before[] = {
      {0x400000, 1, 0x11},
      {0x400000, 0x2000, 0x11},
      {0x400000, 0x2001, -1},
      {0x402000, 1, 0},
      {0x300000, 0x100000, 0},
      {0x3FF000, 1, 0},
      {0x3FF000, 0x1001, 0},
      {0x500000, 1, 0x22},
      {0x600000, 1, 0x44},
      {0x601000, 1, -1},
      {block, 1, 0x55},
      {block, 0x1001, -1},
      {block + 0x1000, 0x1000, 0},
  };
  for (const Case& c : before) check(c);
  ASSERT_TRUE(mem.Free(ref));
  const Case freed[] = {{block, 1, 0x66}, {block, 0x2000, 0x66}, {0x3FF000, 1, 0}};
  for (const Case& c : freed) check(c);
}

// Allocated blocks start zero, also where an earlier block of the same size
// was written and given back, whichever way the host backs them (heap blocks
// below 64 KiB, mapped pages at and above, kept for reuse once given back).
TEST_F(BoardMemory, AllocationsStartZeroAfterAnEarlierBlockWasWrittenAndFreed) {
  for (uint32_t length : {0x1000u, 0x30000u, 0x100000u, 0x2001000u}) {
    SCOPED_TRACE(length);
    for (int round = 0; round < 2; ++round) {
      uintptr_t ref = 0;
      const uint64_t address = mem.Allocate(length, &ref);
      ASSERT_NE(address, 0u);
      uint8_t* p = mem.Translate(address, length);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(std::count(p, p + length, 0), static_cast<std::ptrdiff_t>(length)) << round;
      std::memset(p, 0xA5, length);
      EXPECT_TRUE(mem.Free(ref));
    }
  }
}

#if defined(__linux__)
// A block of 64 KiB or more sits between inaccessible pages: running off
// either end faults at once instead of reaching another block, and so does a
// pointer kept into the block after it was given back.
TEST_F(BoardMemory, RunningOffALargeBlockFaults) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (uint32_t length : {0x10000u, 0x100000u, 0x2000000u}) {
    SCOPED_TRACE(length);
    uintptr_t ref = 0;
    const uint64_t address = mem.Allocate(length, &ref);
    ASSERT_NE(address, 0u);
    volatile uint8_t* p = mem.Translate(address, length);
    ASSERT_NE(p, nullptr);
    p[0] = 1;
    p[length - 1] = 1;
    EXPECT_DEATH(p[length] = 1, "");
    EXPECT_DEATH(p[-1] = 1, "");
    EXPECT_TRUE(mem.Free(ref));
    EXPECT_DEATH(p[0] = 1, "");
  }
}
#endif

TEST_F(BoardMemory, InjectedFailuresAndAllocationReuse) {
  mem.MemoryFaults().Set("refused_allocations", {0x20000});
  uintptr_t r1 = 0;
  uintptr_t r2 = 0;
  EXPECT_EQ(mem.Allocate(0x20000, &r1), 0u);
  const uint64_t a = mem.Allocate(0x1000, &r1);
  const uint64_t b = mem.Allocate(0x1800, &r2);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_GE(b, a + 0x1000);
  EXPECT_EQ(b % 0x1000, 0u);
  EXPECT_EQ(mem.LiveAllocations(), 2u);
  EXPECT_NE(mem.Translate(b + 0x17FF, 1), nullptr);
  EXPECT_TRUE(mem.Free(r1));
  EXPECT_FALSE(mem.Free(r1));
  EXPECT_TRUE(mem.Free(r2));
  EXPECT_EQ(mem.LiveAllocations(), 0u);
  // Freed blocks go back; a new allocation starts over.
  uintptr_t r3 = 0;
  EXPECT_EQ(mem.Allocate(0x1000, &r3), a);
  mem.MemoryFaults().Set("unmappable_pages", {0x5000});
  uintptr_t h = 0;
  EXPECT_EQ(mem.Map(0x5FFC, 4, &h), nullptr);
  EXPECT_NE(mem.Map(0x6000, 4, &h), nullptr);
  EXPECT_THROW(mem.MemoryFaults().Set("unmapable_pages", {0x6000}), std::invalid_argument);
}

// A port device that answers its own name for every port.
class NamedPorts : public vexasim::PortDevice {
 public:
  explicit NamedPorts(uint32_t name) : name_(name) {}
  uint32_t PortRead(uint16_t, uint32_t) override { return name_; }
  void PortWrite(uint16_t, uint32_t, uint32_t) override {}

 private:
  uint32_t name_;
};

// Each port reaches the device that claimed it last, also when it was read
// (and the answer kept) before that claim; unclaimed ports read all ones.
TEST(PortBus, APortReachesItsLatestClaim) {
  NamedPorts wide(0xA), inner(0xB), late(0xC);
  vexasim::PortBus bus;
  bus.Attach(0x100, 0x1FF, &wide);
  bus.Attach(0x140, 0x140, &inner);
  auto at = [&](uint16_t port) {
    vexasim::PortDevice* d = bus.DeviceAt(port);
    return d == nullptr ? 0xFFu : d->PortRead(port, 1);
  };
  struct Case {
    uint16_t port;
    uint32_t device;  // its name, 0xFF for none
  };
  // 0x100, 0x140 and 0x180 are 64 ports apart.
  const Case first[] = {{0x140, 0xB},  {0x100, 0xA}, {0x180, 0xA}, {0x1FF, 0xA},
                        {0x0FF, 0xFF}, {0x140, 0xB}, {0x100, 0xA}, {0x201, 0xFF}};
  for (const Case& c : first) EXPECT_EQ(at(c.port), c.device) << std::hex << c.port;
  bus.Attach(0x100, 0x100, &late);
  bus.Attach(0x201, 0x201, &late);
  const Case after[] = {{0x100, 0xC}, {0x201, 0xC}, {0x140, 0xB}, {0x180, 0xA}, {0x101, 0xA}};
  for (const Case& c : after) EXPECT_EQ(at(c.port), c.device) << std::hex << c.port;
}

// The stand-in libraries act on the installed board.
class StandIns : public ::testing::Test {
 protected:
  void SetUp() override {
    auto board = vexasim::BuildBoard(vexasim::ReferenceBoardConfig());
    current = board.get();
    previous = vexasim::InstallBoard(std::move(board));
  }
  void TearDown() override { vexasim::InstallBoard(std::move(previous)); }
  Board* current = nullptr;
  std::unique_ptr<Board> previous;
};

TEST_F(StandIns, SystemClockAndDebugOutput) {
  const uint32_t t0 = GetTickCount();
  const uint32_t t1 = GetTickCount();
  EXPECT_GT(t1, t0);
  Sleep(5000);
  EXPECT_GE(GetTickCount() - t1, 5000u);
  OutputDebugStringA("hello\r\n");
  EXPECT_EQ(current->DebugLines().back(), "hello\r\n");
}

TEST_F(StandIns, FirmwareTableFunctionPresentOrAbsent) {
  void* k32 = LoadLibraryA("KERNEL32.DLL");
  ASSERT_NE(k32, nullptr);
  EXPECT_EQ(LoadLibraryA("user32.dll"), nullptr);
  EXPECT_NE(GetProcAddress(k32, "GetSystemFirmwareTable"), nullptr);
  EXPECT_EQ(GetProcAddress(k32, "NoSuchFunction"), nullptr);
  current->firmware_table_function = false;
  EXPECT_EQ(GetProcAddress(k32, "GetSystemFirmwareTable"), nullptr);
  vexasim::InstallBoard(
      vexasim::BuildBoard(vexasim::Variant({{"system", {{"firmware_table_function", false}}}})));
  EXPECT_EQ(GetProcAddress(k32, "GetSystemFirmwareTable"), nullptr);
}

TEST_F(StandIns, DriverCallsAreRecordedInOrder) {
  current->Log().Clear();
  uint32_t v = 0;
  SetPortVal(0x80, 0x1AB, 1);
  GetPortVal(0x2E, &v, 1);
  uint64_t msr = 0x42;
  HWIO_WriteMSR(0x199, &msr);
  HWIO_ReadMSR(0x199, &msr);
  uintptr_t h = 0;
  void* p = MapPhysToLin(0xC0000000, 0x100, &h);
  UnmapPhysicalMemory(h, p);
  const std::vector<AccessKind> kinds = {AccessKind::kPortWrite, AccessKind::kPortRead,
                                         AccessKind::kMsrWrite,  AccessKind::kMsrRead,
                                         AccessKind::kMap,       AccessKind::kUnmap};
  ASSERT_EQ(current->Log().Entries().size(), kinds.size());
  for (size_t i = 0; i < kinds.size(); ++i)
    EXPECT_EQ(current->Log().Entries()[i].kind, kinds[i]) << i;
  EXPECT_EQ(current->Log().Entries()[0].value, 0xABu);
  EXPECT_EQ(msr, 0x42u);
}

TEST(SharedLibrary, LoadsBesideTheProgramFindsExportsByNameAndCloses) {
  vexasim::SharedLibrary library;
  EXPECT_EQ(library.Symbol("GetPortVal"), nullptr);  // nothing loaded
  std::string error;
  EXPECT_FALSE(library.Open(vexasim::BesideProgram("libNoSuchLibrary.so"), &error));
  EXPECT_NE(error.find("libNoSuchLibrary.so"), std::string::npos) << error;
  EXPECT_FALSE(library.IsOpen());

  ASSERT_TRUE(library.Open(vexasim::BesideProgram("libHWIO.so"), &error)) << error;
  EXPECT_NE(library.Symbol("GetPortVal"), nullptr);
  EXPECT_EQ(library.Symbol("NoSuchExport"), nullptr);
  library.Close();
  EXPECT_FALSE(library.IsOpen());
  EXPECT_EQ(library.Symbol("GetPortVal"), nullptr);
}

TEST(BoardState, NonVolatileStateRoundTripsThroughAFile) {
  char path[] = "/tmp/vexa-board-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::string error;
  auto board = vexasim::BuildBoard(vexasim::ReferenceBoardConfig());
  EXPECT_TRUE(board->SaveStateFile(path, &error)) << error;
  EXPECT_TRUE(board->LoadStateFile(path, &error)) << error;
  FILE* f = std::fopen(path, "w");
  std::fputs("not json", f);
  std::fclose(f);
  EXPECT_FALSE(board->LoadStateFile(path, &error));
  EXPECT_NE(error.find("not valid JSON"), std::string::npos);
  std::remove(path);
  // A file that does not exist yet leaves the built-in state.
  EXPECT_TRUE(board->LoadStateFile(path, &error));
}

// A board just built differs from its description in nothing: its saved
// state holds no volatile section, and is its non-volatile state alone.
TEST(BoardState, NewBoardSavesNoRegisters) {
  auto board =
      vexasim::BuildBoard(vexasim::Variant({{"monitor", {{"temperatures", {{"0x71", 92}}}}}}));
  nlohmann::json whole, non_volatile;
  board->SaveState(whole, vexasim::Board::StateParts::kWhole);
  board->SaveState(non_volatile);
  EXPECT_FALSE(whole.contains("volatile")) << whole["volatile"].dump();
  EXPECT_EQ(whole, non_volatile);
}

// Registers changed on one board are what a board built from the same
// description finds after loading its state; an empty volatile state puts
// every register back as described.
TEST(BoardState, VolatileStateCarriesEveryChipsRegisters) {
  const vexasim::BoardConfig config =
      vexasim::Variant({{"processor", {{"msr", {{"0x1A0", "0x850089"}}}}}});
  auto running = vexasim::BuildBoard(config);
  vexasim::Board& b = *running;
  b.Clock().Advance(1234);
  b.SetMsr(0x1A0, 0x4000850089);
  b.SetMsr(0x199, 0x3500);  // never described
  b.Find<vexasim::Processor>()->SetVf(7, 3, 0x1234);
  b.Find<vexasim::Processor>()->SetBclkKhz(102000);
  b.Find<vexasim::SuperIo>()->SetReg(0x08, 0xF9, 30);
  b.Find<vexasim::SuperIo>()->SetHwmReg(0x02, 0x00, 0x0B);
  b.Find<vexasim::MonitorBlock>()->SetByte(0x71, 80);
  b.Find<vexasim::PchGpio>()->SetDw0(0x080E0007, 0x44000001);
  b.Find<vexasim::Mps2940>()->SetReg(0x21, 0x00B0);
  vexasim::FindSmbusDevice<vexasim::Pmic>(b, 0x4B)->SetReg(0x21, 0x90);
  nlohmann::json state;
  b.SaveState(state, vexasim::Board::StateParts::kWhole);
  ASSERT_TRUE(state.contains("volatile"));

  auto next = vexasim::BuildBoard(config);
  std::string error;
  ASSERT_TRUE(next->LoadStateChecked(state, &error, vexasim::Board::StateParts::kWhole)) << error;
  EXPECT_EQ(next->Clock().NowMs(), 1234u);
  EXPECT_EQ(next->Msr(0x1A0), 0x4000850089u);
  EXPECT_EQ(next->Msr(0x199), 0x3500u);
  EXPECT_EQ(next->Find<vexasim::Processor>()->Vf(7, 3), 0x1234u);
  EXPECT_EQ(next->Find<vexasim::Processor>()->BclkKhz(), 102000u);
  EXPECT_EQ(next->Find<vexasim::SuperIo>()->WatchdogTimer(), 30);
  EXPECT_EQ(next->Find<vexasim::SuperIo>()->HwmReg(0x02, 0x00), 0x0B);
  EXPECT_EQ(next->Find<vexasim::MonitorBlock>()->Byte(0x71), 80);
  EXPECT_EQ(next->Find<vexasim::PchGpio>()->Dw0(0x080E0007), 0x44000001u);
  EXPECT_EQ(next->Find<vexasim::Mps2940>()->Reg(0x21), 0x00B0);
  EXPECT_EQ(vexasim::FindSmbusDevice<vexasim::Pmic>(*next, 0x4B)->Reg(0x21), 0x90);
  nlohmann::json again;
  next->SaveVolatile(again);
  EXPECT_EQ(again, state["volatile"]);

  // A value out of its register's range refuses the whole state, after the
  // registers before it were loaded: they are put back.
  const nlohmann::json out_of_range = {
      {"processor", {{"bclk_khz", 99000}}},
      {"superio", {{"hwm", {{"banks", {{"0x0C", {{"0x2F", 300}}}}}}}}}};
  EXPECT_FALSE(next->LoadVolatile(out_of_range, &error));
  EXPECT_EQ(error, "volatile.superio.hwm.banks.0x0C.0x2F: must be a whole number from 0 to 255");
  next->SaveVolatile(again);
  EXPECT_EQ(again, state["volatile"]);

  // Loaded for a start, the non-volatile part alone: nothing volatile changes.
  auto started = vexasim::BuildBoard(config);
  ASSERT_TRUE(started->LoadStateChecked(state, &error)) << error;
  nlohmann::json none;
  started->SaveVolatile(none);
  EXPECT_EQ(none, nlohmann::json::object());

  ASSERT_TRUE(next->LoadVolatile(nlohmann::json::object(), &error)) << error;
  next->SaveVolatile(none);
  // The real-time clock's registers were last brought up to date at that
  // time too.
  const nlohmann::json only_time = {{"clock", {{"now_ms", 1234}}},
                                    {"cmos", {{"time_at_ms", 1234}}}};
  EXPECT_EQ(none, only_time) << "time does not go back";
  EXPECT_EQ(next->Msr(0x1A0), 0x850089u);
}

// A flash run whose text decodes to no bytes (empty, or padding alone) is
// loaded as nothing; the runs around it still land.
TEST(BoardState, FlashRunsWithoutBytesChangeNothing) {
  auto board = vexasim::BuildBoard(vexasim::ReferenceBoardConfig());
  auto& flash = *board->Find<vexasim::FlashChip>();
  const std::vector<uint8_t>& image = vexasim::ReferenceFlashImage();
  uint32_t at = 0;  // a byte that a run of one zero byte changes
  while (image[at] == 0) ++at;
  std::string error;
  ASSERT_TRUE(board->LoadStateChecked({{"flash",
                                        {{"differences",
                                          {{{"offset", "0x0"}, {"base64", ""}},
                                           {{"offset", at}, {"base64", "AA=="}},
                                           {{"offset", "0x1FFFFFF"}, {"base64", ""}}}}}}},
                                      &error))
      << error;
  const uint8_t* now = flash.Contents();
  EXPECT_EQ(now[at], 0);
  EXPECT_EQ(std::memcmp(now, image.data(), at), 0);
  EXPECT_EQ(std::memcmp(now + at + 1, image.data() + at + 1, image.size() - at - 1), 0);
}

// A run's text is what the board wrote; anything else is a damaged file, and
// loading it would silently drop the run's bytes.
TEST(BoardState, FlashRunTextsThatAreNotBase64AreRefused) {
  for (const char* text : {"==", "=VVVJ", "A", "AAAAA", "AA=", "AAA==", "AA==AA", "AA=A"}) {
    auto board = vexasim::BuildBoard(vexasim::ReferenceBoardConfig());
    std::string error;
    EXPECT_FALSE(board->LoadStateChecked(
        {{"flash", {{"differences", {{{"offset", "0x0"}, {"base64", text}}}}}}}, &error))
        << text;
    EXPECT_NE(error.find("base64"), std::string::npos) << text << ": " << error;
  }
}

TEST(BoardDescription, VariantsPatchTheReferenceDescription) {
  const auto config = vexasim::Variant({{"graphics", {{"vga_disabled", true}}}});
  EXPECT_TRUE(config["graphics"]["vga_disabled"].get<bool>());
  EXPECT_TRUE(config["graphics"]["present"].get<bool>());
  EXPECT_EQ(vexasim::ConfigNumber("0x1F"), 0x1Fu);
  EXPECT_EQ(vexasim::ConfigNumber(31), 31u);
  EXPECT_EQ(vexasim::ConfigNumber("bad", 7), 7u);
  EXPECT_EQ(vexasim::ConfigNumber("0xFFFFFFFFFFFFFFFF"), ~0ull);
}

// The flash's built-in image is made a page at a time as pages are first
// touched: a piece made alone must hold the same bytes as the image made
// whole, across the borders of its areas, block stamps and structures.
TEST(ReferenceFlashImage, PiecesMadeAloneEqualTheWholeImage) {
  const std::vector<uint8_t>& whole = vexasim::ReferenceFlashImage();
  struct Piece {
    uint32_t offset, length;
    const char* what;
  };
  const Piece pieces[] = {
      {0x0000000, 0x1000, "first page"},
      {0x000000E, 0x0004, "descriptor signature, cut"},
      {0x0FFFFF0, 0x0040, "engine area into the NV store's volume header"},
      {0x1000024, 0x0010, "volume signature, cut"},
      {0x100100A, 0x0003, "block stamp, cut"},
      {0x0FFF00C, 0x2000, "stamps of two areas"},
      {0x1063FF8, 0x4010, "record store with its borders"},
      {0x1291004, 0x0020, "BSA_ record, cut"},
      {0x1F7FFF0, 0x0120, "$BOOTEFI$ record with its borders"},
      {0x1FFFFFF, 0x0001, "last byte"},
      {0x1FFFFF0, 0x0100, "a piece past the end: only the part inside"},
  };
  for (const Piece& p : pieces) {
    std::vector<uint8_t> piece(p.length, 0xA5);
    vexasim::ReferenceFlashBytes(p.offset, p.length, piece.data());
    const uint32_t inside = std::min<uint32_t>(p.length, vexasim::kFlashImageSize - p.offset);
    EXPECT_EQ(std::memcmp(piece.data(), whole.data() + p.offset, inside), 0) << p.what;
    EXPECT_TRUE(std::all_of(piece.begin() + inside, piece.end(), [](uint8_t b) {
      return b == 0xA5;
    })) << p.what;
  }
}

// A capsule's signature is SipHash-2-4 under the board's key of the whole
// file with the 16 signature bytes read as 0, whatever they held. The digests
// were worked out apart from this code; the lengths put the message's tail
// and the signature field on every side of an 8-byte word.
TEST(CapsuleSignature, IsSipHashOfTheFileWithTheSignatureFieldZero) {
  struct Case {
    size_t length;
    uint64_t digest;
  };
  const Case cases[] = {
      {46, 0x0dc643e8f784fa29},  {47, 0x2ec009bf2a068b2a},  {53, 0x0f526789eacaf830},
      {54, 0x550417fc94b31942},  {61, 0xf9ccc05821e57e2f},  {62, 0x529013904f969d0f},
      {100, 0xf55a5113df59100a}, {200, 0xd76e33e0809fb316}, {4105, 0xa92c77e23cc9be91},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file(c.length);
    for (size_t i = 0; i < c.length; ++i) file[i] = static_cast<uint8_t>(i * 7 + 3);
    vexasim::SignCapsule(file.data(), file.size(), vexasim::kReferenceCapsuleKey);
    const uint8_t* s = file.data() + vexasim::kCapsuleSignatureOffset;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s), 8), std::string("VXSG\0\0\0\0", 8))
        << c.length;
    uint64_t digest = 0;
    for (int i = 7; i >= 0; --i) digest = digest << 8 | s[8 + i];
    EXPECT_EQ(digest, c.digest) << c.length;
    EXPECT_TRUE(
        vexasim::CapsuleSignatureValid(file.data(), file.size(), vexasim::kReferenceCapsuleKey))
        << c.length;
  }
}

// SipHash-2-4 itself, against the 64 vectors its authors publish with their
// reference implementation (vectors_sip64 in vectors.h of
// https://github.com/veorq/SipHash; the digests as stored there, low byte
// first): key 00 01 .. 0F, and for vector i the message of the i bytes
// 00 01 .. i-1. Each message goes in whole and in two pieces split at every
// point, so that a piece ends at every position of an 8-byte word.
TEST(CapsuleSignature, SipHashGivesThePublishedVectors) {
  const char* const kVectors[64] = {
      "310e0edd47db6f72", "fd67dc93c539f874", "5a4fa9d909806c0d", "2d7efbd796666785",
      "b7877127e09427cf", "8da699cd64557618", "cee3fe586e46c9cb", "37d1018bf50002ab",
      "6224939a79f5f593", "b0e4a90bdf82009e", "f3b9dd94c5bb5d7a", "a7ad6b22462fb3f4",
      "fbe50e86bc8f1e75", "903d84c02756ea14", "eef27a8e90ca23f7", "e545be4961ca29a1",
      "db9bc2577fcc2a3f", "9447be2cf5e99a69", "9cd38d96f0b3c14b", "bd6179a71dc96dbb",
      "98eea21af25cd6be", "c7673b2eb0cbf2d0", "883ea3e395675393", "c8ce5ccd8c030ca8",
      "94af49f6c650adb8", "eab8858ade92e1bc", "f315bb5bb835d817", "adcf6b0763612e2f",
      "a5c91da7acaa4dde", "716595876650a2a6", "28ef495c53a387ad", "42c341d8fa92d832",
      "ce7cf2722f512771", "e37859f94623f3a7", "381205bb1ab0e012", "ae97a10fd434e015",
      "b4a31508beff4d31", "81396229f0907902", "4d0cf49ee5d4dcca", "5c73336a76d8bf9a",
      "d0a704536ba93e0e", "925958fcd6420cad", "a915c29bc8067318", "952b79f3bc0aa6d4",
      "f21df2e41d4535f9", "87577519048f53a9", "10a56cf5dfcd9adb", "eb75095ccd986cd0",
      "51a9cb9ecba312e6", "96afadfc2ce666c7", "72fe52975a4364ee", "5a1645b276d592a1",
      "b274cb8ebf87870a", "6f9bb4203de7b381", "eaecb2a30b22a87f", "9924a43cc1315724",
      "bd838d3aafbf8db7", "0b1a2a3265d51aea", "135079a3231ce660", "932b2846e4d70666",
      "e1915f5cb1eca46c", "f325965ca16d629f", "575ff28e60381be5", "724506eb4c328a95",
  };
  const vexasim::CapsuleKey key{0x0706050403020100ull, 0x0F0E0D0C0B0A0908ull};
  uint8_t message[64];
  for (size_t i = 0; i < sizeof message; ++i) message[i] = static_cast<uint8_t>(i);
  for (size_t length = 0; length < 64; ++length) {
    uint64_t expected = 0;
    for (int b = 7; b >= 0; --b)
      expected = expected << 8 | std::stoull(std::string(kVectors[length] + 2 * b, 2), nullptr, 16);
    for (size_t split = 0; split <= length; ++split) {
      vexasim::SipHash h(key);
      h.Add(message, split);
      h.Add(message + split, length - split);
      EXPECT_EQ(h.Finish(), expected) << "length " << length << ", split at " << split;
    }
  }
}

}  // namespace
}  // namespace vexatest::simulated_board
