#include "commands.h"
#include "common/interrupts.h"

namespace flashtool {

void EmitUsageError(bool json, const std::string& message) {
  Report report;
  Fail(report, kExitUsage, message);
  Emit(json, report);
}

int Run(const Options& options, const Request& request, bool json) {
  Report report;
  int code = kExitUsage;
  switch (request.command) {
    case Command::kNone:
      break;
    case Command::kCheck:
      code = Check(options, request.capsule, report);
      break;
    case Command::kUpdate:
      code = Update(options, request.capsule, report);
      break;
    case Command::kBackup:
      code = Backup(options, request.file, report);
      break;
    case Command::kInfo:
      code = Info(options, report);
      break;
    case Command::kMakeCapsule:
      code = MakeCapsule(options, request.image, request.out, request.rom_offset, report);
      break;
    case Command::kDemoCapsule:
      code = DemoCapsule(options, request.out, report);
      break;
  }
  report.exit_code = code;
  Emit(json, report);
  // An interrupt held through a flash write ends the run now, its report out.
  vexatools::ReleaseInterrupts();
  return code;
}

}  // namespace flashtool
