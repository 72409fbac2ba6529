// The processor: CPUID results, the MSRs the items read (platform info, flex
// ratio, misc enable, turbo ratio limits, ring ratio limit, RAPL power unit,
// limit and information), the package energy counter, which follows the
// package power over virtual time, the graphics ratio registers in MCHBAR and
// the overclocking mailbox behind MSR 0x150.
//
// Mailbox: a write with bit 63 set starts a request (command bits 39:32,
// Domain 47:40, SubIndex 55:48, data 31:0). It completes at once unless a
// fault keeps it busy; the register then reads the reply data, the completion
// code in bits 39:32, Domain and SubIndex, bit 63 clear. Commands:
//   0x01 capabilities of Domain    0x10 / 0x11 read / write VF word of
//   0x14 / 0x15 read / write FIVR       Domain, SubIndex
//   0x1A AVX offset word: a request with a non-zero data word replaces it
//   0x22 / 0x23 read / write base clock in kHz (bits 19:0)
// Other commands complete with code 0x01.
//
// Every request is recorded as a decoded access of device "mailbox":
//   op = command, address = Domain | SubIndex << 8, extra = completion code,
//   value = the request's data word, time = when it was started.
//
// Fault knobs (section "processor", "faults"):
//   "busy_polls": N       each request keeps bit 63 set for N reads
//   "busy_polls": -1      the mailbox is busy for ever (no request starts)
//   "readback_differs"    every second read after a request returns a word
//                         that differs in both halves (bit 63 clear)
//   "completion_codes": {"0x11": 7}   per-command completion code; a request
//                         with a non-zero code changes nothing
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>

#include "board/board.h"

namespace vexasim {

class Processor : public Device, public MsrDevice {
 public:
  static constexpr uint32_t kMailboxMsr = 0x150;
  static constexpr uint32_t kPowerUnitMsr = 0x606;
  static constexpr uint32_t kEnergyStatusMsr = 0x611;
  static constexpr uint64_t kMchbar = 0xFEDC0000ull;
  static constexpr uint64_t kGraphicsRatioLimit = 0xFEDC5994ull;
  static constexpr uint64_t kGraphicsMaxRatio = 0xFEDC5998ull;
  static constexpr uint32_t kDefaultBclkKhz = 100000;

  struct Capabilities {
    uint8_t max_ratio = 0;
    bool ratio_unlocked = false;
    bool voltage_override = false;
    bool voltage_offset = false;
  };

  // The "processor" section of a board description, read once.
  struct Description {
    // A mailbox domain: its capabilities and the VF word of sub-index 0.
    struct Domain {
      Capabilities capabilities;
      uint32_t vf = 0;
    };
    // CPUID results by leaf (EAX, EBX, ECX, EDX of sub-leaf 0).
    std::map<uint32_t, std::array<uint32_t, 4>> cpuid;
    std::map<uint32_t, uint64_t> msr;
    std::map<uint8_t, Domain> domains;
    // The words the mailbox answers for FIVR, AVX offset and base clock.
    uint32_t fivr = 0, avx = 0, bclk_khz = kDefaultBclkKhz;
    uint32_t package_power_w = 0;
    uint32_t energy_counter = 0;
    uint8_t graphics_ratio_limit = 0xFF;  // 0xFF: no limit set
    uint8_t graphics_max_ratio = 0;
  };
  static Description Describe(const nlohmann::json& section);

  explicit Processor(Board& board);
  const char* Name() const override { return "processor"; }

  uint64_t MsrRead(uint32_t index) override;
  void MsrWrite(uint32_t index, uint64_t value) override;

  void SetCapabilities(uint8_t domain, Capabilities caps) { caps_[domain] = caps; }
  uint32_t Vf(uint8_t domain, uint8_t sub_index = 0) const;
  void SetVf(uint8_t domain, uint8_t sub_index, uint32_t word) {
    vf_[Key(domain, sub_index)] = word;
  }
  uint32_t Fivr() const { return fivr_; }
  void SetFivr(uint32_t word) { fivr_ = word; }
  uint32_t AvxWord() const { return avx_; }
  void SetAvxWord(uint32_t word) { avx_ = word; }
  uint32_t BclkKhz() const { return bclk_khz_; }
  void SetBclkKhz(uint32_t khz) { bclk_khz_ = khz; }

  // Package power drawn from now on, in watts; the energy counter follows.
  void SetPackagePowerW(uint32_t watts);
  // Sets the energy counter (MSR 0x611 bits 31:0) as of now.
  void SetEnergyCounter(uint32_t value);
  uint32_t EnergyCounter() const;

  // The mailbox's words: VF words by "0xDDSS" (domain, sub-index), FIVR,
  // AVX offset, base clock and the register's last reply. The energy
  // counter follows the clock and is not kept.
  void SaveVolatile(nlohmann::json& state) const override;
  void LoadVolatile(const nlohmann::json& state) override;

 private:
  static uint32_t Key(uint8_t domain, uint8_t sub_index) {
    return uint32_t{domain} << 8 | sub_index;
  }
  void StartRequest(uint64_t value);
  uint32_t CompletionCode(uint8_t command) const;

  Board& board_;
  std::map<uint8_t, Capabilities> caps_;
  std::map<uint32_t, uint32_t> vf_;
  uint32_t fivr_ = 0;
  uint32_t avx_ = 0;
  uint32_t bclk_khz_ = kDefaultBclkKhz;
  uint64_t mailbox_ = 0;
  int64_t busy_reads_ = 0;
  uint64_t reads_since_request_ = 0;
  // Energy counter: `energy_base_` at `energy_base_ms_`, then `power_w_`.
  uint32_t power_w_ = 0;
  uint64_t energy_base_ = 0;
  uint64_t energy_base_ms_ = 0;
};

}  // namespace vexasim
