/*
 * Serves flashing and variable requests that a caller places in board memory and triggers through
 * the SMI port. The constructor reserves the buffer area, writes two address tables into it and
 * binds a handler to each command. A handler resolves the request address taken from the
 * registers, checks the block found there and writes its answer back into the same memory. Chunk
 * fills capsule_ and marks received_; Verify then judges the two together with the cached
 * signature_ result. Chunk 0 has to come first in an upload, because it resets the received marks.
 */
#include "devices/flash_services.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "board/physical_memory.h"
#include "devices/acpi_tables.h"
#include "devices/flash.h"
#include "devices/installers.h"
#include "devices/smi_port.h"
#include "devices/variable_store.h"
#include "hwaccess/bytes.h"

namespace vexasim {

namespace {

constexpr uint32_t kChunkBytes = 0x10000;
// Rounds up so that the short tail gets a slot: 0x2001000 bytes make 512 full chunks and one of
// 0x1000 bytes, 513 in all.
constexpr uint32_t kChunkCount = (FlashServices::kCapsuleSize + kChunkBytes - 1) / kChunkBytes;
constexpr uint32_t kMaxFlashStep = 0x1000;
// Travels in the top bit of the data address's high half, so it must be masked off before the
// address is used.
constexpr uint32_t kMergedStoreBit = 0x80000000u;
constexpr uint32_t kVerificationMagic = 7;
constexpr uint8_t kCapsuleGuid[16] = {0x8B, 0xA6, 0x3C, 0x4A, 0x23, 0x77, 0xFB, 0x48,
                                      0x80, 0x3D, 0x57, 0x8C, 0xC1, 0xFE, 0xC4, 0x4D};

// Variable service status classes (bits 8..15 of the command word).
constexpr uint8_t kVarInvalidParameter = 0x82;
constexpr uint8_t kVarUnsupported = 0x86;
constexpr uint8_t kVarDeviceError = 0x87;
constexpr uint8_t kSetVariableFunction = 3;
// The whole 0x200 bytes must be mapped, however short the name is; they hold up to 256 UTF-16
// units.
constexpr uint32_t kVarNameBytes = 0x200;
constexpr uint32_t kVarDataBytes = 0x20000;

}  // namespace

// The SmiPort must already be on the board, which InstallFlashServices checks first. AcpiTables
// and FlashChip may be missing here: the DSDT names are then not set, and FlashCommand returns
// early.
FlashServices::FlashServices(Board& board, const FlashServicesConfig& config)
    : board_(board),
      flash_(board.Find<FlashChip>()),
      config_(config),
      received_(kChunkCount, false) {
  // Comes before the tables, since they are written through At into this very region.
  board.Memory().AddRegion(kReservedBase, kReservedSize, "flash services");
  uint8_t* fsvc = At(kReservedBase + Buffers::kFsvcTable, 32);
  // The order is the table's format, as callers find a buffer by its index. Entry 0 lands at byte
  // 8 and holds 0x7E800000 + 0x20000 = 0x7E820000; six entries end at byte 32, the length mapped
  // above. The region lies below 4 GiB, so the 32-bit casts lose nothing.
  const uint32_t fsvc_entries[] = {Buffers::kDataBuffer, Buffers::kCommandBlock,
                                   Buffers::kProbe,      Buffers::kChunkDescriptor,
                                   Buffers::kChunkData,  Buffers::kVerification};
  std::memcpy(fsvc, "FSVCTBL1", 8);
  for (int i = 0; i < 6; ++i)
    vexa::StoreLe32(fsvc + 8 + 4 * i, static_cast<uint32_t>(kReservedBase + fsvc_entries[i]));
  uint8_t* vsrv = At(kReservedBase + Buffers::kVsrvTable, 24);
  const uint32_t vsrv_entries[] = {Buffers::kVarCommand, Buffers::kVarRequest, Buffers::kVarName,
                                   Buffers::kVarData};
  std::memcpy(vsrv, "VSRVTBL1", 8);
  for (int i = 0; i < 4; ++i)
    vexa::StoreLe32(vsrv + 8 + 4 * i, static_cast<uint32_t>(kReservedBase + vsrv_entries[i]));

  if (auto* acpi = board.Find<AcpiTables>()) {
    if (config_.publish_fsvc)
      acpi->SetDsdtName("FSVC", static_cast<uint32_t>(kReservedBase + Buffers::kFsvcTable));
    if (config_.publish_vsrv)
      acpi->SetDsdtName("VSRV", static_cast<uint32_t>(kReservedBase + Buffers::kVsrvTable));
  }

  SmiPort* smi = board.Find<SmiPort>();
  smi->SetHandler(0x1E, [this](uint8_t, const SmiRegisters& r) { Probe(r); });
  smi->SetHandler(0x1D, [this](uint8_t, const SmiRegisters& r) { Chunk(r); });
  smi->SetHandler(0x1F, [this](uint8_t, const SmiRegisters& r) { Verify(r); });
  for (uint8_t c = 0x20; c <= 0x24; ++c)
    smi->SetHandler(c,
                    [this](uint8_t command, const SmiRegisters& r) { FlashCommand(command, r); });
  smi->SetHandler(0xEF, [this](uint8_t, const SmiRegisters& r) { Variable(r); });
}

// Verify reads the knob on each request, so a change takes effect at the next one and false lifts
// it again.
void FlashServices::RefuseVerification(bool refused) {
  DeviceFaults().Set("verification_refused", refused);
}

// Matches only the exact start of a chunk: 0x20000 refuses the third chunk, while 0x20010 refuses
// none because Chunk takes multiples of 0x10000 only.
void FlashServices::RefuseChunkAt(uint32_t capsule_offset) {
  DeviceFaults().Set("chunk_refused_at", capsule_offset);
}

// Gives a host pointer into board memory; callers here treat nullptr as an address that does not
// resolve and drop or fail the request.
uint8_t* FlashServices::At(uint64_t address, uint32_t length) {
  return board_.Memory().Translate(address, length);
}

uint64_t FlashServices::RequestAddress(const SmiRegisters& regs) {
  return uint64_t{regs.word[1]} | uint64_t{regs.word[2]} << 32;
}

bool FlashServices::CapsuleComplete() const {
  for (bool r : received_)
    if (!r) return false;
  return true;
}

// Counts the request even when it goes unanswered. With the policy inactive the buffer stays
// untouched, so the caller sees the bytes it put there.
void FlashServices::Probe(const SmiRegisters& regs) {
  ++probes_;
  uint8_t* probe = At(RequestAddress(regs), 0x200);
  if (probe == nullptr || !config_.policy_active) return;
  probe[0] = 1;  // secure flash supported
  probe[1] = 1;  // policy enforced
}

// CapsuleChunkDescriptor: chunk data address (8), capsule offset, length,
// status (the firmware clears it when it takes the chunk).
void FlashServices::Chunk(const SmiRegisters& regs) {
  // Each early return leaves the status byte as the caller set it, so a caller must preset it to a
  // nonzero value to notice a refusal.
  if (!config_.policy_active) return;
  uint8_t* d = At(RequestAddress(regs), 17);
  if (d == nullptr) return;
  const uint64_t data_address = vexa::LoadLe64(d);
  const uint32_t offset = vexa::LoadLe32(d + 8);
  const uint32_t length = vexa::LoadLe32(d + 12);
  const uint8_t* data = length == 0 ? nullptr : At(data_address, length);
  // Testing the offset against the capsule size first keeps the subtraction from wrapping. At
  // offset 0x2000000, for example, at most 0x1000 bytes are left. An empty chunk is refused too,
  // through the null data pointer.
  if (data == nullptr || length > kChunkBytes || offset % kChunkBytes != 0 ||
      offset >= kCapsuleSize || length > kCapsuleSize - offset)
    return;
  // The default -1 equals no offset, because a 32-bit offset widened to int64_t is never negative.
  if (DeviceFaults().Number("chunk_refused_at", -1) == int64_t{offset}) return;
  if (offset == 0) received_.assign(kChunkCount, false);  // a new capsule begins
  if (capsule_.empty()) capsule_.assign(kCapsuleSize, 0);
  // Must run before the copy, which would make both sides equal. Uploading identical bytes again
  // keeps the cached signature result; one differing byte drops it.
  if (signature_.done && std::memcmp(capsule_.data() + offset, data, length) != 0)
    signature_.done = false;
  std::memcpy(capsule_.data() + offset, data, length);
  received_[offset / kChunkBytes] = true;
  ++chunks_accepted_;
  d[16] = 0;
}

// VerificationRequest: method, the word 7, capsule size at 21, status at 29.
void FlashServices::Verify(const SmiRegisters& regs) {
  uint8_t* r = At(RequestAddress(regs), 34);
  if (r == nullptr) return;
  const uint8_t method = r[0];
  // Recorded before the checks, so refused requests appear in the list as well.
  verifications_.push_back(method);
  // The order matters: the empty test guards the reads from capsule_, and the signature comes last
  // because it hashes the whole capsule. The size must be 0x2001000 both in the request and at
  // byte 24 of the capsule.
  const bool sound = config_.policy_active && !DeviceFaults().On("verification_refused") &&
                     (method == 2 || method == 4) && vexa::LoadLe32(r + 1) == kVerificationMagic &&
                     vexa::LoadLe32(r + 21) == kCapsuleSize && !capsule_.empty() &&
                     CapsuleComplete() && std::memcmp(capsule_.data(), kCapsuleGuid, 16) == 0 &&
                     vexa::LoadLe32(capsule_.data() + 24) == kCapsuleSize &&
                     (!config_.verify_signature || SignatureValid());
  r[29] = sound ? 0 : 1;
}

// Hashes again only when Chunk has dropped the result or the key differs from the one used. The
// key is compared because Config() lets a caller replace it at any time.
bool FlashServices::SignatureValid() {
  const CapsuleKey& key = config_.signing_key;
  if (!signature_.done || signature_.key.k0 != key.k0 || signature_.key.k1 != key.k1)
    signature_ = {true, key, CapsuleSignatureValid(capsule_.data(), capsule_.size(), key)};
  return signature_.valid;
}

// FlashCommandBlock: data buffer address (low, high half with the merged
// store bit), flash offset, length, status.
void FlashServices::FlashCommand(uint8_t command, const SmiRegisters& regs) {
  // Unlike RequestAddress, this takes a 32-bit block address from word[1] alone.
  uint8_t* c = At(regs.word[1], 17);
  if (c == nullptr || flash_ == nullptr) return;
  // A low half of 0x7E820000 with a high half of 0x80000000 gives address 0x7E820000, and the set
  // bit marks a merged store write.
  const uint64_t data_address =
      uint64_t{vexa::LoadLe32(c)} | uint64_t{vexa::LoadLe32(c + 4) & ~kMergedStoreBit} << 32;
  const uint32_t offset = vexa::LoadLe32(c + 8);
  const uint32_t length = vexa::LoadLe32(c + 12);
  bool ok = true;
  switch (command) {
    case 0x20:
      flash_->SetWriteEnabled(true);
      return;
    case 0x24:
      flash_->SetWriteEnabled(false);
      return;
    case 0x21: {
      // Eight bytes cover the seven letters and the terminating zero, so a longer word with the
      // same start does not match. Only the pending flag is set here; no flash is touched.
      const uint8_t* data = At(data_address, 8);
      if (data != nullptr && std::memcmp(data, "ClearNV", 8) == 0) clear_nv_pending_ = true;
      return;
    }
    case 0x22:
      ok = length <= kMaxFlashStep && flash_->Erase(offset, length);
      break;
    case 0x23: {
      // An oversized step leaves data null and so fails without reaching the chip.
      const uint8_t* data = length <= kMaxFlashStep ? At(data_address, length) : nullptr;
      ok = data != nullptr && flash_->Program(offset, data, length);
      if (ok && (vexa::LoadLe32(c + 4) & kMergedStoreBit) != 0) merged_writes_.push_back(offset);
      break;
    }
  }
  // Reached by erase and write, but not by enable, finish and ClearNV, which return earlier and
  // leave the status byte alone.
  c[16] = ok ? 0 : 1;
}

// VariableServiceCommand: 0xEF | function << 8, request address, error bit at
// 24. VariableServiceRequest: GUID, name address, attributes, size, data
// address.
void FlashServices::Variable(const SmiRegisters& regs) {
  if (!config_.variable_service) return;
  uint8_t* command = At(regs.word[4], 0x80);
  if (command == nullptr) return;
  const uint32_t word0 = vexa::LoadLe32(command);
  // Overwrites the whole command word, function number included: class 0x86 is stored as 0x8600,
  // and success as 0.
  auto answer = [command](uint8_t status_class, bool error) {
    vexa::StoreLe32(command, uint32_t{status_class} << 8);
    vexa::StoreLe32(command + 24, error ? 1 : 0);
  };
  // The shift binds tighter than the mask: a SetVariable word 0x3EF gives 3.
  if ((word0 >> 8 & 0xFF) != kSetVariableFunction) return answer(kVarUnsupported, true);
  const uint8_t* request = At(vexa::LoadLe32(command + 4), 32);
  if (request == nullptr) return answer(kVarInvalidParameter, true);
  const Guid guid = Guid::FromBytes(request);
  const uint8_t* name = At(vexa::LoadLe32(request + 16), kVarNameBytes);
  const uint32_t attributes = vexa::LoadLe32(request + 20);
  const uint32_t size = vexa::LoadLe32(request + 24);
  // A size of 0 still maps one byte, so that null keeps meaning a bad address or an oversized
  // request; the vector built below is then empty.
  const uint8_t* data =
      size <= kVarDataBytes ? At(vexa::LoadLe32(request + 28), size == 0 ? 1 : size) : nullptr;
  if (name == nullptr || data == nullptr) return answer(kVarInvalidParameter, true);
  std::u16string text;
  // Stops at the first zero unit; a name without one is taken as 256 units.
  for (uint32_t i = 0; i + 1 < kVarNameBytes; i += 2) {
    const char16_t ch = static_cast<char16_t>(name[i] | name[i + 1] << 8);
    if (ch == 0) break;
    text += ch;
  }
  VariableStore* store = board_.Find<VariableStore>();
  if (store == nullptr || text.empty()) return answer(kVarDeviceError, true);
  store->Set(text, guid, std::vector<uint8_t>(data, data + size), attributes);
  answer(0, false);
}

// Only the ClearNV flag is kept. The uploaded capsule, the counters and the request lists are not
// part of the saved state.
void FlashServices::SaveState(nlohmann::json& state) const {
  state = {{"clear_nv_pending", clear_nv_pending_}};
}

// A missing key leaves the flag as it is, while a wrong type throws.
void FlashServices::LoadState(const nlohmann::json& state) {
  if (!state.is_object()) throw std::runtime_error("must be an object");
  const auto it = state.find("clear_nv_pending");
  if (it == state.end()) return;
  if (!it->is_boolean()) throw std::runtime_error("\"clear_nv_pending\" must be true or false");
  clear_nv_pending_ = it->get<bool>();
}

// The value must already be known to be a JSON string, since get_ref throws for other types.
bool CheckSigningKey(const nlohmann::json& key, const std::string& path, std::string* error) {
  CapsuleKey parsed;
  if (ParseCapsuleKey(key.get_ref<const std::string&>(), &parsed)) return true;
  *error = path + ": must be 0x and 32 hexadecimal digits, not " + key.dump();
  return false;
}

// Starts from the struct's defaults and hands each one to Described as the fallback for its key.
FlashServicesConfig DescribeFlashServices(const nlohmann::json& section) {
  FlashServicesConfig c;
  c.publish_fsvc = Described(section, "fsvc", c.publish_fsvc);
  c.publish_vsrv = Described(section, "vsrv", c.publish_vsrv);
  c.policy_active = Described(section, "policy_active", c.policy_active);
  c.variable_service = Described(section, "variable_service", c.variable_service);
  c.verify_signature = Described(section, "verify_signature", c.verify_signature);
  // Checked with the description (CheckSigningKey).
  if (section.contains("signing_key"))
    ParseCapsuleKey(section["signing_key"].get<std::string>(), &c.signing_key);
  return c;
}

void InstallFlashServices(Board& board, const BoardConfig& config) {
  const nlohmann::json s = SectionOf(config, "flash_services");
  if (DescribedAbsent(config, "flash_services")) return;
  // The services register on the SMI port, publish their buffers in the DSDT
  // and write the flash part.
  if (Dependency<SmiPort>(board, config, "flash_services", "smi_port") == nullptr ||
      Dependency<AcpiTables>(board, config, "flash_services", "acpi") == nullptr ||
      Dependency<FlashChip>(board, config, "flash_services", "flash") == nullptr)
    return;
  // Built only after the dependency checks, because the constructor uses the SMI port at once; the
  // fault knobs are loaded into the finished device.
  const FlashServicesConfig c = DescribeFlashServices(s);
  board.Add<FlashServices>(board, c).DeviceFaults().Load(s, "flash_services");
}

}  // namespace vexasim
