// The item status codes of the host interface, by name, for the tests.
#pragma once

#include "vexa/itmhost.h"

namespace vexatest {

using vexa::kStatusBufferTooSmall;
using vexa::kStatusDefaultFlag;
using vexa::kStatusDone;
using vexa::kStatusDoneDefault;
using vexa::kStatusFailed;
using vexa::kStatusNotSupported;
using vexa::kStatusPending;

}  // namespace vexatest
