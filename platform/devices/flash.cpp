#include "devices/flash.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "devices/flash_image.h"
#include "devices/installers.h"
#include "hwaccess/bytes.h"

namespace vexasim {

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Three bytes become four characters, and a short last group is padded with '='. The single byte
// 0xFF gives b = 0xFF0000, hence indices 63 and 48 and the text "/w==".
std::string EncodeBase64(const uint8_t* p, size_t n) {
  std::string out;
  out.reserve((n + 2) / 3 * 4);
  for (size_t i = 0; i < n; i += 3) {
    const uint32_t b = uint32_t{p[i]} << 16 | (i + 1 < n ? uint32_t{p[i + 1]} << 8 : 0) |
                       (i + 2 < n ? p[i + 2] : 0);
    out += kBase64[b >> 18 & 63];
    out += kBase64[b >> 12 & 63];
    out += i + 1 < n ? kBase64[b >> 6 & 63] : '=';
    out += i + 2 < n ? kBase64[b & 63] : '=';
  }
  return out;
}

bool DecodeBase64(const std::string& text, std::vector<uint8_t>* out) {
  out->clear();
  uint32_t bits = 0;
  int count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=') {
      // Padding only ends a group of two or three characters, and nothing
      // but padding may follow it.
      const size_t pads = text.size() - i;
      if (text.find_first_not_of('=', i) != std::string::npos || count < 2 ||
          pads != static_cast<size_t>(4 - count))
        return false;
      break;
    }
    // strchr also finds the string's terminator, so a zero character needs its own test.
    const char* at = std::strchr(kBase64, c);
    if (at == nullptr || c == '\0') return false;
    bits = bits << 6 | static_cast<uint32_t>(at - kBase64);
    if (++count == 4) {
      out->push_back(static_cast<uint8_t>(bits >> 16));
      out->push_back(static_cast<uint8_t>(bits >> 8));
      out->push_back(static_cast<uint8_t>(bits));
      bits = 0;
      count = 0;
    }
  }
  // Text may also end without padding. Three left-over characters carry 18 bits, two bytes and two
  // dropped bits; two carry 12, one byte and four dropped bits.
  if (count == 3) {
    out->push_back(static_cast<uint8_t>(bits >> 10));
    out->push_back(static_cast<uint8_t>(bits >> 2));
  } else if (count == 2) {
    out->push_back(static_cast<uint8_t>(bits >> 4));
  } else if (count == 1) {
    return false;  // six bits cannot end a byte
  }
  return true;
}

std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%07X", v);
  return b;
}

// Differences closer than this are stored as one run.
constexpr uint32_t kRunGapBytes = 32;

}  // namespace

FlashChip::FlashChip(Board& board) {
  auto& region = board.Memory().AddLazyRegion(
      kBase, kSize, "flash", true,
      [this](uint64_t offset, uint64_t length) { Fill(offset, length); });
  // The chip keeps this pointer from here on, so the region must not reallocate its bytes.
  contents_ = region.bytes.data();
}

// Works in whole pages: offset 0x1FFF with length 2 fills pages 1 and 2. unfilled_ must equal the
// number of false entries in filled_, since zero ends the call early and SaveState takes the full
// count to mean an untouched part.
void FlashChip::Fill(uint64_t offset, uint64_t length) const {
  if (unfilled_ == 0 || offset >= kSize || length == 0) return;
  const uint64_t end = std::min<uint64_t>(kSize, offset + length);
  for (uint64_t page = offset / kEraseBlock; page * kEraseBlock < end; ++page) {
    if (filled_[page]) continue;
    const auto at = static_cast<uint32_t>(page * kEraseBlock);
    ReferenceFlashBytes(at, kEraseBlock, contents_ + at);
    filled_[page] = true;
    --unfilled_;
  }
}

bool FlashChip::Accepts(uint32_t offset, uint32_t length, const char* failing_blocks) const {
  // Comparing length with the room left, instead of adding it to offset, cannot wrap around.
  if (!write_enabled_ || length == 0 || offset >= kSize || length > kSize - offset) return false;
  const uint32_t first = offset / kEraseBlock;
  const uint32_t last = (offset + length - 1) / kEraseBlock;
  // Faults are given as byte offsets but act on whole blocks: 0x1234 refuses any range that
  // touches 0x1000..0x1FFF.
  for (uint64_t failing : DeviceFaults().Numbers(failing_blocks))
    if (failing / kEraseBlock >= first && failing / kEraseBlock <= last) return false;
  return true;
}

bool FlashChip::Erase(uint32_t offset, uint32_t length) {
  if (!Accepts(offset, length, "erase_fails")) return false;
  Fill(offset, length);
  // Exactly the given bytes are set; the range is not rounded out to blocks.
  std::memset(contents_ + offset, 0xFF, length);
  operations_.push_back({Operation::kErase, offset, length});
  return true;
}

