// The firmware update library loaded as the Windows flash tool loads it:
// LoadLibraryA, the exports found by name with GetProcAddress (the data
// fields are their addresses), calls in the C calling convention, one fresh
// simulated board per case.
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "board/board.h"
#include "boards/boards.h"
#include "common/program_files.h"
#include "devices/flash.h"
#include "devices/flash_image.h"
#include "wine_check.h"

namespace {

using CapsuleCall = uint32_t(__cdecl*)(uint8_t* capsule, uintptr_t callback, uint32_t flags);
using GetImageCall = uint32_t(__cdecl*)(uint8_t* buffer, uint32_t* size);
using VersionCall = uint32_t(__cdecl*)(void);

constexpr uint32_t kFlashSize = 0x02000000;
constexpr uint32_t kRefusedCaller = 0x80000022;
constexpr uint32_t kBackupBufferSize = 0x80000021;
constexpr uint32_t kBackupPolicy = 0x80001004;
// High byte 0x01, low word not 0x0101: validated by the firmware and flashed
// by the library.
constexpr uint32_t kDirectFlashCaller = 0x0000017F;
constexpr uint32_t kFacp = 0x50434146;  // "FACP" as GetSystemFirmwareTable takes it

// A fresh reference board with the library loaded onto it.
class LoadedLibrary {
 public:
  LoadedLibrary() {
    previous_ = vexasim::InstallBoard(vexasim::BuildBoard(vexasim::ReferenceBoardConfig()));
    std::string error;
    if (!library_.Open(vexasim::BesideProgram(FWUPDATE_DLL), &error))
      std::fprintf(stderr, "LoadLibraryA: %s\n", error.c_str());
  }
  ~LoadedLibrary() {
    library_.Close();
    vexasim::InstallBoard(std::move(previous_));
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  bool ok() const { return library_.IsOpen(); }
  template <typename T>
  T* Field(const char* name) const {
    return library_.Data<T>(name);
  }
  template <typename Fn>
  Fn Function(const char* name) const {
    return library_.Function<Fn>(name);
  }
  std::string Message() const { return Field<char>("FWUX_message"); }

 private:
  std::unique_ptr<vexasim::Board> previous_;
  vexasim::SharedLibrary library_;
};

struct TextField {
  const char* name;
  const char* value;
};
constexpr TextField kTextFields[] = {
    {"FWUX_mb", "ORBIT-X100-B-LINK"},
    {"FWUX_customer", "VEXA"},
    {"FWUX_major_version", "04"},
    {"FWUX_minor_version", "11"},
    {"FWUX_date", "09/07/2022"},
    {"FWUX_Model_String", "ORBIT X100-B LINK"},
    {"FWUX_message", ""},
};
struct NumberField {
  const char* name;
  uint32_t value;
};
constexpr NumberField kNumberFields[] = {
    {"FWUX_flash_size", 0x02000000},
    {"FWUX_caller_id", 0xFFFFFFFF},
    {"FWUX_systemflag", 6},
    {"FWUX_pmbase", 0x1800},
    {"FWUX_A_S5_Pkg", 7},
    {"FWUX_logo", 1},
    {"FWUX_product", 0},
    {"FWUX_boot_block_version", 0},
    {"FWUX_hardware_compatible_version", 0},
    {"FWUX_block_count", 0},
};

void FieldsHoldTheBoardIdentity() {
  LoadedLibrary lib;
  WREQUIRE(lib.ok());
  for (const TextField& f : kTextFields) {
    const char* text = lib.Field<char>(f.name);
    WCHECK(text != nullptr);
    if (text != nullptr) WCHECK_EQ(std::string(text), std::string(f.value));
  }
  for (const NumberField& f : kNumberFields) {
    const uint32_t* value = lib.Field<uint32_t>(f.name);
    WCHECK(value != nullptr);
    if (value != nullptr) WCHECK_EQ(*value, f.value);
  }
  const auto version = lib.Function<VersionCall>("FWUX_check_bios_sw_version");
  WREQUIRE(version != nullptr);
  WCHECK_EQ(version(), 1u);
}

// The initial caller identity is refused before anything runs: the progress
// counter is reset and the message stays as it was.
void CheckRefusesTheInitialCaller() {
  LoadedLibrary lib;
  WREQUIRE(lib.ok());
  const auto check = lib.Function<CapsuleCall>("FWUX_check_bios_image");
  WREQUIRE(check != nullptr);
  *lib.Field<int32_t>("FWUX_block_count") = 5;
  std::vector<uint8_t> capsule = vexasim::BuildCapsule(vexasim::DemoFlashImage().data());
  WCHECK_EQ(check(capsule.data(), 0, 0), kRefusedCaller);
  WCHECK_EQ(*lib.Field<int32_t>("FWUX_block_count"), 0);
  WCHECK_EQ(lib.Message(), std::string(""));
}

std::vector<FlashStepRecord>& Steps() {
  static std::vector<FlashStepRecord> steps;
  return steps;
}
void RecordStep(const FlashStepRecord* step) {
  Steps().push_back(*step);
}

// The flash tool's sequence: check, read the block count, update with the
// same capsule; the new firmware is then on the flash.
void CheckThenUpdateFlashesTheCapsule() {
  LoadedLibrary lib;
  WREQUIRE(lib.ok());
  const auto check = lib.Function<CapsuleCall>("FWUX_check_bios_image");
  const auto update = lib.Function<CapsuleCall>("FWUX_update_bios_firmware");
  WREQUIRE(check != nullptr && update != nullptr);
  auto* flash = vexasim::CurrentBoard().Find<vexasim::FlashChip>();
  WREQUIRE(flash != nullptr);
  const std::vector<uint8_t> image = vexasim::DemoFlashImage();
  const vexasim::BootEfiInfo wanted = vexasim::ReadBootEfi(image.data());
  WREQUIRE(wanted.found);
  WCHECK(vexasim::ReadBootEfi(flash->Contents()).version != wanted.version);

  std::vector<uint8_t> capsule = vexasim::BuildCapsule(image.data());
  *lib.Field<uint32_t>("FWUX_caller_id") = kDirectFlashCaller;
  const uintptr_t callback = reinterpret_cast<uintptr_t>(&RecordStep);
  WCHECK_EQ(check(capsule.data(), callback, 0), 0u);
  WCHECK_EQ(lib.Message(), std::string("Image validation sucessfully completed. "));
  WCHECK(*lib.Field<int32_t>("FWUX_block_count") > 0);
  WCHECK(flash->Operations().empty());

  Steps().clear();
  WCHECK_EQ(update(capsule.data(), callback, 0), 0u);
  WCHECK_EQ(lib.Message(), std::string("BIOS update successfully completed. "));
  WCHECK_EQ(*lib.Field<int32_t>("FWUX_block_count"), 0);
  WCHECK(!flash->Operations().empty());
  WCHECK(!Steps().empty());
  const vexasim::BootEfiInfo installed = vexasim::ReadBootEfi(flash->Contents());
  WCHECK_EQ(installed.version, wanted.version);
  WCHECK_EQ(installed.date, wanted.date);
  // The library found the firmware's buffer tables through the FADT that
  // the system's GetSystemFirmwareTable handed out: the board's own.
  WCHECK(!vexasim::CurrentBoard().Log().Of(vexasim::AccessKind::kFirmwareTable, kFacp).empty());
}

void BackupChecksSizeThenPolicy() {
  LoadedLibrary lib;
  WREQUIRE(lib.ok());
  const auto get = lib.Function<GetImageCall>("FWUX_get_bios_image");
  WREQUIRE(get != nullptr);
  std::vector<uint8_t> buffer(kFlashSize);
  uint32_t size = kFlashSize - 1;
  WCHECK_EQ(get(buffer.data(), &size), kBackupBufferSize);
  WCHECK_EQ(lib.Message(), std::string("Incorrect bios size in DMI."));
  // The reference firmware enforces the secure flash policy.
  size = kFlashSize;
  WCHECK_EQ(get(buffer.data(), &size), kBackupPolicy);
  WCHECK_EQ(lib.Message(), std::string("BIOS backup is not supported due to security policy."));
}

constexpr wincheck::Case kCases[] = {
    {"fields hold the board identity", FieldsHoldTheBoardIdentity},
    {"check refuses the initial caller", CheckRefusesTheInitialCaller},
    {"check then update flashes the capsule", CheckThenUpdateFlashesTheCapsule},
    {"backup checks the size, then the policy", BackupChecksSizeThenPolicy},
};

}  // namespace

int main() {
  return wincheck::RunCases(kCases);
}
