// The flash tool run as a program: its JSON report, its exit codes and the
// board state that one run leaves for the next.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "flashtool/exit_codes.h"
#include "itemtool/exit_codes.h"
#include "json_keys.h"
#include "run_program.h"
#include "tool_readme.h"

extern char** environ;

namespace {

std::string BinDir() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ".";
  self[n] = '\0';
  std::string dir = self;
  return dir.substr(0, dir.find_last_of('/'));
}

struct ToolRun {
  int exit;
  nlohmann::json report;
};

class FlashToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/flashtool-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // A failed test shows the errors its runs reported: a full disk under
    // the temporary folder looks like any other refusal by its exit code.
    if (HasFailure())
      for (const std::string& line : errors_) std::cerr << line << "\n";
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // `limit`: a shell command run first (a ulimit, for instance).
  ToolRun Tool(const std::string& args, const std::string& limit = "") {
    const std::string command = (limit.empty() ? "" : limit + "; ") + "'" + BinDir() +
                                "/flashtool' --json " + args + " 2>/dev/null";
    const vexatest::ProgramRun run =
        vexatest::RunProgram({"/bin/sh", "-c", command}, Path(".stdout"), Path(".stderr"));
    ToolRun r{run.exit_code, nlohmann::json::parse(run.out, nullptr, false)};
    EXPECT_FALSE(r.report.is_discarded()) << "not pure JSON: " << run.out;
    if (r.report.is_object() && r.report.contains("error"))
      errors_.push_back("flashtool " + args + ": exit " + std::to_string(r.exit) + ": " +
                        r.report["error"].dump());
    return r;
  }

  // The demo capsule at `path`, linked (or copied) from one the tool made for
  // this build: a demo-capsule run builds and signs two 32 MiB images, and
  // most tests need only its output. The shared capsule is made again when
  // the tool or the board library is newer.
  bool DemoCapsule(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path shared = fs::path(BinDir()) / "flashtool-test-demo.cap";
    {
      // One test makes it; those beside it wait for it, then link it.
      const std::string lockPath = shared.string() + ".lock";
      const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        ADD_FAILURE() << "cannot lock " << lockPath << ": " << std::strerror(errno);
        if (lock >= 0) close(lock);
        return false;
      }
      std::error_code ec;
      const auto made = fs::last_write_time(shared, ec);
      bool fresh = !ec;
      for (const char* input : {"flashtool", "libvexasim.so"}) {
        const auto built = fs::last_write_time(fs::path(BinDir()) / input, ec);
        fresh = fresh && !ec && built <= made;
      }
      bool ok = true;
      if (!fresh) {
        // Made under another name, then renamed into place: a test that
        // finds it never sees half a capsule.
        const std::string partial = shared.string() + ".partial";
        ok = Tool("demo-capsule " + partial).exit == 0;
        if (ok) fs::rename(partial, shared, ec);
        if (ok && ec) ADD_FAILURE() << "cannot rename " << partial << ": " << ec.message();
        ok = ok && !ec;
      }
      close(lock);
      if (!ok) return false;
    }
    std::error_code ec;
    fs::create_hard_link(shared, path, ec);
    if (ec) fs::copy_file(shared, path, ec);
    if (ec) ADD_FAILURE() << "cannot copy " << shared << " to " << path << ": " << ec.message();
    return !ec;
  }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream(Path(name)) << text;
  }
  // One read of the whole file (a capsule or an image is 32 MiB).
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
    std::string text(static_cast<size_t>(size > 0 ? size : 0), '\0');
    in.seekg(0);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
  }
  bool Exists(const std::string& name) const { return access(Path(name).c_str(), F_OK) == 0; }
  // Exit code of a shell command, its output dropped.
  static int Shell(const std::string& command) {
    const int status = std::system(("(" + command + ") >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  std::string dir_;
  std::vector<std::string> errors_;  // "flashtool ARGS: exit N: MESSAGE", in run order
};

TEST_F(FlashToolTest, DemoUpdateLandsAndStaysInTheBoardState) {
  const std::string cap = Path("demo.cap"), board = Path("board.json");
  ASSERT_EQ(Tool("demo-capsule " + cap).exit, 0);
  ToolRun update = Tool("--board " + board + " update " + cap);
  ASSERT_EQ(update.exit, 0);
  EXPECT_EQ(update.report["outcome"], "updated");
  EXPECT_EQ(update.report["update"]["result"], "0x00000000");
  EXPECT_EQ(update.report["update"]["message"], "BIOS update successfully completed. ");
  EXPECT_EQ(update.report["installed_before"]["version"], "04.11");
  EXPECT_EQ(update.report["installed_after"]["version"], "04.12");
  EXPECT_GT(update.report["blocks_to_write"].get<int>(), 0);

  ToolRun info = Tool("--board " + board + " info");
  EXPECT_EQ(info.exit, 0);
  EXPECT_EQ(info.report["installed"]["version"], "04.12");
  // Without the state file the board is the built-in one again.
  EXPECT_EQ(Tool("info").report["installed"]["version"], "04.11");
}

TEST_F(FlashToolTest, ExitCodesTellRefusedFromFailedAfterWriting) {
  const std::string cap = Path("demo.cap");
  ASSERT_TRUE(DemoCapsule(cap));
  Write("fail.json", R"({"flash": {"faults": {"write_fails": ["0x1F00000"]}}})");
  Write("nopolicy.json", R"({"flash_services": {"policy_active": false}})");

  ToolRun failed = Tool("--variant " + Path("fail.json") + " update " + cap);
  EXPECT_EQ(failed.exit, 3);
  EXPECT_EQ(failed.report["update"]["result"], "0x80000030");
  EXPECT_EQ(failed.report["outcome"], "failed after writing");
  // Every failure carries its error, the library's result and message in it.
  EXPECT_NE(failed.report.value("error", "").find("0x80000030"), std::string::npos);

  ToolRun refused = Tool("--caller-id 0x1201 update " + cap);
  EXPECT_EQ(refused.exit, 2);
  EXPECT_EQ(refused.report["check"]["result"], "0x80000022");
  EXPECT_FALSE(refused.report.contains("update"));
  EXPECT_NE(refused.report.value("error", "").find("refused the capsule (0x80000022"),
            std::string::npos)
      << refused.report.dump(1);

  // A capsule-sized file with a bad header: the library's own refusal.
  Shell("head -c 33558528 /dev/zero > " + Path("zero.cap"));
  ToolRun format = Tool("--force check " + Path("zero.cap"));
  EXPECT_EQ(format.exit, 2);
  EXPECT_EQ(format.report["check"]["result"], "0x80001000");
  EXPECT_NE(format.report.value("error", "").find("0x80001000"), std::string::npos);

  ToolRun backup = Tool("backup " + Path("image.bin"));
  EXPECT_EQ(backup.exit, 2);
  EXPECT_EQ(backup.report["backup"]["result"], "0x80001004");
  // A refused backup says why and what to do instead.
  EXPECT_NE(backup.report.value("error", "").find("secure flash policy"), std::string::npos);
  EXPECT_NE(backup.report.value("error", "").find("external programmer"), std::string::npos);
  ToolRun saved = Tool("--variant " + Path("nopolicy.json") + " backup " + Path("image.bin"));
  EXPECT_EQ(saved.exit, 0);
  EXPECT_EQ(saved.report["bytes"], 0x2000000);

  ToolRun usage = Tool("--flags no-such-flag check " + cap);
  EXPECT_EQ(usage.exit, 1);
  EXPECT_TRUE(usage.report.contains("error"));
  EXPECT_EQ(Tool("check " + Path("missing.cap")).exit, 1);
}

// One name for one thing: a written capsule's firmware is "firmware" as a
// capsule's is; every date stands beside its ISO 8601 form; the version is a
// document too.
TEST_F(FlashToolTest, JsonNamesTheFirmwareOnceWithIsoDates) {
  const std::string cap = Path("demo.cap");
  const ToolRun made = Tool("demo-capsule " + cap);
  ASSERT_EQ(made.exit, 0);
  EXPECT_EQ(made.report["firmware"]["version"], "04.12");
  EXPECT_EQ(made.report["firmware"]["date_iso"], "2026-12-01");
  EXPECT_FALSE(made.report.contains("image_version"));
  const ToolRun check = Tool("check " + cap);
  EXPECT_EQ(check.report["capsule"]["firmware"]["version"], "04.12");
  EXPECT_EQ(check.report["capsule"]["firmware"]["date_iso"], "2026-12-01");
  EXPECT_EQ(check.report["installed_before"]["date"], "09/07/2022");
  EXPECT_EQ(check.report["installed_before"]["date_iso"], "2022-09-07");
  EXPECT_EQ(check.report["board"]["date_iso"], "2022-09-07");
  const ToolRun version = Tool("--version");
  EXPECT_EQ(version.exit, 0);
  EXPECT_EQ(version.report["tool"], "flashtool");
  EXPECT_EQ(version.report["schema"], 1);
}

// An update shows the versions and its plan before the progress, and says
// how much of the plan it wrote, in the figures the verify compared.
TEST_F(FlashToolTest, UpdateShowsItsPlanFirstAndSizesThatAgree) {
  const std::string cap = Path("demo.cap");
  ASSERT_TRUE(DemoCapsule(cap));
  FILE* p = popen(("'" + BinDir() + "/flashtool' update " + cap + " 2>&1").c_str(), "r");
  std::string out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  ASSERT_EQ(pclose(p), 0) << out;
  const size_t versions = out.find("04.11 \u2192 04.12"), progress = out.find("flashtool:  10%");
  ASSERT_NE(versions, std::string::npos) << out;
  ASSERT_NE(progress, std::string::npos) << out;
  EXPECT_LT(versions, progress) << out;
  EXPECT_LT(out.find("Blocks:"), progress) << out;

  const ToolRun update = Tool("update " + cap);
  ASSERT_EQ(update.exit, 0);
  const int64_t written = update.report["blocks_written"];
  EXPECT_GT(written, 0);
  EXPECT_LE(written, update.report["blocks_to_write"].get<int64_t>());
  EXPECT_EQ(update.report["bytes_written"], update.report["verify"]["bytes_compared"]);
  const std::string kib = std::to_string(written * 4);
  EXPECT_NE(out.find("Written:  " + std::to_string(written) + " of the " +
                     update.report["blocks_to_write"].dump() + " blocks (" + kib + " of "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(", " + kib + " KiB written: all match"), std::string::npos) << out;
}

TEST_F(FlashToolTest, FlagsByNameAndByNumberAreTheSame) {
  const std::string cap = Path("demo.cap");
  ASSERT_TRUE(DemoCapsule(cap));
  ToolRun named = Tool("--flags partial,clear-nv check " + cap);
  ToolRun numbered = Tool("--flags 0x900 check " + cap);
  EXPECT_EQ(named.report["flags"]["value"], "0x00000900");
  EXPECT_EQ(numbered.report["flags"]["names"], nlohmann::json({"partial", "clear-nv"}));
  EXPECT_EQ(numbered.report["schema"], 1);
  EXPECT_EQ(named.report["blocks_to_write"], numbered.report["blocks_to_write"]);
  // A partial run with ClearNV: the NV store and the record store.
  EXPECT_EQ(named.report["blocks_to_write"], 96 + 4);
}

// A capsule file must be a regular file of exactly the capsule's size: a
// truncated file padded with zeros would be flashed as a mostly-blank image.
// The size is checked before reading, so a huge file costs nothing.
TEST_F(FlashToolTest, CapsuleFilesOfAnyOtherSizeOrKindAreRefusedBeforeUpload) {
  const std::string cap = Path("demo.cap"), board = Path("board.json");
  ASSERT_TRUE(DemoCapsule(cap));
  ASSERT_EQ(Shell("head -c 1000 " + cap + " > " + Path("truncated.cap")), 0);
  ASSERT_EQ(Shell("head -c 33558527 " + cap + " > " + Path("short.cap")), 0);
  ASSERT_EQ(Shell("cat " + cap + " " + cap + " | head -c 33558529 > " + Path("long.cap")), 0);
  ASSERT_EQ(Shell("truncate -s 3G " + Path("huge.cap")), 0);
  ASSERT_EQ(Shell(": > " + Path("empty.cap")), 0);
  ASSERT_EQ(Shell("mkdir " + Path("folder.cap")), 0);
  struct Case {
    const char* file;
    int exit;
    const char* reason;
  };
  const Case cases[] = {
      {"truncated.cap", 2, "holds 1000 bytes"},
      {"short.cap", 2, "holds 33558527 bytes"},
      {"long.cap", 2, "holds 33558529 bytes"},
      {"huge.cap", 2, "holds 3221225472 bytes"},
      {"empty.cap", 2, "holds 0 bytes"},
      {"folder.cap", 1, "folder"},
      {"missing.cap", 1, "No such file or directory"},
  };
  for (const Case& c : cases) {
    for (const char* command : {"check ", "update "}) {
      ToolRun r = Tool("--board " + board + " " + command + Path(c.file));
      EXPECT_EQ(r.exit, c.exit) << command << c.file;
      EXPECT_NE(r.report.value("error", "").find(c.reason), std::string::npos)
          << command << c.file << ": " << r.report.dump();
      EXPECT_FALSE(r.report.contains("check")) << "uploaded: " << command << c.file;
      EXPECT_FALSE(Exists("board.json")) << command << c.file;
    }
  }
  EXPECT_EQ(Tool("--board " + board + " info").report["installed"]["version"], "04.11");
}

// A state file that is not this board's state is refused with exit code 5
// and left exactly as it was, by a command that would have saved it too.
TEST_F(FlashToolTest, StateFilesThatAreNotABoardStateAreRefusedAndKept) {
  const std::string cap = Path("demo.cap");
  ASSERT_TRUE(DemoCapsule(cap));
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  struct Case {
    std::string text;
    const char* reason;
  };
  const Case cases[] = {
      {"{ not json", "not valid JSON"},
      {"[1, 2]", "not a board state"},
      {R"({"name": "a profile of another program"})", "unknown section \"name\""},
      {R"({"format": "something-else", "cmos": {}})", "not a board state of this tool"},
      {R"({"cmos": {"bytes": "zz"}})", "\"cmos\": \"bytes\""},
      {R"({"cmos": 5})", "\"cmos\""},
      {R"({"cmos": {"bytes": 7}})", "\"bytes\""},
      {R"({"flash": 5})", "\"flash\""},
      {R"({"flash": {"differences": [1]}})", "run 1 of \"differences\""},
      {R"({"flash": {"differences": {"offset": 1}}})", "\"differences\" must be a list"},
      {R"({"flash": {"differences": [{"offset": "0x0", "base64": 5}]}})", "\"base64\""},
      {R"({"flash": {"differences": [{"offset": [], "base64": "AA=="}]}})", "\"offset\""},
      {R"({"flash": {"differences": [{"offset": "0x1FFFFFF", "base64": "AAAA"}]}})",
       "past the end"},
      {R"({"variables": {"name": "Setup"}})", "\"variables\""},
      {R"({"variables": [{"name": "Setup", "guid": 5}]})", "\"guid\""},
      {R"({"variables": [{"name": 1}]})", "\"name\""},
      {R"({"flash_services": {"clear_nv_pending": "yes"}})", "\"clear_nv_pending\""},
      {deep, "nests deeper than"},
  };
  for (const Case& c : cases) {
    Write("state.json", c.text);
    ToolRun r = Tool("--board " + Path("state.json") + " update " + cap);
    EXPECT_EQ(r.exit, 5) << c.text.substr(0, 80);
    EXPECT_NE(r.report.value("error", "").find(c.reason), std::string::npos)
        << c.text.substr(0, 80) << ": " << r.report.value("error", "");
    EXPECT_EQ(Read("state.json"), c.text) << "overwritten: " << c.text.substr(0, 80);
  }
  ASSERT_EQ(Shell("mkdir " + Path("folder.json")), 0);
  ToolRun folder = Tool("--board " + Path("folder.json") + " info");
  EXPECT_EQ(folder.exit, 5);
  EXPECT_NE(folder.report.value("error", "").find("not a regular file"), std::string::npos);
}

// Only update writes the state file; an empty file is a new board.
TEST_F(FlashToolTest, ReadOnlyCommandsNeverWriteTheStateFile) {
  const std::string cap = Path("demo.cap"), board = Path("board.json");
  ASSERT_TRUE(DemoCapsule(cap));
  for (const std::string& command :
       {std::string("info"), "check " + cap, "backup " + Path("image.bin")}) {
    Tool("--board " + board + " " + command);
    EXPECT_FALSE(Exists("board.json")) << command;
  }
  Write("board.json", "");
  ToolRun update = Tool("--board " + board + " update " + cap);
  ASSERT_EQ(update.exit, 0) << update.report.dump();
  const std::string saved = Read("board.json");
  EXPECT_NE(saved.find("vexa-board-state-2"), std::string::npos);
  ASSERT_EQ(Shell("chmod a-w " + board), 0);
  for (const std::string& command : {std::string("info"), "--allow-reinstall check " + cap}) {
    EXPECT_EQ(Tool("--board " + board + " " + command).exit, 0) << command;
    EXPECT_EQ(Read("board.json"), saved) << command;
  }
  EXPECT_EQ(Tool("--board " + board + " info").report["installed"]["version"], "04.12");
}

// A write that fails half way (here past a file-size limit) is reported with
// the system's reason, and the file it would have replaced is kept whole.
TEST_F(FlashToolTest, FailedWritesKeepTheOldFileAndSayWhy) {
  const std::string cap = Path("demo.cap"), board = Path("board.json");
  ASSERT_TRUE(DemoCapsule(cap));
  Write("old.cap", "the previous capsule");
  ToolRun demo = Tool("demo-capsule " + Path("old.cap"), "ulimit -f 1024");
  EXPECT_EQ(demo.exit, 1);
  EXPECT_NE(demo.report.value("error", "").find("File too large"), std::string::npos)
      << demo.report.dump();
  EXPECT_EQ(Read("old.cap"), "the previous capsule");

  Write("nopolicy.json", R"({"flash_services": {"policy_active": false}})");
  Write("image.bin", "the previous image");
  ToolRun backup =
      Tool("--variant " + Path("nopolicy.json") + " backup " + Path("image.bin"), "ulimit -f 1024");
  EXPECT_EQ(backup.exit, 1);
  EXPECT_NE(backup.report.value("error", "").find("File too large"), std::string::npos);
  EXPECT_EQ(Read("image.bin"), "the previous image");

  // The state file after an update holds the changed main volume (a few MiB).
  Write("board.json", "");
  ToolRun update = Tool("--board " + board + " update " + cap, "ulimit -f 64");
  EXPECT_EQ(update.exit, 5);
  EXPECT_NE(update.report.value("error", "").find("File too large"), std::string::npos);
  EXPECT_EQ(Read("board.json"), "");
  ASSERT_EQ(Shell("ls -a " + Path("") + " | grep -q tmp"), 1) << "a temporary file was left";
}

// Bad variants, bad numbers and file names that are not UTF-8: a message, the
// documented exit code and with --json one JSON document.
TEST_F(FlashToolTest, BadInputGetsAMessageAndItsExitCode) {
  std::string nested;
  for (int i = 0; i < 200000; ++i) nested += "{\"a\":";
  nested += "1" + std::string(200000, '}');
  Write("typed.json", R"({"flash_services": {"policy_active": "no"}})");
  Write("misspelt.json", R"({"flash_services": {"polcy_active": false}})");
  Write("section.json", R"({"flash_service": {"policy_active": false}})");
  Write("deep.json", nested);
  Write("list.json", "[]");
  ASSERT_EQ(Shell("mkdir " + Path("folder")), 0);
  struct Case {
    std::string args;
    int exit;
    const char* reason;
  };
  const Case cases[] = {
      {"--variant " + Path("typed.json") + " info", 5,
       "flash_services.policy_active: must be true or false"},
      {"--variant " + Path("misspelt.json") + " info", 5,
       "flash_services.polcy_active: unknown key; did you mean policy_active?"},
      {"--variant " + Path("section.json") + " info", 5,
       "flash_service: unknown key; did you mean flash_services?"},
      {"--variant " + Path("deep.json") + " info", 5, "nests deeper than"},
      {"--variant " + Path("list.json") + " info", 5, "not a JSON object"},
      {"--variant " + Path("folder") + " info", 5, "folder"},
      {"--board " + Path("folder") + " info", 5, "folder"},
      {"check " + Path("folder"), 1, "folder"},
      {"--caller-id 99999999999 info", 1, "more than 32 bits"},
      {"--caller-id 0x100000000 info", 1, "more than 32 bits"},
      {"--caller-id -1 info", 1, "not a number"},
      {"--flags 0x1 info", 1, "bits no run flag has"},
      {"--flags 0x80000000 info", 1, "bits no run flag has"},
      {"chek " + Path("demo.cap"), 1, "did you mean 'check'?"},
      // printf makes the bytes 0xFF 0xFE of the name.
      {"check \"$(printf '" + Path("\\377\\376.cap") + "')\"", 1, "No such file"},
  };
  for (const Case& c : cases) {
    ToolRun r = Tool(c.args);
    EXPECT_EQ(r.exit, c.exit) << c.args;
    EXPECT_NE(r.report.value("error", "").find(c.reason), std::string::npos)
        << c.args << ": " << r.report.dump();
  }
}

// Usage errors are exit code 1 as text too, not the parser's own numbers.
TEST_F(FlashToolTest, UsageErrorsAreExitCodeOneInTextMode) {
  const std::string tool = "'" + BinDir() + "/flashtool' ";
  for (const char* args : {"", "--no-such-option info", "check", "info extra", "frobnicate",
                           "--caller-id", "--flags no-such-flag info"})
    EXPECT_EQ(Shell(tool + args), 1) << args;
  EXPECT_EQ(Shell(tool + "--help"), 0);
  EXPECT_EQ(Shell(tool + "--version | grep -q '^flashtool [0-9]'"), 0);
  // The benchmark's --help is help, not a benchmark run.
  const std::string bench = "'" + BinDir() + "/flashbench' ";
  EXPECT_EQ(Shell(bench + "--help | grep -q '^usage: flashbench'"), 0);
  EXPECT_EQ(Shell(bench + "--help | grep -q ratio:"), 1);
  EXPECT_EQ(Shell(bench + "--no-such-option"), 1);
}

// --help and the README list the exit codes of the tool's one table; a load
// failure has the item tool's number.
TEST_F(FlashToolTest, HelpAndReadmeListTheExitCodeTable) {
  FILE* p = popen(("'" + BinDir() + "/flashtool' --help").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string help;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) help.append(buffer, n);
  EXPECT_EQ(pclose(p), 0);
  EXPECT_NE(help.find(vexatools::ExitCodeHelp(flashtool::kExitCodes) + "\n"), std::string::npos)
      << help;
  EXPECT_EQ(vexatest::ReadmeBlock("flashtool", "Exit codes"),
            vexatools::ExitCodeMarkdown(flashtool::kExitCodes));
  EXPECT_EQ(int{flashtool::kExitLoadFailure}, int{itemtool::kExitLoadFailure});
}

// The capsule's firmware is shown next to the installed one; another board's
// capsule, a reinstall and a downgrade are refused before anything is
// uploaded unless the user asks for them.
TEST_F(FlashToolTest, CapsuleIdentityIsCheckedBeforeUpload) {
  const std::string cap = Path("demo.cap"), board = Path("board.json");
  ASSERT_TRUE(DemoCapsule(cap));
  ToolRun check = Tool("check " + cap);
  EXPECT_EQ(check.report["version_change"], "04.11 \u2192 04.12");
  EXPECT_EQ(check.report["capsule"]["firmware"]["model"], "ORBIT-X100-B-LINK");
  // The demo changes the main volume's body and the $BOOTEFI$ record.
  EXPECT_EQ(check.report["changes"],
            nlohmann::json::parse(R"([{"offset": "0x012D1000", "bytes": 65536},
                                      {"offset": "0x01F80000", "bytes": 4096}])"));
  EXPECT_EQ(check.report["bytes_changed"], 65536 + 4096);

  // The installed image, as a capsule: the same version again.
  Write("nopolicy.json", R"({"flash_services": {"policy_active": false}})");
  ASSERT_EQ(Tool("--variant " + Path("nopolicy.json") + " backup " + Path("installed.bin")).exit,
            0);
  ASSERT_EQ(Tool("make-capsule " + Path("installed.bin") + " " + Path("same.cap")).exit, 0);
  // Another board's model, and an image without a $BOOTEFI$ record.
  ASSERT_EQ(Shell("cp " + Path("installed.bin") + " " + Path("other.bin") + " && cp " +
                  Path("installed.bin") + " " + Path("none.bin")),
            0);
  {
    std::fstream other(Path("other.bin"), std::ios::in | std::ios::out | std::ios::binary);
    other.seekp(0x1F80000 + 14);
    other.write("ORBIT-Z900", 11);
    std::fstream none(Path("none.bin"), std::ios::in | std::ios::out | std::ios::binary);
    none.seekp(0x1F80000);
    none.write("#", 1);
  }
  ASSERT_EQ(Tool("make-capsule " + Path("other.bin") + " " + Path("other.cap")).exit, 0);
  ASSERT_EQ(Tool("make-capsule " + Path("none.bin") + " " + Path("none.cap")).exit, 0);
  ASSERT_EQ(Tool("--board " + board + " update " + cap).exit, 0);

  struct Case {
    std::string args;
    int exit;
    const char* refused;  // the check that refused, or ""
    const char* reason;
  };
  const Case cases[] = {
      {"update " + cap, 2, "reinstall", "installed version 04.12"},
      {"check " + cap, 2, "reinstall", "--allow-reinstall"},
      {"--allow-reinstall check " + cap, 0, "", ""},
      {"update " + Path("same.cap"), 2, "older", "04.11, older than the installed 04.12"},
      {"--allow-older check " + Path("same.cap"), 0, "", ""},
      {"--allow-older check " + Path("other.cap"), 2, "model", "firmware for ORBIT-Z900"},
      {"--allow-older check " + Path("none.cap"), 2, "model", "no $BOOTEFI$ record"},
      {"--allow-older --force check " + Path("other.cap"), 0, "", ""},
      {"--force check " + Path("other.cap"), 2, "older", "older"},
  };
  for (const Case& c : cases) {
    ToolRun r = Tool("--board " + board + " " + c.args);
    EXPECT_EQ(r.exit, c.exit) << c.args << ": " << r.report.value("error", "");
    EXPECT_EQ(r.report.value("identity_refused", ""), c.refused) << c.args;
    EXPECT_NE(r.report.value("error", "").find(c.reason), std::string::npos) << c.args;
    if (c.exit != 0) {
      EXPECT_FALSE(r.report.contains("check")) << "uploaded: " << c.args;
    }
  }
  ToolRun forced = Tool("--board " + board + " --allow-older --force check " + Path("other.cap"));
  ASSERT_TRUE(forced.report.contains("forced"));
  EXPECT_NE(forced.report["forced"][0].get<std::string>().find("ORBIT-Z900"), std::string::npos);
  EXPECT_EQ(Tool("--board " + board + " info").report["installed"]["version"], "04.12");
}

// After an update the tool reads the flash back (the chip itself: the
// library refuses a read-back while the secure flash policy is active) and
// compares every region the run wrote with what it should hold: the
// capsule's image, with the installed BSA_ payload and the merged record
// store where the library keeps those. A chip that holds other bytes than
// were written is a failure after writing, with the first differing offset.
TEST_F(FlashToolTest, VerifyAfterWriteComparesEveryWrittenRegion) {
  const std::string demo = Path("demo.cap"), own = Path("own.cap");
  ASSERT_TRUE(DemoCapsule(demo));
  // A capsule of the installed firmware with its own BSA_ payload and its
  // own record store (another serial, a new SICF record).
  Write("nopolicy.json", R"({"flash_services": {"policy_active": false}})");
  ASSERT_EQ(Tool("--variant " + Path("nopolicy.json") + " backup " + Path("own.bin")).exit, 0);
  {
    std::fstream image(Path("own.bin"), std::ios::in | std::ios::out | std::ios::binary);
    image.seekp(0x1291000 + 8);
    image.write("\x11\x22\x33\x44", 4);
    const std::string store = Read("own.bin").substr(0x1064000, 0x4000);
    image.seekp(0x1064000 + store.find("VX22A0012345"));
    image.write("VX22A9999999", 12);
    image.seekp(0x1064000 + store.find("rev 3"));
    image.write("rev 4", 5);
  }
  ASSERT_EQ(Tool("make-capsule " + Path("own.bin") + " " + own).exit, 0);
  Write("flip_r8.json", R"({"flash": {"faults": {"write_flips_bit": ["0x12D1234"]}}})");
  Write("flip_r10.json", R"({"flash": {"faults": {"write_flips_bit": ["0x1064011"]}}})");
  Write("fail_r1.json", R"({"flash": {"faults": {"write_fails": ["0x1F00000"]}}})");

  struct Case {
    std::string args;
    int exit;
    const char* regions;  // the regions written, in flash order
    const char* differs;  // the region that differs, or ""
    const char* first;    // its first differing offset
    int64_t bytes_differing;
  };
  const Case cases[] = {
      {"update " + demo, 0, "R6 R10 R8 R1", "", "", 0},
      {"--allow-reinstall update " + own, 0, "R6 R10", "", "", 0},
      {"--allow-reinstall --flags replace-bsa update " + own, 0, "R6 R10 R7", "", "", 0},
      {"--allow-reinstall --flags write-record-area update " + own, 0, "R6 R9", "", "", 0},
      {"--allow-reinstall --flags partial,replace-bsa update " + own, 0, "R10 R7", "", "", 0},
      {"--variant " + Path("flip_r8.json") + " update " + demo, 3, "R6 R10 R8 R1", "R8",
       "0x012D1234", 1},
      {"--variant " + Path("flip_r10.json") + " update " + demo, 3, "R6 R10 R8 R1", "R10",
       "0x01064011", 1},
      // A write the firmware reports as failed leaves the block erased.
      {"--variant " + Path("fail_r1.json") + " update " + demo, 3, "R6 R10 R8 R1", "R1",
       "0x01F00000", -1},
  };
  for (const Case& c : cases) {
    ToolRun r = Tool(c.args);
    EXPECT_EQ(r.exit, c.exit) << c.args << ": " << r.report.dump();
    const nlohmann::json& v = r.report["verify"];
    EXPECT_EQ(v["method"], "flash chip") << c.args;
    EXPECT_EQ(v["read_back"]["result"], "0x80001004") << c.args;
    std::string regions, differs, first;
    int64_t differing = 0, bytes = 0;
    for (const auto& region : v["regions"]) {
      regions += (regions.empty() ? "" : " ") + region["region"].get<std::string>();
      bytes += region["bytes"].get<int64_t>();
      if (region["match"].get<bool>()) continue;
      differs += region["region"].get<std::string>();
      first = region["first_difference"].get<std::string>();
      differing = region["bytes_differing"].get<int64_t>();
    }
    EXPECT_EQ(regions, c.regions) << c.args;
    EXPECT_EQ(differs, c.differs) << c.args;
    EXPECT_EQ(first, c.first) << c.args;
    if (c.bytes_differing >= 0) {
      EXPECT_EQ(differing, c.bytes_differing) << c.args;
    }
    EXPECT_EQ(v["bytes_compared"], bytes) << c.args;
    EXPECT_EQ(v["match"], c.exit == 0) << c.args;
    if (c.exit != 0) {
      EXPECT_EQ(r.report["outcome"], "failed after writing") << c.args;
      EXPECT_NE(r.report.value("error", "").find(c.first), std::string::npos) << c.args;
    }
  }

  // --no-verify leaves the flipped bit unnoticed.
  ToolRun unverified = Tool("--no-verify --variant " + Path("flip_r8.json") + " update " + demo);
  EXPECT_EQ(unverified.exit, 0);
  EXPECT_EQ(unverified.report["verify"]["skipped"], true);
  EXPECT_FALSE(unverified.report["verify"].contains("regions"));
}

// Every key the flash tool and the benchmark print in JSON is snake_case.
TEST_F(FlashToolTest, EveryJsonKeyIsSnakeCase) {
  const std::string cap = Path("demo.cap"), board = Path("board.json");
  ASSERT_TRUE(DemoCapsule(cap));
  Write("nopolicy.json", R"({"flash_services": {"policy_active": false}})");
  Write("flip.json", R"({"flash": {"faults": {"write_flips_bit": ["0x1F00010"]}}})");
  const std::string runs[] = {
      "info",
      "check " + cap,
      "--board " + board + " update " + cap,
      "--board " + board + " update " + cap,  // a reinstall, refused
      "--variant " + Path("flip.json") + " update " + cap,
      "--no-verify update " + cap,
      "backup " + Path("refused.bin"),
      "--variant " + Path("nopolicy.json") + " backup " + Path("image.bin"),
      "make-capsule " + Path("image.bin") + " " + Path("same.cap"),
      "--force --allow-older check " + Path("same.cap"),
      "check " + Path("missing.cap"),
      "--no-such-option info",
  };
  for (const std::string& args : runs)
    EXPECT_EQ(vexatest::KeysNotSnakeCase(Tool(args).report), std::vector<std::string>{}) << args;
  const std::string bench = "'" + BinDir() + "/flashbench' --json";
  FILE* p = popen(bench.c_str(), "r");
  std::string out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  pclose(p);
  const nlohmann::json figures = nlohmann::json::parse(out, nullptr, false);
  ASSERT_TRUE(figures.is_object()) << out;
  EXPECT_EQ(vexatest::KeysNotSnakeCase(figures), std::vector<std::string>{});
}

// Capsules are signed with the key of the board the tool runs on: another
// board's firmware refuses them in its verification.
TEST_F(FlashToolTest, CapsulesAreSignedForTheBoardTheyAreMadeOn) {
  Write("otherkey.json",
        R"({"flash_services": {"signing_key": "0x000102030405060708090A0B0C0D0E0F"}})");
  const std::string other = "--variant " + Path("otherkey.json") + " ";
  ASSERT_EQ(Tool(other + "demo-capsule " + Path("other.cap")).exit, 0);
  EXPECT_EQ(Tool(other + "check " + Path("other.cap")).exit, 0);
  ToolRun refused = Tool("update " + Path("other.cap"));
  EXPECT_EQ(refused.exit, 2);
  EXPECT_EQ(refused.report["check"]["result"], "0x80001002");
  EXPECT_FALSE(refused.report.contains("update"));
  ASSERT_TRUE(DemoCapsule(Path("demo.cap")));
  EXPECT_EQ(Tool(other + "check " + Path("demo.cap")).exit, 2);
}

// Off a terminal the progress is a line at every tenth of the way on
// standard error; none with --quiet or --json.
TEST_F(FlashToolTest, ProgressOffATerminalIsALineEveryTenPercent) {
  const std::string cap = Path("demo.cap"), tool = "'" + BinDir() + "/flashtool' ";
  ASSERT_TRUE(DemoCapsule(cap));
  ASSERT_EQ(Shell(tool + "update " + cap + " 2> " + Path("lines.txt")), 0);
  const std::string lines = Read("lines.txt");
  size_t count = 0;
  for (size_t at = lines.find("flashtool: "); at != std::string::npos;
       at = lines.find("flashtool: ", at + 1))
    ++count;
  EXPECT_GE(count, 5u) << lines;
  EXPECT_LE(count, 10u) << lines;
  EXPECT_NE(lines.find("flashtool: 100% "), std::string::npos) << lines;
  EXPECT_EQ(lines.find('\r'), std::string::npos);
  for (const char* quiet : {"--quiet ", "--json "}) {
    ASSERT_EQ(Shell(tool + quiet + "--allow-reinstall update " + cap + " 2> " + Path("none.txt")),
              0);
    EXPECT_EQ(Read("none.txt"), "") << quiet;
  }
}

// An update whose board state could not be saved afterwards is refused
// before anything is uploaded: a flash written but not saved would be lost
// for the next run, and the report would say "updated".
TEST_F(FlashToolTest, UpdateWhoseStateCannotBeSavedIsRefusedBeforeItStarts) {
  const std::string cap = Path("demo.cap"), board = Path("board.json");
  ASSERT_TRUE(DemoCapsule(cap));
  struct Case {
    const char* what;
    std::string setup;  // shell commands before the run
    std::string limit;  // run before the tool, in its shell
    const char* reason;
  };
  const Case cases[] = {
      {"file-size limit", "", "ulimit -f 64", "File too large"},
      {"read-only state file", "chmod a-w " + board, "", "read-only"},
  };
  for (const Case& c : cases) {
    Write("board.json", "");
    ASSERT_EQ(Tool("--board " + board + " info").exit, 0);
    if (!c.setup.empty()) {
      ASSERT_EQ(Shell(c.setup), 0);
    }
    ToolRun r = Tool("--board " + board + " update " + cap, c.limit);
    EXPECT_EQ(r.exit, 5) << c.what;
    const std::string error = r.report.value("error", "");
    EXPECT_NE(error.find("could not be saved"), std::string::npos) << c.what << ": " << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    EXPECT_FALSE(r.report.contains("check")) << c.what << ": the capsule was uploaded";
    EXPECT_FALSE(r.report.contains("update")) << c.what << ": the flash was written";
    EXPECT_FALSE(r.report.contains("outcome")) << c.what;
    EXPECT_EQ(Read("board.json"), "") << c.what;
    EXPECT_EQ(Shell("ls -a " + Path("") + " | grep -q tmp"), 1) << c.what << ": temporary left";
    ASSERT_EQ(Shell("chmod u+w " + board), 0);
  }
}

// A board state file given through a symbolic link is the file it leads to:
// it is replaced (the link stays), locked, and shared with runs that name it.
TEST_F(FlashToolTest, BoardFileThroughALinkIsTheFileItLeadsTo) {
  const std::string cap = Path("demo.cap"), board = Path("board.json"), link = Path("link.json");
  ASSERT_TRUE(DemoCapsule(cap));
  ASSERT_EQ(Shell("mkdir " + Path("states") + " && ln -s states/board.json " + link), 0);
  ToolRun update = Tool("--board " + link + " update " + cap);
  ASSERT_EQ(update.exit, 0) << update.report.dump();
  EXPECT_EQ(Shell("test -L " + link), 0) << "the link was replaced by a file";
  EXPECT_EQ(Tool("--board " + Path("states/board.json") + " info").report["installed"]["version"],
            "04.12");
  EXPECT_EQ(Tool("--board " + link + " info").report["installed"]["version"], "04.12");
  // A run holding the file's lock keeps a writer that comes through the
  // link out; the writer says so and gives up at its limit.
  const std::string target = Path("states/board.json");
  const auto start = std::chrono::steady_clock::now();
  ToolRun waited = Tool("--board " + link + " --wait 1 --allow-reinstall update " + cap,
                        "flock -o -x " + target + " sleep 3 >/dev/null 2>&1 & sleep 0.3");
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(waited.exit, 5);
  EXPECT_NE(waited.report.value("error", "").find("in use by another run after 1 s"),
            std::string::npos)
      << waited.report.dump();
  EXPECT_FALSE(waited.report.contains("update"));
  EXPECT_GE(seconds.count(), 1.2);
}

// A file a command writes that is the board state file (by its name, by
// another path or through a link) would lose the board's state: refused.
TEST_F(FlashToolTest, OutputFileThatIsTheBoardFileIsRefused) {
  const std::string cap = Path("demo.cap"), board = Path("board.json");
  ASSERT_TRUE(DemoCapsule(cap));
  Write("board.json", "");
  ASSERT_EQ(Tool("--board " + board + " update " + cap).exit, 0);
  const std::string saved = Read("board.json");
  ASSERT_EQ(Shell("ln -s board.json " + Path("link.json") + " && mkdir " + Path("sub")), 0);
  Write("image.bin", std::string(32u << 20, '\xff'));
  const std::string cases[] = {
      "backup " + board,
      "backup " + Path("sub/../board.json"),
      "backup " + Path("link.json"),
      "demo-capsule " + board,
      "make-capsule " + Path("image.bin") + " " + board,
  };
  for (const std::string& c : cases) {
    ToolRun r = Tool("--board " + board + " " + c);
    EXPECT_EQ(r.exit, 1) << c;
    EXPECT_NE(r.report.value("error", "").find("is the board state file"), std::string::npos)
        << c << ": " << r.report.dump();
    EXPECT_EQ(Read("board.json"), saved) << c;
  }
  // Another file is written as before.
  EXPECT_EQ(Tool("--board " + board + " demo-capsule " + Path("other.cap")).exit, 0);
}

// A run killed between writing its temporary and renaming it leaves the
// temporary behind; the next run that saves the board removes it, and only
// temporaries of that state file.
TEST_F(FlashToolTest, StaleTemporariesOfTheStateFileGoWithTheNextSave) {
  const std::string cap = Path("demo.cap"), board = Path("board.json");
  ASSERT_TRUE(DemoCapsule(cap));
  const std::string stale[] = {".board.json.tmp-Ab12Cd", ".board.json.tmp-zzzzzz"};
  const std::string kept[] = {".board.json.tmp-short", ".other.json.tmp-Ab12Cd", "board.json.bak"};
  for (const std::string& name : stale) Write(name, "half a state");
  for (const std::string& name : kept) Write(name, "another file");
  ASSERT_EQ(Tool("--board " + board + " info").exit, 0);
  for (const std::string& name : stale)
    EXPECT_TRUE(Exists(name)) << name << ": a reader removed it";
  ASSERT_EQ(Tool("--board " + board + " update " + cap).exit, 0);
  for (const std::string& name : stale) EXPECT_FALSE(Exists(name)) << name;
  for (const std::string& name : kept) EXPECT_EQ(Read(name), "another file") << name;
}

// SIGINT and SIGTERM during the flash write wait until the write and the
// save of the board state are done; then the run ends by the signal, its
// flash saved and its report out.
TEST_F(FlashToolTest, InterruptsDuringTheFlashWriteWaitForItsEnd) {
  const std::string cap = Path("demo.cap"), board = Path("board.json");
  ASSERT_TRUE(DemoCapsule(cap));
  for (const int signal_number : {SIGINT, SIGTERM}) {
    std::remove(board.c_str());
    const std::string out = Path("out.txt"), err = Path("err.txt");
    std::vector<std::string> words = {BinDir() + "/flashtool", "--board", board, "update", cap};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The first progress line: the write has begun.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Read("err.txt").find(" blocks") == std::string::npos &&
           std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    kill(pid, signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
        << "signal " << signal_number << ", status " << status;
    EXPECT_NE(Read("out.txt").find("updated"), std::string::npos) << Read("out.txt");
    EXPECT_EQ(Tool("--board " + board + " info").report["installed"]["version"], "04.12")
        << "signal " << signal_number << ": the flash written was not saved";
  }  // Off a terminal nothing is said; on one (script's), before the write.
  EXPECT_EQ(Read("err.txt").find("do not interrupt"), std::string::npos);
  ASSERT_EQ(Shell("script -qec \"'" + BinDir() + "/flashtool' --allow-reinstall --board " + board +
                  " update " + cap + "\" /dev/null > " + Path("terminal.txt")),
            0);
  EXPECT_NE(Read("terminal.txt").find("flashtool: writing the flash: do not interrupt"),
            std::string::npos)
      << Read("terminal.txt");
}

}  // namespace
