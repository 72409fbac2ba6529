// The item status codes of the host interface, by name, for the tests.
#pragma once

#include <cstdint>

#include "vexa/itmhost.h"

namespace vexatest {

using vexa::kStatusBufferTooSmall;
using vexa::kStatusDefaultFlag;
using vexa::kStatusDone;
using vexa::kStatusDoneDefault;
using vexa::kStatusFailed;
using vexa::kStatusNotSupported;
using vexa::kStatusPending;

// A status the host knows an item call to end with (pending is not one).
inline bool KnownStatus(int32_t status) {
  return status == kStatusFailed || status == kStatusDone || status == kStatusNotSupported ||
         status == kStatusDoneDefault || status == kStatusBufferTooSmall;
}

}  // namespace vexatest
