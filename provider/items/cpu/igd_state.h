// Whether the integrated graphics is enabled: probed by the processor ratio
// and rail constructors, read by the graphics rail and regulator items.
#pragma once

#include <stdint.h>

namespace vexa {

// 1 when the integrated graphics is enabled.
extern uint8_t IgdEnabled;

}  // namespace vexa
