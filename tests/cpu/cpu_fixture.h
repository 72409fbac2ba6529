// The provider on a board whose processor a test can change, with the
// stored settings at hand and a host buffer placed against an inaccessible
// page.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "devices/processor.h"
#include "devices/variable_store.h"
#include "expect_bus.h"
#include "guarded_buffer.h"
#include "item_status.h"
#include "itmhost/item_host.h"

namespace vexatest {

constexpr const char* kOcmrSettings = "VARSTORE_OCMR_SETTINGS_NAME";
constexpr const char* kOcmrApData = "VARSTORE_OCMR_SETTINGS_AP_DATA_NAME";

// Mailbox decoded-record ops: read and write of a domain's VF word.
constexpr uint32_t kReadVf = 0x10;
constexpr uint32_t kWriteVf = 0x11;

class ProcessorItemTest : public ProviderFixture {
 protected:
  vexasim::Processor& cpu() { return *board().Find<vexasim::Processor>(); }
  vexasim::Faults& faults() { return cpu().DeviceFaults(); }
  vexasim::VariableStore& store() { return *board().Find<vexasim::VariableStore>(); }

  void Poke(const char* variable, uint32_t offset, uint32_t size, uint32_t value) {
    PokeVariable(variable, vexasim::kOcmrGuid, offset, size, value);
  }
  uint32_t Peek(const char* variable, uint32_t offset, uint32_t size = 1) {
    return PeekVariable(variable, vexasim::kOcmrGuid, offset, size);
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
    EXPECT_EQ(Set(select, group, 0).status, kStatusDone);
    return Set(id, value, operation);
  }
  vexasim::ItemResult GetGroup(uint32_t select, int32_t group, uint32_t id, int32_t value_in = 0) {
    EXPECT_EQ(Set(select, group, 0).status, kStatusDone);
    return Get(id, value_in);
  }
};

}  // namespace vexatest
