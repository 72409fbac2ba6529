// The provider on the reference board (or a variant), with the SMBus devices
// and the overclocking settings variable at hand.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_fixture.h"
#include "devices/global_lock.h"
#include "devices/mps2940.h"
#include "devices/pmic.h"
#include "devices/rail_adjust.h"
#include "devices/smbus_controller.h"
#include "devices/variable_store.h"
#include "devices/vr_controller.h"
#include "expect_bus.h"

namespace vexatest {

using vexasim::kSmbusNotDone;
using vexasim::kSmbusReadByte;
using vexasim::kSmbusReadWord;
using vexasim::kSmbusWriteByte;
using vexasim::kSmbusWriteWord;

constexpr uint8_t kVr = vexasim::VrController::kAddress;
constexpr uint8_t kMps = vexasim::Mps2940::kAddress;

class SmbusItemTest : public ProviderFixture {
 protected:
  vexasim::VrController& vr() { return *board().Find<vexasim::VrController>(); }
  vexasim::Mps2940& mps() { return *board().Find<vexasim::Mps2940>(); }
  vexasim::SmbusRegisterDevice& rail(uint8_t address) {
    return *vexasim::FindSmbusDevice<vexasim::RailAdjust>(board(), address);
  }
  vexasim::Pmic* pmic(uint8_t address) {
    return vexasim::FindSmbusDevice<vexasim::Pmic>(board(), address);
  }

  void PokeOcmr(uint32_t offset, uint32_t size, uint32_t value) {
    PokeVariable("VARSTORE_OCMR_SETTINGS_NAME", vexasim::kOcmrGuid, offset, size, value);
  }
  uint32_t PeekOcmr(uint32_t offset, uint32_t size) {
    return PeekVariable("VARSTORE_OCMR_SETTINGS_NAME", vexasim::kOcmrGuid, offset, size);
  }

  // Loads the provider and forgets what loading did on the bus.
  void Load() {
    LoadProvider();
    log().Clear();
  }
  size_t SmbusTransactions() { return log().Decoded("smbus").size(); }
};

}  // namespace vexatest
