// The processor: CPUID results, its MSRs, the energy counter, the graphics
// ratio registers and the overclocking mailbox.
#include "devices/processor.h"

#include "board/board.h"
#include "devices/installers.h"

namespace vexasim {

namespace {

constexpr uint64_t kRunBit = 1ull << 63;
constexpr uint32_t kBclkMask = 0xFFFFF;
constexpr uint8_t kUnknownCommand = 0x01;

}  // namespace

Processor::Processor(Board& board) : board_(board) {
  board.AttachMsr(kMailboxMsr, kMailboxMsr, this);
  board.AttachMsr(kEnergyStatusMsr, kEnergyStatusMsr, this);
}

uint32_t Processor::Vf(uint8_t domain, uint8_t sub_index) const {
  auto it = vf_.find(Key(domain, sub_index));
  return it == vf_.end() ? 0 : it->second;
}

uint32_t Processor::EnergyCounter() const {
  const uint32_t eu = static_cast<uint32_t>(board_.Msr(kPowerUnitMsr) >> 8) & 0x1F;
  const uint64_t elapsed = board_.Clock().NowMs() - energy_base_ms_;
  const uint64_t units = (uint64_t{power_w_} << eu) * elapsed / 1000;
  return static_cast<uint32_t>(energy_base_ + units);
}

void Processor::SetPackagePowerW(uint32_t watts) {
  energy_base_ = EnergyCounter();
  energy_base_ms_ = board_.Clock().NowMs();
  power_w_ = watts;
}

void Processor::SetEnergyCounter(uint32_t value) {
  energy_base_ = value;
  energy_base_ms_ = board_.Clock().NowMs();
}

uint32_t Processor::CompletionCode(uint8_t command) const {
  return static_cast<uint32_t>(DeviceFaults().Entry("completion_codes", command, 0));
}

uint64_t Processor::MsrRead(uint32_t index) {
  if (index == kEnergyStatusMsr) return EnergyCounter();
  if (DeviceFaults().Number("busy_polls") < 0) return mailbox_ | kRunBit;
  if (busy_reads_ > 0) {
    --busy_reads_;
    return mailbox_ | kRunBit;
  }
  const bool garbled = DeviceFaults().On("readback_differs") && (reads_since_request_++ % 2) == 1;
  if (garbled) return ~mailbox_ & ~kRunBit;
  return mailbox_;
}

void Processor::MsrWrite(uint32_t index, uint64_t value) {
  if (index != kMailboxMsr) return;  // the energy counter is read-only
  if ((value & kRunBit) == 0) return;
  // A request while one runs is lost, as on the processor.
  if (DeviceFaults().Number("busy_polls") < 0 || busy_reads_ > 0) return;
  StartRequest(value);
}

void Processor::StartRequest(uint64_t value) {
  const uint8_t command = static_cast<uint8_t>(value >> 32);
  const uint8_t domain = static_cast<uint8_t>(value >> 40);
  const uint8_t sub_index = static_cast<uint8_t>(value >> 48);
  const uint32_t data = static_cast<uint32_t>(value);
  uint32_t code = CompletionCode(command);
  uint32_t reply = 0;
  if (code == 0) {
    switch (command) {
      case 0x01: {
        const Capabilities c = caps_.count(domain) ? caps_[domain] : Capabilities{};
        reply = uint32_t{c.max_ratio} | (c.ratio_unlocked ? 1u << 8 : 0) |
                (c.voltage_override ? 1u << 9 : 0) | (c.voltage_offset ? 1u << 10 : 0);
        break;
      }
      case 0x10:
        reply = Vf(domain, sub_index);
        break;
      case 0x11:
        vf_[Key(domain, sub_index)] = data;
        break;
      case 0x14:
        reply = fivr_;
        break;
      case 0x15:
        fivr_ = data;
        break;
      case 0x1A:
        if (data != 0) avx_ = data;
        reply = avx_;
        break;
      case 0x22:
        reply = bclk_khz_;
        break;
      case 0x23:
        bclk_khz_ = data & kBclkMask;
        break;
      default:
        code = kUnknownCommand;
        break;
    }
  }
  board_.Log().RecordDecoded("mailbox", command, uint64_t{domain} | uint64_t{sub_index} << 8, code,
                             data, 4, board_.Clock().NowMs());
  mailbox_ =
      uint64_t{sub_index} << 48 | uint64_t{domain} << 40 | uint64_t{code & 0xFF} << 32 | reply;
  busy_reads_ = DeviceFaults().Number("busy_polls");
  reads_since_request_ = 0;
}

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

