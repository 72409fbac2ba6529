// The provider on a board whose processor a test can change, with the
// stored settings at hand and a host buffer placed against an inaccessible
// page.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "devices/processor.h"
#include "devices/variable_store.h"
#include "expect_bus.h"
#include "itmhost/item_host.h"

namespace vexatest {

constexpr const char* kOcmrSettings = "VARSTORE_OCMR_SETTINGS_NAME";
constexpr const char* kOcmrApData = "VARSTORE_OCMR_SETTINGS_AP_DATA_NAME";

// `size` bytes that end where an inaccessible page begins: a read or write
// one byte past them faults.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t size) : size_(size) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    base_ = static_cast<uint8_t*>(
        mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(base_ + page_, page_, PROT_NONE);
  }
  ~GuardedBuffer() { munmap(base_, 2 * page_); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  uint8_t* data() { return base_ + page_ - size_; }
  uint32_t size() const { return static_cast<uint32_t>(size_); }
  uint32_t Word(size_t index) {
    uint32_t w;
    std::memcpy(&w, data() + 4 * index, 4);
    return w;
  }
  void SetWords(const std::vector<uint32_t>& words) {
    std::memcpy(data(), words.data(), std::min(size_, 4 * words.size()));
  }

 private:
  size_t size_;
  size_t page_;
  uint8_t* base_;
};

class ProcessorItemTest : public ProviderFixture {
 protected:
  vexasim::Processor& cpu() { return *board().Find<vexasim::Processor>(); }
  vexasim::Faults& faults() { return cpu().DeviceFaults(); }
  vexasim::VariableStore& store() { return *board().Find<vexasim::VariableStore>(); }

  void Poke(const char* variable, uint32_t offset, uint32_t size, uint32_t value) {
    ASSERT_TRUE(store().WriteField(vexasim::VariableStore::Wide(variable), vexasim::kOcmrGuid,
                                   offset, size, value));
  }
  uint32_t Peek(const char* variable, uint32_t offset, uint32_t size = 1) {
    uint32_t value = 0xDEADBEEF;
    EXPECT_TRUE(store().ReadField(vexasim::VariableStore::Wide(variable), vexasim::kOcmrGuid,
                                  offset, size, &value));
    return value;
  }
  uint64_t Msr(uint32_t index) { return board().Msr(index); }
  size_t MsrWrites(uint32_t index) {
    return log().Of(vexasim::AccessKind::kMsrWrite, index).size();
  }

  vexasim::ItemResult GetBuffer(uint32_t id, void* buffer, uint32_t size) {
    return vexasim::ItemHost::Get(Index(id), 0, buffer, size);
  }
  vexasim::ItemResult SetBuffer(uint32_t id, void* buffer, uint32_t size) {
    return vexasim::ItemHost::Set(Index(id), 0, 2, buffer, size);
  }
  // Selects core group `group` with select item `select`, then sets `id`.
  vexasim::ItemResult SetGroup(uint32_t select, int32_t group, uint32_t id, int32_t value,
                               uint32_t operation) {
    EXPECT_EQ(Set(select, group, 0).status, 1);
    return Set(id, value, operation);
  }
  vexasim::ItemResult GetGroup(uint32_t select, int32_t group, uint32_t id, int32_t value_in = 0) {
    EXPECT_EQ(Set(select, group, 0).status, 1);
    return Get(id, value_in);
  }
};

}  // namespace vexatest
