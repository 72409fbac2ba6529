// The provider loaded onto the reference board, with the variable store and
// the variable service's request record at hand.
#pragma once

#include <string>
#include <vector>

#include "board_fixture.h"
#include "devices/variable_service.h"
#include "devices/variable_store.h"

namespace vexatest {

// store() and service() look their device up on every call and keep no pointer, because tests
// switch boards between cases. The board must carry both devices, as the result is dereferenced at
// once.
class VariableItemTest : public ProviderFixture {
 protected:
  vexasim::VariableStore& store() { return *board().Find<vexasim::VariableStore>(); }
  vexasim::VariableService& service() { return *board().Find<vexasim::VariableService>(); }

  // Writes straight to the store, bypassing the service, so a seeded byte never shows up in
  // Writes(). A failed write ends only this helper; the test itself runs on.
  void Poke(const std::string& variable, const vexasim::Guid& guid, uint32_t offset, uint32_t size,
            uint32_t value) {
    ASSERT_TRUE(
        store().WriteField(vexasim::VariableStore::Wide(variable), guid, offset, size, value));
  }
  uint32_t Peek(const std::string& variable, const vexasim::Guid& guid, uint32_t offset,
                uint32_t size = 1) {
    // A one-byte field can't hold this value, so a read that fills nothing isn't mistaken for a
    // stored 0.
    uint32_t value = 0xDEADBEEF;
    EXPECT_TRUE(
        store().ReadField(vexasim::VariableStore::Wide(variable), guid, offset, size, &value));
    return value;
  }

  // Returns copies in the service's order, so the result outlives a later ClearRequests().
  std::vector<vexasim::VariableService::Request> Requests(uint32_t command) {
    std::vector<vexasim::VariableService::Request> out;
    for (const auto& r : service().Requests())
      if (r.command == command) out.push_back(r);
    return out;
  }
  size_t Reads() { return Requests(vexasim::VariableService::kReadCommand).size(); }
  std::vector<vexasim::VariableService::Request> Writes() {
    return Requests(vexasim::VariableService::kWriteCommand);
  }
};

}  // namespace vexatest
