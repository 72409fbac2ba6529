// The processor: CPUID results, its MSRs, the energy counter, the graphics
// ratio registers and the overclocking mailbox.
#include "devices/processor.h"

#include "board/board.h"
#include "devices/installers.h"

namespace vexasim {

namespace {

// The host sets this bit to start a request and polls until it reads as 0.
constexpr uint64_t kRunBit = 1ull << 63;
constexpr uint32_t kBclkMask = 0xFFFFF;
// Completion code for a command that StartRequest has no case for.
constexpr uint8_t kUnknownCommand = 0x01;

}  // namespace

Processor::Processor(Board& board) : board_(board) {
  // Accesses to these two MSRs come to this object; the described MSR values are set on the board
  // by InstallProcessor.
  board.AttachMsr(kMailboxMsr, kMailboxMsr, this);
  board.AttachMsr(kEnergyStatusMsr, kEnergyStatusMsr, this);
}

uint32_t Processor::Vf(uint8_t domain, uint8_t sub_index) const {
  auto it = vf_.find(Key(domain, sub_index));
  return it == vf_.end() ? 0 : it->second;
}

// Bits 12:8 of the power unit MSR give the exponent of the energy unit, 1/2^eu joule. With eu =
// 14, 65 W over 500 ms adds (65 << 14) * 500 / 1000 = 532480 units to the base. The result is cut
// to 32 bits, so the counter wraps.
uint32_t Processor::EnergyCounter() const {
  const uint32_t eu = static_cast<uint32_t>(board_.Msr(kPowerUnitMsr) >> 8) & 0x1F;
  const uint64_t elapsed = board_.Clock().NowMs() - energy_base_ms_;
  const uint64_t units = (uint64_t{power_w_} << eu) * elapsed / 1000;
  return static_cast<uint32_t>(energy_base_ + units);
}

void Processor::SetPackagePowerW(uint32_t watts) {
  // Banks the energy used so far at the old power. This must come before the base time and the
  // power change, or the past interval would be counted at the new rate.
  energy_base_ = EnergyCounter();
  energy_base_ms_ = board_.Clock().NowMs();
  power_w_ = watts;
}

// Restarts the interval as well, so time already elapsed is not added on top of the new value.
void Processor::SetEnergyCounter(uint32_t value) {
  energy_base_ = value;
  energy_base_ms_ = board_.Clock().NowMs();
}

uint32_t Processor::CompletionCode(uint8_t command) const {
  return static_cast<uint32_t>(DeviceFaults().Entry("completion_codes", command, 0));
}

uint64_t Processor::MsrRead(uint32_t index) {
  if (index == kEnergyStatusMsr) return EnergyCounter();
  // A negative "busy_polls" means the mailbox never finishes; the run bit reads as set each time.
  if (DeviceFaults().Number("busy_polls") < 0) return mailbox_ | kRunBit;
  // With "busy_polls" at 2, two reads show the run bit and the third shows the reply.
  if (busy_reads_ > 0) {
    --busy_reads_;
    return mailbox_ | kRunBit;
  }
  // The count advances only while the fault is on and the mailbox is idle. The first read after a
  // request is right, the second inverted, the third right again. The run bit stays clear in the
  // inverted value, so the host takes it for a finished reply.
  const bool garbled = DeviceFaults().On("readback_differs") && (reads_since_request_++ % 2) == 1;
  if (garbled) return ~mailbox_ & ~kRunBit;
  return mailbox_;
}

void Processor::MsrWrite(uint32_t index, uint64_t value) {
  if (index != kMailboxMsr) return;  // the energy counter is read-only
  // A write without the run bit starts nothing and leaves the last reply in place.
  if ((value & kRunBit) == 0) return;
  // A request while one runs is lost, as on the processor.
  if (DeviceFaults().Number("busy_polls") < 0 || busy_reads_ > 0) return;
  StartRequest(value);
}

// Carries out the request at once and stores the reply; the delay the host sees comes from
// busy_reads_. Data is in bits 31:0, the command in 39:32, the domain in 47:40 and the sub-index
// in 55:48. For example, 0x8000011000000000 reads the VF word of domain 1, sub-index 0.
void Processor::StartRequest(uint64_t value) {
  const uint8_t command = static_cast<uint8_t>(value >> 32);
  const uint8_t domain = static_cast<uint8_t>(value >> 40);
  const uint8_t sub_index = static_cast<uint8_t>(value >> 48);
  const uint32_t data = static_cast<uint32_t>(value);
  uint32_t code = CompletionCode(command);
  uint32_t reply = 0;
  // A completion code described for the command skips it altogether: no setting changes and the
  // reply data is 0.
  if (code == 0) {
    switch (command) {
      case 0x01: {
        // Checking with count first keeps a query from inserting an entry; an undescribed domain
        // answers with default capabilities. A maximum ratio of 0x35 with only the ratio unlocked
        // replies 0x135.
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
        // Zero data is a pure query. Other data is stored first, so the reply already shows the
        // new word.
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
  // The completion code takes the command's place and the run bit is left clear. An unknown
  // command for domain 2, sub-index 0 replies 0x0000020100000000.
  mailbox_ =
      uint64_t{sub_index} << 48 | uint64_t{domain} << 40 | uint64_t{code & 0xFF} << 32 | reply;
  busy_reads_ = DeviceFaults().Number("busy_polls");
  // Restarts the alternation, so the first finished read of each reply is the right one.
  reads_since_request_ = 0;
}

// Starts from the defaults of Description and passes them as fallbacks, so a value the section
// leaves out keeps its default.
Processor::Description Processor::Describe(const nlohmann::json& section) {
  Description d;
  // A leaf is described by its four registers; another count leaves it out.
  const nlohmann::json cpuid = SectionOf(section, "cpuid");
  for (const auto& [leaf, regs] : cpuid.items()) {
    if (regs.size() != 4) continue;
    auto& words = d.cpuid[static_cast<uint32_t>(ConfigNumber(leaf))];
    for (size_t i = 0; i < words.size(); ++i)
      words[i] = static_cast<uint32_t>(ConfigNumber(regs[i]));
  }
  d.msr = DescribedMap<uint32_t, uint64_t>(section, "msr");
  const nlohmann::json mailbox = SectionOf(section, "mailbox");
  d.domains = DescribedMap<uint8_t, Description::Domain>(
      mailbox, "domains", [](const nlohmann::json& domain) {
        // A domain that is listed but leaves out its capabilities gets ratio 0 and everything
        // locked.
        return Description::Domain{
            .capabilities = {.max_ratio = Described<uint8_t>(domain, "max_ratio", 0),
                             .ratio_unlocked = Described(domain, "ratio_unlocked", false),
                             .voltage_override = Described(domain, "voltage_override", false),
                             .voltage_offset = Described(domain, "voltage_offset", false)},
            .vf = Described<uint32_t>(domain, "vf", 0),
        };
      });
  d.fivr = Described(mailbox, "fivr", d.fivr);
  d.avx = Described(mailbox, "avx", d.avx);
  d.bclk_khz = Described(mailbox, "bclk_khz", d.bclk_khz);
  d.package_power_w = Described(section, "package_power_w", d.package_power_w);
  d.energy_counter = Described(section, "energy_counter", d.energy_counter);
  const nlohmann::json gt = SectionOf(section, "graphics_ratio");
  d.graphics_ratio_limit = Described(gt, "limit", d.graphics_ratio_limit);
  d.graphics_max_ratio = Described(gt, "max_ratio", d.graphics_max_ratio);
  return d;
}

void InstallProcessor(Board& board, const BoardConfig& config) {
  const nlohmann::json section = SectionOf(config, "processor");
  const Processor::Description d = Processor::Describe(section);
  for (const auto& [leaf, regs] : d.cpuid)
    board.SetCpuid(leaf, 0, {regs[0], regs[1], regs[2], regs[3]});
  // EnergyCounter reads its unit from the board's MSRs, so a power unit described here sets how
  // fast the counter runs.
  for (const auto& [index, value] : d.msr) board.SetMsr(index, value);

  auto& processor = board.Add<Processor>(board);
  processor.DeviceFaults().Load(section, "processor");
  for (const auto& [domain, described] : d.domains) {
    processor.SetCapabilities(domain, described.capabilities);
    // The description gives one VF word per domain, at sub-index 0; other sub-indexes read as 0
    // until command 0x11 writes them.
    processor.SetVf(domain, 0, described.vf);
  }
  processor.SetFivr(d.fivr);
  processor.SetAvxWord(d.avx);
  processor.SetBclkKhz(d.bclk_khz);
  processor.SetEnergyCounter(d.energy_counter);
  processor.SetPackagePowerW(d.package_power_w);

  // Graphics ratio registers in MCHBAR: the ratio limit and the maximum ratio
  // the graphics supports.
  auto& mchbar = board.Memory().AddRegion(Processor::kMchbar, 0x8000, "mchbar");
  // The region's bytes are indexed from its base, so the register's physical address is reduced by
  // kMchbar. Each ratio is a single byte.
  mchbar.bytes[Processor::kGraphicsRatioLimit - Processor::kMchbar] = d.graphics_ratio_limit;
  mchbar.bytes[Processor::kGraphicsMaxRatio - Processor::kMchbar] = d.graphics_max_ratio;
}

// Saves what mailbox commands can change, plus the last reply. Capabilities, the energy counter
// and the remaining busy reads are not included.
void Processor::SaveVolatile(nlohmann::json& state) const {
  nlohmann::json& vf = state["vf"] = nlohmann::json::object();
  for (const auto& [key, word] : vf_) vf[HexKey(key, 4)] = word;
  state["fivr"] = fivr_;
  state["avx"] = avx_;
  state["bclk_khz"] = bclk_khz_;
  // The stored reply has no run bit; MsrRead adds it on busy reads.
  state["mailbox"] = mailbox_;
}

void Processor::LoadVolatile(const nlohmann::json& state) {
  // Any domain's VF words may have been written.
  vf_.clear();
  // Keys are the combined domain and sub-index that SaveVolatile wrote, kept to 16 bits.
  for (const auto& [key, word] : state.at("vf").items())
    vf_[static_cast<uint32_t>(HexIndex(key) & 0xFFFF)] =
        static_cast<uint32_t>(StateNumber(state.at("vf"), key, 0xFFFFFFFF, "vf"));
  fivr_ = static_cast<uint32_t>(StateNumber(state, "fivr", 0xFFFFFFFF));
  avx_ = static_cast<uint32_t>(StateNumber(state, "avx", 0xFFFFFFFF));
  // The limit equals kBclkMask, the range command 0x23 can store.
  bclk_khz_ = static_cast<uint32_t>(StateNumber(state, "bclk_khz", 0xFFFFF));
  mailbox_ = StateNumber(state, "mailbox", UINT64_MAX);
}

}  // namespace vexasim