bool FlashChip::Program(uint32_t offset, const uint8_t* data, uint32_t length) {
  if (!Accepts(offset, length, "write_fails")) return false;
  Fill(offset, length);
  // 64 bytes a step: the part's programming is the hot loop of an update.
  uint8_t* p = contents_ + offset;
  uint32_t i = 0;
  for (; i + 64 <= length; i += 64) {
    uint64_t now[8], in[8];
    std::memcpy(now, p + i, sizeof now);
    std::memcpy(in, data + i, sizeof in);
    // The AND lets bits go only from 1 to 0: programming 0xF0 over 0xCC leaves 0xC0.
    for (int w = 0; w < 8; ++w) now[w] &= in[w];
    std::memcpy(p + i, now, sizeof now);
  }
  for (; i < length; ++i) p[i] &= data[i];
  // Comes after the programming, so the flipped bit is the one that ends up stored, and it may
  // even turn a 0 into a 1.
  for (uint64_t flipped : DeviceFaults().Numbers("write_flips_bit"))
    if (flipped >= offset && flipped - offset < length) p[flipped - offset] ^= 0x01;
  operations_.push_back({Operation::kWrite, offset, length});
  return true;
}

bool FlashChip::ProgramExternally(uint32_t offset, const uint8_t* data, uint32_t length) {
  const bool enabled = write_enabled_;
  write_enabled_ = true;
  bool done = true;
  for (uint32_t at = 0; done && at < length; at += kEraseBlock) {
    const uint32_t n = std::min(kEraseBlock, length - at);
    done = Erase(offset + at, n) && Program(offset + at, data + at, n);
  }
  write_enabled_ = enabled;
  return done;
}

void FlashChip::SaveState(nlohmann::json& state) const {
  nlohmann::json runs = nlohmann::json::array();
  // A page never touched still holds the built-in image; a touched one is
  // compared with the built-in page, made again one page at a time.
  uint8_t base_page[kEraseBlock];
  uint32_t base_at = kSize;
  auto base = [&](uint32_t at) {
    const uint32_t page = at / kEraseBlock * kEraseBlock;
    if (page != base_at) ReferenceFlashBytes(page, kEraseBlock, base_page);
    base_at = page;
    return base_page;
  };
  auto same = [&](uint32_t at) {
    return !Filled(at) || contents_[at] == base(at)[at % kEraseBlock];
  };
  uint32_t i = unfilled_ == kSize / kEraseBlock ? kSize : 0;
  while (i < kSize) {
    // Skip whole equal blocks quickly, then find the run of differences.
    if (i % kEraseBlock == 0 &&
        (!Filled(i) || std::memcmp(contents_ + i, base(i), kEraseBlock) == 0)) {
      i += kEraseBlock;
      continue;
    }
    if (same(i)) {
      ++i;
      continue;
    }
    uint32_t end = i + 1, equal = 0;
    while (end < kSize && equal < kRunGapBytes) {
      equal = same(end) ? equal + 1 : 0;
      ++end;
    }
    end -= equal;
    runs.push_back({{"offset", Hex(i)}, {"base64", EncodeBase64(contents_ + i, end - i)}});
    i = end;
  }
  state = {{"differences", runs}};
}

void FlashChip::LoadState(const nlohmann::json& state) {
  if (!state.is_object()) throw std::runtime_error("must be an object with \"differences\"");
  const auto runs = state.find("differences");
  if (runs != state.end() && !runs->is_array())
    throw std::runtime_error("\"differences\" must be a list of runs");
  // Every run is checked before the first one lands.
  struct Run {
    uint32_t offset;
    std::vector<uint8_t> bytes;
  };
  std::vector<Run> checked;
  if (runs != state.end()) {
    for (const auto& run : *runs) {
      const std::string where = "run " + std::to_string(checked.size() + 1) + " of \"differences\"";
      if (!run.is_object() || !run.contains("offset") || !run.contains("base64"))
        throw std::runtime_error(where + " must be an object with \"offset\" and \"base64\"");
      const nlohmann::json& offsetField = run["offset"];
      // The fallback kSize is itself out of range, so the test below rejects it.
      const uint64_t offset = ConfigNumber(offsetField, kSize);
      if (!(offsetField.is_string() || offsetField.is_number_unsigned()) || offset >= kSize)
        throw std::runtime_error(where + ": \"offset\" must be a flash offset below 0x2000000");
      Run decoded{static_cast<uint32_t>(offset), {}};
      if (!run["base64"].is_string() ||
          !DecodeBase64(run["base64"].get<std::string>(), &decoded.bytes))
        throw std::runtime_error(where + ": \"base64\" must be a base64 text");
      if (decoded.bytes.size() > kSize - offset)
        throw std::runtime_error(where + " runs past the end of the flash");
      checked.push_back(std::move(decoded));
    }
  }
  // Back to the built-in image: every page is filled again on first touch.
  filled_.assign(filled_.size(), false);
  unfilled_ = kSize / kEraseBlock;
  for (const Run& run : checked) {
    if (run.bytes.empty()) continue;  // an empty text holds no bytes
    // A run may cover part of a page, and the rest must hold the built-in bytes. Runs land in list
    // order, so a later one wins where two overlap.
    Fill(run.offset, run.bytes.size());
    std::memcpy(contents_ + run.offset, run.bytes.data(), run.bytes.size());
  }
}

void InstallFlash(Board& board, const BoardConfig& config) {
  const nlohmann::json section = SectionOf(config, "flash");
  if (DescribedAbsent(config, "flash")) return;
  board.Add<FlashChip>(board).DeviceFaults().Load(section, "flash");
}

}  // namespace vexasim
