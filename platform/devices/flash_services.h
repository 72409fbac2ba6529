// The firmware's SMI services on port 0xB2 for flashing: the secure flash
// service (policy probe 0x1E, capsule upload in chunks 0x1D, verification
// 0x1F), the flash commands (enable 0x20, ClearNV 0x21, erase 0x22, write
// 0x23, finish 0x24) and the variable service 0xEF. Their buffers lie in
// firmware-reserved memory, published in the DSDT as "FSVC" and "VSRV".
//
// Fault knobs (section "flash_services", "faults"):
//   "verification_refused": true  every capsule fails the firmware's verification
//   "chunk_refused_at": offset    the firmware refuses the chunk at this capsule offset
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/board.h"
#include "devices/flash_image.h"

namespace vexasim {

class FlashChip;

// The "flash_services" section of a board description, read once
// (DescribeFlashServices).
struct FlashServicesConfig {
  bool publish_fsvc = true;
  bool publish_vsrv = true;
  bool policy_active = true;
  bool variable_service = true;  // false: the 0xEF handler leaves requests unhandled
  // The verification checks the capsule's signature under the board's key:
  // a capsule with any byte changed after signing fails it.
  bool verify_signature = true;
  CapsuleKey signing_key = kReferenceCapsuleKey;
};

FlashServicesConfig DescribeFlashServices(const nlohmann::json& section);

class FlashServices : public Device {
 public:
  // Firmware-reserved memory holding the service buffers.
  static constexpr uint64_t kReservedBase = 0x7E800000ull;
  static constexpr uint32_t kReservedSize = 0x80000;
  struct Buffers {
    static constexpr uint32_t kFsvcTable = 0x00000;
    static constexpr uint32_t kVsrvTable = 0x00100;
    static constexpr uint32_t kCommandBlock = 0x01000;
    static constexpr uint32_t kProbe = 0x02000;
    static constexpr uint32_t kChunkDescriptor = 0x03000;
    static constexpr uint32_t kVerification = 0x04000;
    static constexpr uint32_t kVarCommand = 0x05000;
    static constexpr uint32_t kVarRequest = 0x05100;
    static constexpr uint32_t kVarName = 0x06000;
    static constexpr uint32_t kChunkData = 0x10000;
    static constexpr uint32_t kDataBuffer = 0x20000;
    static constexpr uint32_t kVarData = 0x40000;
  };
  static constexpr uint32_t kCapsuleSize = 0x2001000;

  FlashServices(Board& board, const FlashServicesConfig& config);
  const char* Name() const override { return "flash_services"; }

  FlashServicesConfig& Config() { return config_; }
  void RefuseVerification(bool refused = true);
  void RefuseChunkAt(uint32_t capsule_offset);
  // The capsule as the firmware reassembled it from the uploaded chunks.
  const RegionBytes& Capsule() const { return capsule_; }
  bool CapsuleComplete() const;
  // Methods of the verification requests, in order.
  const std::vector<uint8_t>& Verifications() const { return verifications_; }
  uint32_t Probes() const { return probes_; }
  uint32_t ChunksAccepted() const { return chunks_accepted_; }
  bool ClearNvPending() const { return clear_nv_pending_; }
  // Flash offsets of the writes that carried the merged record store bit.
  const std::vector<uint32_t>& MergedWrites() const { return merged_writes_; }

  void SaveState(nlohmann::json& state) const override;
  void LoadState(const nlohmann::json& state) override;

 private:
  uint8_t* At(uint64_t address, uint32_t length);
  static uint64_t RequestAddress(const SmiRegisters& regs);
  void Probe(const SmiRegisters& regs);
  void Chunk(const SmiRegisters& regs);
  void Verify(const SmiRegisters& regs);
  bool SignatureValid();
  void FlashCommand(uint8_t command, const SmiRegisters& regs);
  void Variable(const SmiRegisters& regs);

  Board& board_;
  FlashChip* flash_;
  FlashServicesConfig config_;
  RegionBytes capsule_;
  std::vector<bool> received_;  // per 64 KiB chunk
  // The last signature check of the reassembled capsule, good while its
  // bytes and the board's key stay as they were (an update run has the
  // capsule verified twice; each check hashes all 32 MiB).
  struct SignatureCheck {
    bool done = false;
    CapsuleKey key;
    bool valid = false;
  };
  SignatureCheck signature_;
  std::vector<uint8_t> verifications_;
  std::vector<uint32_t> merged_writes_;
  uint32_t probes_ = 0;
  uint32_t chunks_accepted_ = 0;
  bool clear_nv_pending_ = false;
};

}  // namespace vexasim
