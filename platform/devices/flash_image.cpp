#include "devices/flash_image.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <string>

#include "board/flash_layout.h"
#include "board/physical_memory.h"
#include "hwaccess/bytes.h"

namespace vexasim {

namespace {

using L = FlashImageLayout;

// Content classes of the flash, in offset order, and the seed of their
// pseudo-random filler (so each region's content is distinct and repeatable).
struct ImageArea {
  FlashArea area;
  uint64_t seed;  // 0: erased (0xFF)
};
constexpr ImageArea kImageAreas[] = {
    {kDescriptorArea, 0},  // laid over below
    // No engine firmware is modelled: its region reads erased (as the
    // firmware parsers expect of an empty one).
    {kEngineRegion, 0},
    {kNvStore, 0x5EED0002},
    {kNvStoreSpare, 0x5EED0003},
    {{kRecordArea.offset, kRecordStore.offset - kRecordArea.offset}, 0x5EED0004},
    {kRecordStore, 0},                                                  // records added below
    {{kRecordStore.end(), kRecordArea.end() - kRecordStore.end()}, 0},  // unused
    {kVendorReserved, 0x5EED0005},
    {kR4Area, 0x5EED0006},
    {kBsaVolume, 0x5EED0007},
    {kMainVolume, 0x5EED0008},
    {kR5Area, 0x5EED0009},
    {kR3Volume, 0x5EED000A},
    {kR2Area, 0x5EED000B},
    {kBootVolume, 0x5EED000C},
};

constexpr uint32_t kPatternBytes = 0x10000;
constexpr uint32_t kStampBlock = 0x1000;

// Pseudo-random filler: one 64 KiB pattern per seed, repeated, with each
// 4 KiB block stamped with its own number so that no two blocks are equal.
std::vector<uint8_t> MakePattern(uint64_t seed) {
  std::vector<uint8_t> pattern(kPatternBytes);
  // The shifts below would turn a zero state into zeros for ever. A seed of 0 means erased and is
  // kept away from here by the callers.
  uint64_t x = seed * 0x9E3779B97F4A7C15ull;
  for (uint32_t i = 0; i < kPatternBytes; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(pattern.data() + i, &x, 8);
  }
  return pattern;
}

// Multiplying by an odd constant maps distinct 64-bit values to distinct results, so two blocks of
// one area never share a stamp, nor do areas with different 32-bit seeds.
uint64_t Stamp(uint64_t seed, uint32_t block) {
  return (seed << 32 | block) * 0xD6E8FEB86659FD93ull;
}

// Bytes [from, from + n) of a filled area of `length` bytes, into `out`.
void FillPart(uint8_t* out, uint32_t from, uint32_t n, uint32_t length, uint64_t seed,
              const uint8_t* pattern) {
  if (seed == 0) {
    std::memset(out, 0xFF, n);
    return;
  }
  // Copies up to the end of the pattern and starts again at its beginning: 0x20 bytes from 0xFFF0
  // take 0x10 from the pattern's end and 0x10 from its start.
  for (uint32_t done = 0; done < n;) {
    const uint32_t at = (from + done) % kPatternBytes;
    const uint32_t k = std::min(n - done, kPatternBytes - at);
    std::memcpy(out + done, pattern + at, k);
    done += k;
  }
  // The stamps (8 bytes at offset 8 of each block) that reach into the part.
  for (uint32_t block = from / kStampBlock; block * kStampBlock < from + n; ++block) {
    // A request may begin or end inside a stamp, so each byte is tested separately. With from =
    // 0x100A, block 1 has its stamp at 0x1008; its first two bytes are skipped and stamp[2] goes
    // to out[0].
    const uint32_t at = block * kStampBlock + 8;
    // A stamp that would cross the end of the area is left out whole, whatever part was asked for.
    if (at + 8 > length) break;
    uint8_t stamp[8];
    vexa::StoreLe64(stamp, Stamp(seed, block));
    for (uint32_t i = 0; i < 8; ++i)
      if (at + i >= from && at + i < from + n) out[at + i - from] = stamp[i];
  }
}

void Fill(uint8_t* p, uint32_t length, uint64_t seed) {
  const std::vector<uint8_t> pattern = seed == 0 ? std::vector<uint8_t>() : MakePattern(seed);
  FillPart(p, 0, length, length, seed, pattern.data());
}

// The pattern of area `index` of kImageAreas, made when it is first needed.
const uint8_t* AreaPattern(size_t index) {
  constexpr size_t kAreas = sizeof kImageAreas / sizeof kImageAreas[0];
  static std::vector<uint8_t> patterns[kAreas];
  static std::once_flag made[kAreas];
  // call_once lets several threads ask for the same area while its pattern is built only once. The
  // vector is not changed afterwards, so the returned pointer stays valid.
  std::call_once(made[index], [index] { patterns[index] = MakePattern(kImageAreas[index].seed); });
  return patterns[index].data();
}

// The text must not be longer than the field, as the copy follows the text's own length. The rest
// of the field is zero.
void PutText(uint8_t* p, const char* text, size_t field) {
  std::memset(p, 0, field);
  std::memcpy(p, text, std::strlen(text));
}

// The flash descriptor in the first 4 KiB, as the chipset reads it at
// power-on: the signature at 0x10, the maps of its sections, one 32 MiB
// component, the region section with the layout's regions (the others
// unused: base 0x7FFF above limit 0), read and write access of the host and
// the engine, and no VSCC table in the upper map.
std::vector<uint8_t> MakeDescriptor() {
  constexpr uint32_t kComponentBase = 0x30, kRegionBase = 0x40, kMasterBase = 0x80;
  constexpr uint32_t kPchStrapBase = 0x100, kProcessorStrapBase = 0x300;
  constexpr uint32_t kPchStraps = 0x50;
  constexpr uint32_t kUpperMap = 0xEFC, kVsccTable = 0xF00;
  constexpr uint32_t kDensity32MiB = 6, kDensityUnused = 0xF;
  constexpr uint32_t kSpi17MHz = 6;
  // The clock controller's register init table at 0x310, where the
  // second-version descriptors keep it (descriptor readers tell the
  // generation by it).
  constexpr uint32_t kClockInitBase = 0x31;
  std::vector<uint8_t> d(kDescriptorArea.length, 0xFF);
  auto put = [&d](uint32_t at, uint32_t value) { vexa::StoreLe32(d.data() + at, value); };
  put(kDescriptorSignatureOffset, kDescriptorSignature);
  put(0x14, kComponentBase >> 4 | (kRegionBase >> 4) << 16 |
                uint32_t{sizeof kDescriptorRegions / sizeof kDescriptorRegions[0] - 1} << 24);
  put(0x18, kMasterBase >> 4 | 3u << 8 | (kPchStrapBase >> 4) << 16 | kPchStraps << 24);
  put(0x1C, kProcessorStrapBase >> 4 | kClockInitBase << 16);
  put(kComponentBase, kDensity32MiB | kDensityUnused << 4 | kSpi17MHz << 17 | kSpi17MHz << 21 |
                          kSpi17MHz << 24 | kSpi17MHz << 27);
  put(kComponentBase + 4, 0);
  put(kComponentBase + 8, 0);
  for (uint32_t i = 0; i < kDescriptorRegionSlots; ++i) put(kRegionBase + 4 * i, 0x00007FFF);
  for (const DescriptorRegion& r : kDescriptorRegions)
    put(kRegionBase + 4 * r.index, r.area.offset >> 12 | ((r.area.end() - 1) >> 12) << 16);
  // Masters: host processor, engine, network controller. Bits 8..19 read,
  // 20..31 write access to regions 0..11.
  put(kMasterBase, 0x00F00F00);
  put(kMasterBase + 4, 0x00D00D00);
  put(kMasterBase + 8, 0x00000000);
  for (uint32_t i = 0; i < kPchStraps; ++i) put(kPchStrapBase + 4 * i, 0);
  put(kUpperMap, kVsccTable >> 4);  // no VSCC entries
  return d;
}

// A firmware volume header over a whole volume of the layout: FFS2 file
// system, erase polarity 1, one block map entry of 4 KiB blocks, and the
// 16-bit checksum that makes the header's words sum to 0.
constexpr uint32_t kVolumeHeaderBytes = 0x48;
constexpr uint32_t kFileHeaderBytes = 0x18;

void WriteVolumeHeader(uint8_t* volume, uint32_t length) {
  constexpr uint32_t kBlockBytes = 0x1000;
  std::memset(volume, 0, kVolumeHeaderBytes);
  static const uint8_t kFfs2Guid[16] = {0x78, 0xE5, 0x8C, 0x8C, 0x3D, 0x8A, 0x1C, 0x4F,
                                        0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3};
  std::memcpy(volume + 0x10, kFfs2Guid, 16);
  vexa::StoreLe64(volume + 0x20, length);
  std::memcpy(volume + 0x28, "_FVH", 4);
  vexa::StoreLe32(volume + 0x2C, 0x0004FEFF);  // attributes
  vexa::StoreLe16(volume + 0x30, kVolumeHeaderBytes);
  volume[0x37] = 2;  // revision
  vexa::StoreLe32(volume + 0x38, length / kBlockBytes);
  vexa::StoreLe32(volume + 0x3C, kBlockBytes);
  // 0x40: the block map's terminating entry (0, 0).
  uint16_t sum = 0;
  for (uint32_t i = 0; i < kVolumeHeaderBytes; i += 2)
    sum = uint16_t(sum + vexa::LoadLe16(volume + i));
  vexa::StoreLe16(volume + 0x32, uint16_t(0x10000 - sum));
}

// The one file of a volume, right after its header and up to the volume's
// end: a raw file (its bytes the volume's content), no data checksum (0xAA),
// the header checksum making the header's bytes sum to 0, and the state
// bits of a valid file under erase polarity 1. The top volume's file is the
// volume top file the reset vector lives in.
void WriteVolumeFile(uint8_t* file, const FlashArea& volume) {
  static const uint8_t kTopFileGuid[16] = {0x2E, 0x06, 0xA0, 0x1B, 0x79, 0xC7, 0x82, 0x45,
                                           0x85, 0x66, 0x33, 0x6A, 0xE8, 0xF7, 0x8F, 0x09};
  constexpr uint8_t kRawFile = 0x01, kNoDataChecksum = 0xAA, kValidFileState = 0xF8;
  std::memset(file, 0, kFileHeaderBytes);
  if (volume.end() == kFlashChipBytes) {
    std::memcpy(file, kTopFileGuid, 16);
  } else {
    std::memcpy(file, "VEXAFILE", 8);
    vexa::StoreLe32(file + 8, volume.offset);
  }
  file[0x12] = kRawFile;
  vexa::StoreLe32(file + 0x14, volume.length - kVolumeHeaderBytes);  // 24-bit size, then state
  uint8_t sum = 0;
  for (uint32_t i = 0; i < kFileHeaderBytes; ++i) sum = uint8_t(sum + file[i]);
  file[0x10] = uint8_t(0x100 - sum);
  file[0x11] = kNoDataChecksum;
  file[0x17] = kValidFileState;
}

// The first character goes into the low byte, so "MACA" gives 0x4143414D and reads in order once
// stored little-endian. The uint8_t casts prevent sign extension.
uint32_t Tag(const char (&text)[5]) {
  return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 |
         uint32_t(uint8_t(text[2])) << 16 | uint32_t(uint8_t(text[3])) << 24;
}

// Includes the terminating zero, so the 12 characters of "VX22A0012345" make a 13-byte record.
std::vector<uint8_t> Bytes(const char* text) {
  return std::vector<uint8_t>(text, text + std::strlen(text) + 1);
}

constexpr uint32_t kBootEfiRecordBytes = 0x100;

void WriteBootEfi(uint8_t* r, const char* version, const char* date) {
  std::memset(r, 0, kBootEfiRecordBytes);
  std::memcpy(r, "$BOOTEFI$", 9);
  r[9] = 1;  // record revision
  r[L::kBootEfiOutdated] = 0;
  PutText(r + L::kBootEfiModel, "ORBIT-X100-B-LINK", 60);
  PutText(r + L::kBootEfiBrand, "VEXA", 32);
  std::memcpy(r + L::kBootEfiProject, "B7041", 5);
  PutText(r + L::kBootEfiVersion, version, 16);
  PutText(r + L::kBootEfiDate, date, 16);
}

// The firmware's structures laid over the filled areas: small, so they are
// built whole once and copied into whatever part of the image is asked for.
struct Structure {
  uint32_t offset;
  std::vector<uint8_t> bytes;
};

std::vector<Structure> MakeStructures() {
  std::vector<Structure> structures;
  structures.push_back({kDescriptorArea.offset, MakeDescriptor()});
  for (const FirmwareVolume& v : kFirmwareVolumes) {
    std::vector<uint8_t> header(kVolumeHeaderBytes + kFileHeaderBytes);
    WriteVolumeHeader(header.data(), v.area.length);
    WriteVolumeFile(header.data() + kVolumeHeaderBytes, v.area);
    structures.push_back({v.area.offset, header});
  }

  std::vector<uint8_t> store(L::kRecordStoreBytes, 0xFF);
  std::memcpy(store.data(), "$RST", 4);
  vexa::StoreLe32(store.data() + 4, 1);
  AppendStoreRecord(store.data(), Tag("MACA"), {0x00, 0x1B, 0x21, 0x5C, 0x7A, 0x10});
  AppendStoreRecord(store.data(), Tag("SERN"), Bytes("VX22A0012345"));
  AppendStoreRecord(store.data(), Tag("SICF"), Bytes("sicf: board-config rev 3, slots=4"));
  AppendStoreRecord(store.data(), Tag("UUID"), std::vector<uint8_t>(16, 0x5A));
  structures.push_back({L::kRecordStore, store});

  std::vector<uint8_t> bsa(8 + L::kBsaPayloadBytes);
  std::memcpy(bsa.data(), "BSA_", 4);
  vexa::StoreLe32(bsa.data() + 4, L::kBsaPayloadBytes);
  for (uint32_t i = 0; i < L::kBsaPayloadBytes; ++i) bsa[8 + i] = static_cast<uint8_t>(0xB0 ^ i);
  structures.push_back({L::kBsaRecord, bsa});

  std::vector<uint8_t> boot_efi(kBootEfiRecordBytes);
  WriteBootEfi(boot_efi.data(), "04.11", "09/07/2022");
  structures.push_back({L::kBootEfiRecord, boot_efi});
  return structures;
}

const std::vector<Structure>& Structures() {
  static const std::vector<Structure> structures = MakeStructures();
  return structures;
}

std::string Text(const uint8_t* p, size_t field) {
  size_t n = 0;
  while (n < field && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

// Walks from record to record to the first free place and writes tag, data length and data there.
// Records are padded to four bytes but store the unpadded length: six bytes of data at offset 8
// take 8 + 8 = 16 bytes, so the next record starts at 24. The padding keeps whatever the store
// held.
void AppendStoreRecord(uint8_t* store, uint32_t tag, const std::vector<uint8_t>& data) {
  uint32_t at = 8;
  while (at + 8 <= L::kRecordStoreBytes && vexa::LoadLe32(store + at) != 0xFFFFFFFFu)
    at += 8 + ((vexa::LoadLe32(store + at + 4) + 3) & ~3u);
  const uint32_t whole = 8 + ((static_cast<uint32_t>(data.size()) + 3) & ~3u);
  // A record that does not fit is dropped without any sign to the caller.
  if (at + whole > L::kRecordStoreBytes) return;
  vexa::StoreLe32(store + at, tag);
  vexa::StoreLe32(store + at + 4, static_cast<uint32_t>(data.size()));
  std::memcpy(store + at + 8, data.data(), data.size());
}

void ReferenceFlashBytes(uint32_t offset, uint32_t length, uint8_t* out) {
  if (offset >= kFlashImageSize) return;
  length = std::min(length, kFlashImageSize - offset);
  const uint32_t end = offset + length;
  for (size_t i = 0; i < sizeof kImageAreas / sizeof kImageAreas[0]; ++i) {
    const ImageArea& a = kImageAreas[i];
    const uint32_t from = std::max(offset, a.area.offset), to = std::min(end, a.area.end());
    if (from >= to) continue;
    FillPart(out + (from - offset), from - a.area.offset, to - from, a.area.length, a.seed,
             a.seed == 0 ? nullptr : AreaPattern(i));
  }
  for (const Structure& s : Structures()) {
    const uint32_t last = s.offset + static_cast<uint32_t>(s.bytes.size());
    const uint32_t from = std::max(offset, s.offset), to = std::min(end, last);
    if (from < to)
      std::memcpy(out + (from - offset), s.bytes.data() + (from - s.offset), to - from);
  }
}

const std::vector<uint8_t>& ReferenceFlashImage() {
  static const std::vector<uint8_t> image = [] {
    std::vector<uint8_t> whole;
    ReserveLargePages(whole, kFlashImageSize);
    whole.resize(kFlashImageSize);
    ReferenceFlashBytes(0, kFlashImageSize, whole.data());
    return whole;
  }();
  return image;
}

std::vector<uint8_t> DemoFlashImage() {
  std::vector<uint8_t> image;
  ReserveLargePages(image, kFlashImageSize);
  image.resize(kFlashImageSize);
  ReferenceFlashBytes(0, kFlashImageSize, image.data());
  WriteBootEfi(image.data() + L::kBootEfiRecord, "04.12", "12/01/2026");
  // A new main volume body: the firmware's code changes with the release.
  Fill(image.data() + kMainVolume.offset + 0x1000, 0x10000, 0x5EED0412);
  return image;
}

namespace {

// One SipHash round on the four state words. Always inlined: the sanitizer
// trees would otherwise call it (and the byte loaders) four million times for
// a 32 MiB capsule.
[[gnu::always_inline]] inline void SipRound(uint64_t& v0, uint64_t& v1, uint64_t& v2,
                                            uint64_t& v3) {
  auto rotl = [](uint64_t x, int b) { return x << b | x >> (64 - b); };
  v0 += v1;
  v1 = rotl(v1, 13) ^ v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16) ^ v2;
  v0 += v3;
  v3 = rotl(v3, 21) ^ v0;
  v2 += v1;
  v1 = rotl(v1, 17) ^ v2;
  v2 = rotl(v2, 32);
}

// The little-endian word at p (the capsule's byte order).
[[gnu::always_inline]] inline uint64_t MessageWord(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

}  // namespace

SipHash::SipHash(const CapsuleKey& key)
    : v_{key.k0 ^ 0x736f6d6570736575ull, key.k1 ^ 0x646f72616e646f6dull,
         key.k0 ^ 0x6c7967656e657261ull, key.k1 ^ 0x7465646279746573ull} {}

// Compresses `count` message words (bytes in little-endian order, or words
// already assembled), the state held in locals throughout.
template <typename Source>
void SipHash::Words(const Source* source, size_t count) {
  uint64_t v0 = v_[0], v1 = v_[1], v2 = v_[2], v3 = v_[3];
  for (size_t i = 0; i < count; ++i) {
    uint64_t m;
    if constexpr (sizeof(Source) == 1)
      m = MessageWord(source + 8 * i);
    else
      m = source[i];
    v3 ^= m;
    SipRound(v0, v1, v2, v3);
    SipRound(v0, v1, v2, v3);
    v0 ^= m;
  }
  v_[0] = v0;
  v_[1] = v1;
  v_[2] = v2;
  v_[3] = v3;
}

void SipHash::Add(const uint8_t* p, size_t n) {
  length_ += n;
  while (n > 0 && pending_ != 0) {
    tail_ |= uint64_t{*p++} << (8 * pending_);
    --n;
    if (++pending_ == 8) {
      Words(&tail_, 1);
      tail_ = 0;
      pending_ = 0;
    }
  }
  const size_t whole = n / 8;
  Words(p, whole);
  p += 8 * whole;
  n -= 8 * whole;
  for (; n > 0; --n) {
    tail_ |= uint64_t{*p++} << (8 * pending_);
    ++pending_;
  }
}

void SipHash::AddZeros(size_t n) {
  static const uint8_t kZeros[16] = {};
  while (n > 0) {
    const size_t k = n < sizeof kZeros ? n : sizeof kZeros;
    Add(kZeros, k);
    n -= k;
  }
}

uint64_t SipHash::Finish() {
  const uint64_t last = tail_ | uint64_t{length_ & 0xFF} << 56;
  Words(&last, 1);
  uint64_t v0 = v_[0], v1 = v_[1], v2 = v_[2] ^ 0xFF, v3 = v_[3];
  for (int i = 0; i < 4; ++i) SipRound(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

namespace {

constexpr uint8_t kSignatureMarker[4] = {'V', 'X', 'S', 'G'};

// The signature field is hashed as zeros, so the digest is the same before and after the capsule
// is signed. Both callers first check that size reaches kCapsuleMinRomOffset; without that the
// last subtraction would wrap to a huge length.
uint64_t CapsuleDigest(const uint8_t* capsule, size_t size, const CapsuleKey& key) {
  SipHash h(key);
  h.Add(capsule, kCapsuleSignatureOffset);
  h.AddZeros(kCapsuleSignatureBytes);
  h.Add(capsule + kCapsuleMinRomOffset, size - kCapsuleMinRomOffset);
  return h.Finish();
}

}  // namespace

// Expects "0x" and exactly 32 hexadecimal digits, 34 characters in all; the first 16 digits become
// k0 and the last 16 k1. Everything is checked before the conversion, so stoull cannot throw and a
// refused text leaves key unchanged.
bool ParseCapsuleKey(const std::string& text, CapsuleKey* key) {
  if (text.size() != 34 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X') ||
      text.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos)
    return false;
  key->k0 = std::stoull(text.substr(2, 16), nullptr, 16);
  key->k1 = std::stoull(text.substr(18, 16), nullptr, 16);
  return true;
}

// Writes 16 bytes: the marker, four zero bytes and the digest, low byte first. A capsule too short
// to hold them is left as it is, with no sign to the caller.
void SignCapsule(uint8_t* capsule, size_t size, const CapsuleKey& key) {
  if (size < kCapsuleMinRomOffset) return;
  const uint64_t digest = CapsuleDigest(capsule, size, key);
  uint8_t* s = capsule + kCapsuleSignatureOffset;
  std::memcpy(s, kSignatureMarker, 4);
  std::memset(s + 4, 0, 4);
  for (int i = 0; i < 8; ++i) s[8 + i] = static_cast<uint8_t>(digest >> (8 * i));
}

bool CapsuleSignatureValid(const uint8_t* capsule, size_t size, const CapsuleKey& key) {
  if (capsule == nullptr || size < kCapsuleMinRomOffset) return false;
  const uint8_t* s = capsule + kCapsuleSignatureOffset;
  // The four bytes after the marker must be zero. The digest counts them as zeros whatever they
  // hold, so a change there would show up nowhere else.
  if (std::memcmp(s, kSignatureMarker, 4) != 0 || vexa::LoadLe32(s + 4) != 0) return false;
  return vexa::LoadLe64(s + 8) == CapsuleDigest(capsule, size, key);
}

std::vector<uint8_t> BuildCapsule(const uint8_t* image, uint16_t rom_offset,
                                  const CapsuleKey& key) {
  std::vector<uint8_t> capsule;
  ReserveLargePages(capsule, kCapsuleFileSize);
  capsule.assign(kCapsuleFileSize, 0);
  static const uint8_t kGuid[16] = {0x8B, 0xA6, 0x3C, 0x4A, 0x23, 0x77, 0xFB, 0x48,
                                    0x80, 0x3D, 0x57, 0x8C, 0xC1, 0xFE, 0xC4, 0x4D};
  std::memcpy(capsule.data(), kGuid, 16);
  vexa::StoreLe32(capsule.data() + 16, kCapsuleHeaderBytes);
  vexa::StoreLe32(capsule.data() + 20, 0x00050000);  // persist across reset, initiate reset
  vexa::StoreLe32(capsule.data() + 24, kCapsuleFileSize);
  std::memcpy(capsule.data() + 28, &rom_offset, 2);
  const uint32_t room = kCapsuleFileSize - rom_offset;
  std::memcpy(capsule.data() + rom_offset, image, room < kFlashImageSize ? room : kFlashImageSize);
  if (rom_offset >= kCapsuleMinRomOffset) SignCapsule(capsule.data(), capsule.size(), key);
  return capsule;
}

BootEfiInfo ReadBootEfi(const uint8_t* image) {
  BootEfiInfo info;
  const uint32_t top = kFlashImageSize - 0x100000;
  // Searches only the last MiB, from 0x1F00000, and the first marker found wins. The bound keeps
  // 0x90 bytes from the marker onwards inside the image. Without a match, info is returned as
  // constructed.
  for (uint32_t i = top; i + 0x90 <= kFlashImageSize; ++i) {
    if (image[i] == '$' && std::memcmp(image + i, "$BOOTEFI$", 9) == 0) {
      const uint8_t* r = image + i;
      info.found = true;
      info.offset = i;
      info.model = Text(r + L::kBootEfiModel, 60);
      info.brand = Text(r + L::kBootEfiBrand, 32);
      info.project = Text(r + L::kBootEfiProject, 5);
      info.version = Text(r + L::kBootEfiVersion, 16);
      info.date = Text(r + L::kBootEfiDate, 16);
      break;
    }
  }
  return info;
}

}  // namespace vexasim
