// The firmware image installed on the reference board, generated in code
// (deterministic content, the firmware's structures where the flash tool and
// the update library look for them), and capsule files built from images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "board/flash_layout.h"

namespace vexasim {

constexpr uint32_t kFlashImageSize = kFlashChipBytes;
constexpr uint32_t kCapsuleHeaderBytes = 0x1000;
constexpr uint32_t kCapsuleFileSize = kCapsuleHeaderBytes + kFlashImageSize;

// Where the built-in image keeps its structures (flash offsets).
struct FlashImageLayout {
  static constexpr uint32_t kBootEfiRecord = kBootEfiRecordOffset;
  static constexpr uint32_t kBsaRecord = kBsaRecordOffset;
  static constexpr uint32_t kBsaPayloadBytes = 0x40;
  static constexpr uint32_t kRecordStore = vexasim::kRecordStore.offset;
  static constexpr uint32_t kRecordStoreBytes = vexasim::kRecordStore.length;
  // Offsets of the $BOOTEFI$ record's fields.
  static constexpr uint32_t kBootEfiOutdated = 11;
  static constexpr uint32_t kBootEfiModel = 14;
  static constexpr uint32_t kBootEfiBrand = 74;
  static constexpr uint32_t kBootEfiProject = 106;
  static constexpr uint32_t kBootEfiVersion = 112;  // "04.11", 16 bytes
  static constexpr uint32_t kBootEfiDate = 128;     // "09/07/2022", 16 bytes
};

// Bytes [offset, offset + length) of the reference board's installed image,
// made for that range alone (a page costs a page, not the whole image).
void ReferenceFlashBytes(uint32_t offset, uint32_t length, uint8_t* out);
// The whole image (built once per process).
const std::vector<uint8_t>& ReferenceFlashImage();

// The reference image with a new firmware version and date in its
// $BOOTEFI$ record and a changed main volume: what a user can flash to see an
// update land.
std::vector<uint8_t> DemoFlashImage();

// The key the board's firmware checks capsule signatures with, and the one
// the reference board holds ("flash_services": {"signing_key": ...}).
struct CapsuleKey {
  uint64_t k0 = 0, k1 = 0;
};
constexpr CapsuleKey kReferenceCapsuleKey = {0x5645584153494D2Dull, 0x424F4152444B4559ull};
// SipHash-2-4 (Aumasson and Bernstein) under a capsule key, fed in pieces of
// any length.
class SipHash {
 public:
  explicit SipHash(const CapsuleKey& key);
  void Add(const uint8_t* p, size_t n);
  void AddZeros(size_t n);
  uint64_t Finish();

 private:
  template <typename Source>
  void Words(const Source* source, size_t count);

  uint64_t v_[4];
  uint64_t tail_ = 0;
  size_t pending_ = 0;
  uint64_t length_ = 0;
};
// "0x" and 32 hexadecimal digits; false for anything else.
bool ParseCapsuleKey(const std::string& text, CapsuleKey* key);

// The signature sits in the header after the ROM image offset: the marker
// "VXSG", 4 bytes 0, then a 64-bit SipHash-2-4 under the board's key of the
// whole capsule with these 16 bytes taken as 0.
constexpr uint32_t kCapsuleSignatureOffset = 30;
constexpr uint32_t kCapsuleSignatureBytes = 16;
// The image must start after the signature to leave it room.
constexpr uint32_t kCapsuleMinRomOffset = kCapsuleSignatureOffset + kCapsuleSignatureBytes;

// A capsule file (4 KiB header in the UEFI capsule layout, then the image)
// for a 32 MiB image, signed with `key` (unsigned when the image starts
// before kCapsuleMinRomOffset).
std::vector<uint8_t> BuildCapsule(const uint8_t* image, uint16_t rom_offset = kCapsuleHeaderBytes,
                                  const CapsuleKey& key = kReferenceCapsuleKey);
void SignCapsule(uint8_t* capsule, size_t size, const CapsuleKey& key);
// Whether the capsule carries a signature under `key` over its bytes as they
// are.
bool CapsuleSignatureValid(const uint8_t* capsule, size_t size, const CapsuleKey& key);

// Fields of an image's $BOOTEFI$ record, empty when it has none.
struct BootEfiInfo {
  bool found = false;
  uint32_t offset = 0;
  std::string model, brand, project, version, date;
};
BootEfiInfo ReadBootEfi(const uint8_t* image);

// Record store helpers on a 16 KiB store area: appends a record (tag, data)
// after the last one.
void AppendStoreRecord(uint8_t* store, uint32_t tag, const std::vector<uint8_t>& data);

}  // namespace vexasim
