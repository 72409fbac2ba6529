// The processor: CPUID results and the plain MSR file.
#include "board/board.h"
#include "devices/installers.h"

namespace vexasim {

void InstallProcessor(Board& board, const BoardConfig& config) {
  const nlohmann::json cpu = config.value("processor", nlohmann::json::object());
  const nlohmann::json cpuid = cpu.value("cpuid", nlohmann::json::object());
  const nlohmann::json msrs = cpu.value("msr", nlohmann::json::object());
  for (const auto& [leaf, regs] : cpuid.items()) {
    const uint32_t l = static_cast<uint32_t>(ConfigNumber(leaf));
    if (regs.is_array() && regs.size() == 4) {
      board.SetCpuid(l, 0,
                     {static_cast<uint32_t>(ConfigNumber(regs[0])),
                      static_cast<uint32_t>(ConfigNumber(regs[1])),
                      static_cast<uint32_t>(ConfigNumber(regs[2])),
                      static_cast<uint32_t>(ConfigNumber(regs[3]))});
    }
  }
  for (const auto& [index, value] : msrs.items()) {
    board.SetMsr(static_cast<uint32_t>(ConfigNumber(index)), ConfigNumber(value));
  }
}

}  // namespace vexasim
