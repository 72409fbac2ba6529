// The 32 MiB SPI flash part, decoded by the chipset at 0xFE000000..0xFFFFFFFF
// (so the top 1 MiB window at 0xFFF00000 shows the last MiB of the part).
// Reads go straight to the memory region; erases and writes come from the
// firmware's flash service and only take effect while it has enabled the
// flash. Erase sets 4 KiB blocks to 0xFF; programming can only clear bits,
// as on the real part.
//
// Fault knobs (section "flash", "faults"):
//   "erase_fails": [offset..]  erasing the 4 KiB block holding an offset fails
//   "write_fails": [offset..]  writing into the block holding an offset fails
//   "write_flips_bit": [offset..]  a write over an offset reports success but
//                              leaves bit 0 of that byte inverted (a cell
//                              that did not take its charge)
#pragma once

#include <cstdint>
#include <vector>

#include "board/board.h"

namespace vexasim {

class FlashChip : public Device {
 public:
  static constexpr uint64_t kBase = 0xFE000000ull;
  static constexpr uint32_t kSize = 0x02000000u;
  static constexpr uint32_t kEraseBlock = 0x1000;

  explicit FlashChip(Board& board);
  const char* Name() const override { return "flash"; }

  // The part's bytes. The built-in image is made page by page when a page is
  // first touched (a board that reads a few pages of its flash never builds
  // the 32 MiB image): Contents() fills every page, Range() those of one
  // range, and the memory region fills the pages a mapping reaches.
  uint8_t* Contents() {
    Fill(0, kSize);
    return contents_;
  }
  const uint8_t* Contents() const {
    Fill(0, kSize);
    return contents_;
  }
  const uint8_t* Range(uint32_t offset, uint32_t length) const {
    Fill(offset, length);
    return contents_;
  }

  // --- the firmware's side ---
  void SetWriteEnabled(bool enabled) { write_enabled_ = enabled; }
  bool WriteEnabled() const { return write_enabled_; }
  // Both return false (and change nothing) when the flash is not enabled,
  // the range leaves the part, or a fault was injected at the block.
  bool Erase(uint32_t offset, uint32_t length);
  bool Program(uint32_t offset, const uint8_t* data, uint32_t length);

  // --- an external programmer on the part's pins ---
  // Erases and programs the part block by block whatever the firmware
  // enabled, as a programmer clipped to the part does; the part's failing
  // blocks fail here too. False when a block failed (the blocks before it
  // hold the new bytes).
  bool ProgramExternally(uint32_t offset, const uint8_t* data, uint32_t length);

  // Every erase and write that changed the part, in order.
  struct Operation {
    enum Kind { kErase, kWrite } kind;
    uint32_t offset;
    uint32_t length;
  };
  const std::vector<Operation>& Operations() const { return operations_; }
  void ClearOperations() { operations_.clear(); }

  // Non-volatile: the differences from the built-in image.
  void SaveState(nlohmann::json& state) const override;
  void LoadState(const nlohmann::json& state) override;

 private:
  bool Accepts(uint32_t offset, uint32_t length, const char* failing_blocks) const;

  // Copies the built-in image into the pages of the range not filled yet.
  void Fill(uint64_t offset, uint64_t length) const;
  bool Filled(uint32_t offset) const { return filled_[offset / kEraseBlock]; }

  uint8_t* contents_ = nullptr;
  mutable std::vector<bool> filled_ = std::vector<bool>(kSize / kEraseBlock, false);
  mutable uint32_t unfilled_ = kSize / kEraseBlock;
  bool write_enabled_ = false;
  std::vector<Operation> operations_;
};

}  // namespace vexasim
