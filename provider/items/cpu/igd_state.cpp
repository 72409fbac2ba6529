#include "items/cpu/igd_state.h"

namespace vexa {

uint8_t IgdEnabled = 0;

}  // namespace vexa
