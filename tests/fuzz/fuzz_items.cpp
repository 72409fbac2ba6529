// The item provider under a sequence of host calls decoded from the input:
// an item picked from the registered ones, GetItem or SetItem, the value, the
// operation bits, bufferSize from 0 up and the buffer's contents. The host
// buffer ends against an inaccessible page, so any access past bufferSize
// faults. The board and the provider are set up once (building a board
// costs far more than a run, and unloading an instrumented library would
// take the fuzzer's coverage counters with it), so the board's variables
// and the items' caches carry over between inputs.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/board.h"
#include "boards/boards.h"
#include "common/program_files.h"
#include "itmhost/item_host.h"

namespace {

constexpr size_t kBufferRoom = 0x2000;
constexpr int kMaxCalls = 64;

// kBufferRoom bytes followed by a PROT_NONE page.
uint8_t* GuardedBuffer() {
  static uint8_t* room = [] {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* p = mmap(nullptr, kBufferRoom + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
    if (p == MAP_FAILED) std::abort();
    uint8_t* bytes = static_cast<uint8_t*>(p);
    if (mprotect(bytes + kBufferRoom, page, PROT_NONE) != 0) std::abort();
    return bytes;
  }();
  return room;
}

void LoadProviderOnce() {
  static vexasim::SharedLibrary provider;
  if (provider.IsOpen()) return;
  std::string error;
  if (!vexasim::ItemHost::LoadProvider(provider, vexasim::ItemHost::ProviderPath(), &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
}

const vexasim::BoardConfig& Reference() {
  static const vexasim::BoardConfig config = vexasim::ReferenceBoardConfig();
  return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool installed = [] {
    auto board = vexasim::BuildBoard(Reference());
    board->Log().SetEnabled(false);
    vexasim::InstallBoard(std::move(board));
    return true;
  }();
  (void)installed;
  vexasim::CurrentBoard().ClearDebug();
  LoadProviderOnce();
  const size_t count = vexasim::ItemHost::Items().size();
  if (count == 0) std::abort();

  FuzzedDataProvider in(data, size);
  uint8_t* room = GuardedBuffer();
  for (int call = 0; call < kMaxCalls && in.remaining_bytes() > 0; ++call) {
    const size_t index = in.ConsumeIntegralInRange<size_t>(0, count - 1);
    const bool set = in.ConsumeBool();
    const int32_t value = in.ConsumeIntegral<int32_t>();
    const uint32_t operation = in.ConsumeIntegral<uint32_t>();
    const bool with_buffer = in.ConsumeBool();
    const uint32_t buffer_size =
        with_buffer ? in.ConsumeIntegralInRange<uint32_t>(0, kBufferRoom) : 0;
    uint8_t* buffer = room + kBufferRoom - buffer_size;
    const std::vector<uint8_t> contents = in.ConsumeBytes<uint8_t>(buffer_size);
    std::memset(buffer, 0, buffer_size);
    if (!contents.empty()) std::memcpy(buffer, contents.data(), contents.size());
    void* host_buffer = with_buffer ? buffer : nullptr;
    const vexasim::ItemResult r =
        set ? vexasim::ItemHost::Set(index, value, operation, host_buffer, buffer_size)
            : vexasim::ItemHost::Get(index, value, host_buffer, buffer_size);
    // A result the host does not know would be shown as garbage.
    if (r.status == vexa::kStatusPending) __builtin_trap();
  }
  return 0;
}
