// The flash tool run as a program: its JSON report, its exit codes and the
// board state that one run leaves for the next.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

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
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  ToolRun Tool(const std::string& args) {
    const std::string command = "'" + BinDir() + "/flashtool' --json " + args + " 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    const int status = pclose(p);
    ToolRun r{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
              nlohmann::json::parse(out, nullptr, false)};
    EXPECT_FALSE(r.report.is_discarded()) << "not pure JSON: " << out;
    return r;
  }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream(Path(name)) << text;
  }

 private:
  std::string dir_;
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
  ASSERT_EQ(Tool("demo-capsule " + cap).exit, 0);
  Write("fail.json", R"({"flash": {"faults": {"write_fails": ["0x1F00000"]}}})");
  Write("nopolicy.json", R"({"flash_services": {"policy_active": false}})");

  ToolRun failed = Tool("--variant " + Path("fail.json") + " update " + cap);
  EXPECT_EQ(failed.exit, 3);
  EXPECT_EQ(failed.report["update"]["result"], "0x80000030");
  EXPECT_EQ(failed.report["outcome"], "failed after writing");

  ToolRun refused = Tool("--caller-id 0x1201 update " + cap);
  EXPECT_EQ(refused.exit, 2);
  EXPECT_EQ(refused.report["check"]["result"], "0x80000022");
  EXPECT_FALSE(refused.report.contains("update"));

  Write("short.cap", "not a capsule");
  ToolRun format = Tool("check " + Path("short.cap"));
  EXPECT_EQ(format.exit, 2);
  EXPECT_EQ(format.report["check"]["result"], "0x80001000");

  ToolRun backup = Tool("backup " + Path("image.bin"));
  EXPECT_EQ(backup.exit, 2);
  EXPECT_EQ(backup.report["backup"]["result"], "0x80001004");
  ToolRun saved = Tool("--variant " + Path("nopolicy.json") + " backup " + Path("image.bin"));
  EXPECT_EQ(saved.exit, 0);
  EXPECT_EQ(saved.report["bytes"], 0x2000000);

  ToolRun usage = Tool("--flags no-such-flag check " + cap);
  EXPECT_EQ(usage.exit, 1);
  EXPECT_TRUE(usage.report.contains("error"));
  EXPECT_EQ(Tool("check " + Path("missing.cap")).exit, 1);
}

TEST_F(FlashToolTest, FlagsByNameAndByNumberAreTheSame) {
  const std::string cap = Path("demo.cap");
  ASSERT_EQ(Tool("demo-capsule " + cap).exit, 0);
  ToolRun named = Tool("--flags partial,clear-nv check " + cap);
  ToolRun numbered = Tool("--flags 0x900 check " + cap);
  EXPECT_EQ(named.report["flags"]["value"], "0x00000900");
  EXPECT_EQ(numbered.report["flags"]["names"], "partial,clear-nv");
  EXPECT_EQ(named.report["blocks_to_write"], numbered.report["blocks_to_write"]);
  // A partial run with ClearNV: the NV store and the record store.
  EXPECT_EQ(named.report["blocks_to_write"], 96 + 4);
}

}  // namespace