  auto& processor = board.Add<Processor>(board);
  processor.DeviceFaults().Load(cpu, "processor");
  const nlohmann::json mailbox = cpu.value("mailbox", nlohmann::json::object());
  const nlohmann::json domains = mailbox.value("domains", nlohmann::json::object());
  for (const auto& [key, domain] : domains.items()) {
    const uint8_t d = static_cast<uint8_t>(ConfigNumber(key));
    Processor::Capabilities caps;
    caps.max_ratio =
        static_cast<uint8_t>(ConfigNumber(domain.value("max_ratio", nlohmann::json(0))));
    caps.ratio_unlocked = domain.value("ratio_unlocked", false);
    caps.voltage_override = domain.value("voltage_override", false);
    caps.voltage_offset = domain.value("voltage_offset", false);
    processor.SetCapabilities(d, caps);
    processor.SetVf(d, 0,
                    static_cast<uint32_t>(ConfigNumber(domain.value("vf", nlohmann::json(0)))));
  }
  processor.SetFivr(static_cast<uint32_t>(ConfigNumber(mailbox.value("fivr", nlohmann::json(0)))));
  processor.SetAvxWord(
      static_cast<uint32_t>(ConfigNumber(mailbox.value("avx", nlohmann::json(0)))));
  processor.SetBclkKhz(
      static_cast<uint32_t>(ConfigNumber(mailbox.value("bclk_khz", nlohmann::json(100000)))));
  processor.SetEnergyCounter(
      static_cast<uint32_t>(ConfigNumber(cpu.value("energy_counter", nlohmann::json(0)))));
  processor.SetPackagePowerW(
      static_cast<uint32_t>(ConfigNumber(cpu.value("package_power_w", nlohmann::json(0)))));

  // Graphics ratio registers in MCHBAR: the ratio limit (0xFF unset) and the
  // maximum ratio the graphics supports.
  auto& mchbar = board.Memory().AddRegion(Processor::kMchbar, 0x8000, "mchbar");
  const nlohmann::json gt = cpu.value("graphics_ratio", nlohmann::json::object());
  mchbar.bytes[Processor::kGraphicsRatioLimit - Processor::kMchbar] =
      static_cast<uint8_t>(ConfigNumber(gt.value("limit", nlohmann::json(0xFF))));
  mchbar.bytes[Processor::kGraphicsMaxRatio - Processor::kMchbar] =
      static_cast<uint8_t>(ConfigNumber(gt.value("max_ratio", nlohmann::json(0))));
}

void Processor::SaveVolatile(nlohmann::json& state) const {
  nlohmann::json& vf = state["vf"] = nlohmann::json::object();
  for (const auto& [key, word] : vf_) vf[HexKey(key, 4)] = word;
  state["fivr"] = fivr_;
  state["avx"] = avx_;
  state["bclk_khz"] = bclk_khz_;
  state["mailbox"] = mailbox_;
}

void Processor::LoadVolatile(const nlohmann::json& state) {
  // Any domain's VF words may have been written.
  vf_.clear();
  for (const auto& [key, word] : state.at("vf").items())
    vf_[static_cast<uint32_t>(HexIndex(key) & 0xFFFF)] =
        static_cast<uint32_t>(StateNumber(state.at("vf"), key, 0xFFFFFFFF, "vf"));
  fivr_ = static_cast<uint32_t>(StateNumber(state, "fivr", 0xFFFFFFFF));
  avx_ = static_cast<uint32_t>(StateNumber(state, "avx", 0xFFFFFFFF));
  bclk_khz_ = static_cast<uint32_t>(StateNumber(state, "bclk_khz", 0xFFFFF));
  mailbox_ = StateNumber(state, "mailbox", UINT64_MAX);
}

}  // namespace vexasim
