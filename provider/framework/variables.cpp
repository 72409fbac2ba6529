#include "framework/variables.h"

#include "hwaccess/acpi.h"

namespace vexa {

uint32_t ReadVariable(const FirmwareVariable& variable, uint32_t offset, uint32_t size,
                      bool* done) {
  return FieldBits(ReadVariableField(variable.name, variable.guid->bytes, offset, size, done),
                   size);
}

bool WriteVariable(const FirmwareVariable& variable, uint32_t offset, uint32_t size,
                   uint32_t value) {
  return WriteVariableField(variable.name, variable.guid->bytes, offset, size, value);
}

}  // namespace vexa
