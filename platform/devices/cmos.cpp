#include "devices/cmos.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "devices/installers.h"

namespace vexasim {

namespace {

constexpr uint8_t kTimeRegisters[] = {0x00, 0x02, 0x04, 0x06, 0x07, 0x08, 0x09, Cmos::kCentury};
constexpr uint8_t kDivider32kHz = 0x26;   // register A: time base on, 1024 Hz periodic rate
constexpr uint8_t kMode24HourBcd = 0x02;  // register B
constexpr uint8_t kValidRam = 0x80;       // register D
// The time the clock shows when the board is first built.
constexpr int64_t kFirstSeconds = 1798675200;  // 2026-12-31 00:00:00
constexpr uint64_t kUpdateMs = 1;              // update in progress before each second
constexpr int64_t kDaySeconds = 86400;

bool IsTimeRegister(uint8_t index) {
  for (uint8_t r : kTimeRegisters)
    if (r == index) return true;
  return false;
}

uint8_t ToBcd(int value) {
  return static_cast<uint8_t>((value / 10) << 4 | value % 10);
}
int FromBcd(uint8_t bcd) {
  return (bcd >> 4) * 10 + (bcd & 0x0F);
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2);
}

}  // namespace

Cmos::Cmos(VirtualClock& clock) : clock_(clock) {
  bytes_[kRegisterA] = kDivider32kHz;
  bytes_[kRegisterB] = kMode24HourBcd;
  bytes_[kRegisterD] = kValidRam;
  StoreSeconds(kFirstSeconds);
  registers_at_ms_ = clock_.NowMs();
}

int64_t Cmos::RegisterSeconds() const {
  const int64_t year = FromBcd(bytes_[kCentury]) * 100 + FromBcd(bytes_[0x09]);
  const int month = FromBcd(bytes_[0x08]), day = FromBcd(bytes_[0x07]);
  return DaysFromCivil(year, month, day) * kDaySeconds + FromBcd(bytes_[0x04]) * 3600 +
         FromBcd(bytes_[0x02]) * 60 + FromBcd(bytes_[0x00]);
}

void Cmos::StoreSeconds(int64_t seconds) const {
  const int64_t days = seconds >= 0 ? seconds / kDaySeconds : (seconds + 1) / kDaySeconds - 1;
  const int64_t inDay = seconds - days * kDaySeconds;
  int64_t year = 0;
  int month = 0, day = 0;
  CivilFromDays(days, &year, &month, &day);
  bytes_[0x00] = ToBcd(static_cast<int>(inDay % 60));
  bytes_[0x02] = ToBcd(static_cast<int>(inDay / 60 % 60));
  bytes_[0x04] = ToBcd(static_cast<int>(inDay / 3600));
  bytes_[0x06] = ToBcd(static_cast<int>((days + 4) % 7 + 7) % 7 + 1);  // 1 = Sunday
  bytes_[0x07] = ToBcd(day);
  bytes_[0x08] = ToBcd(month);
  bytes_[0x09] = ToBcd(static_cast<int>(year % 100));
  bytes_[kCentury] = ToBcd(static_cast<int>(year / 100 % 100));
}

void Cmos::Tick() const {
  const uint64_t now = clock_.NowMs();
  // While software sets the time the clock does not run.
  if ((bytes_[kRegisterB] & kSet) != 0) {
    registers_at_ms_ = now;
    return;
  }
  if (now / 1000 > registers_at_ms_ / 1000)
    StoreSeconds(RegisterSeconds() + static_cast<int64_t>(now / 1000 - registers_at_ms_ / 1000));
  registers_at_ms_ = now;
}

int64_t Cmos::Seconds() const {
  Tick();
  return RegisterSeconds();
}

uint32_t Cmos::PortRead(uint16_t port, uint32_t size) {
  (void)size;
  if (port == kIndexPort) return index_;
  if (index_ == kRegisterA) {
    clock_.Advance(1);
    const bool updating =
        (bytes_[kRegisterB] & kSet) == 0 && clock_.NowMs() % 1000 >= 1000 - kUpdateMs;
    return (bytes_[kRegisterA] & ~kUpdateInProgress) | (updating ? kUpdateInProgress : 0);
  }
  if (IsTimeRegister(index_)) Tick();
  return bytes_[index_];
}

void Cmos::PortWrite(uint16_t port, uint32_t value, uint32_t size) {
  (void)size;
  if (port == kIndexPort) {
    index_ = static_cast<uint8_t>(value & 0x7F);
    return;
  }
  if (IsTimeRegister(index_) || index_ == kRegisterB) Tick();
  if (index_ == kRegisterA) value &= ~uint32_t{kUpdateInProgress};  // read-only
  bytes_[index_] = static_cast<uint8_t>(value);
}

void Cmos::SaveState(nlohmann::json& state) const {
  Tick();
  std::string hex;
  for (uint8_t b : bytes_) {
    char t[3];
    std::snprintf(t, sizeof t, "%02X", b);
    hex += t;
  }
  state = {{"bytes", hex}};
}

void Cmos::LoadState(const nlohmann::json& state) {
  if (!state.is_object()) throw std::runtime_error("must be an object with \"bytes\"");
  const auto it = state.find("bytes");
  if (it == state.end()) return;
  if (!it->is_string()) throw std::runtime_error("\"bytes\" must be a text of hexadecimal digits");
  const std::string hex = it->get<std::string>();
  if (hex.size() > 2 * bytes_.size() || hex.size() % 2 != 0 ||
      hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    throw std::runtime_error("\"bytes\" must be at most " + std::to_string(bytes_.size()) +
                             " bytes as pairs of hexadecimal digits");
  for (size_t i = 0; 2 * i + 1 < hex.size(); ++i)
    bytes_[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  // The battery kept the clock running while the board was off; here it
  // runs on from the saved time.
  registers_at_ms_ = clock_.NowMs();
}

void Cmos::SaveVolatile(nlohmann::json& state) const {
  Tick();
  state = {{"time_at_ms", registers_at_ms_}};
}

void Cmos::LoadVolatile(const nlohmann::json& state) {
  registers_at_ms_ = StateNumber(state, "time_at_ms", UINT64_MAX);
}

void InstallCmos(Board& board, const BoardConfig& config) {
  (void)config;
  auto& cmos = board.Add<Cmos>(board.Clock());
  board.Ports().Attach(Cmos::kIndexPort, Cmos::kDataPort, &cmos);
}

}  // namespace vexasim
