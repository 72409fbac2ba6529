// `itemtool sensors` as lm-sensors' users and their programs read it: the
// listing's layout and locale, readings that cannot be trusted, alarms, the
// `sensors -j` document, the refresh interval, and munin's sensors_ plugin
// reading the listing as it reads the real program's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tool_process.h"

namespace vexatest::sensors_run {
namespace {

constexpr const char* kChip = "vexa_hwmon-isa-0a00";
constexpr const char* kUtf8Degrees =
    "\xC2\xB0"
    "C";

// The tool in a UTF-8 locale unless `env` names another; the locale
// variables of the test's own environment are not passed on.
ToolRun Tool(const std::vector<std::string>& args,
             std::vector<std::string> env = {"LANG=C.UTF-8"}) {
  std::vector<std::string> words = {ITEMTOOL_PATH};
  words.insert(words.end(), args.begin(), args.end());
  return RunProgram(words, env, {"LANG", "LC_ALL", "LC_CTYPE"});
}

// `sensors` on the reference board patched with `variant` (none when empty).
ToolRun Sensors(const std::string& variant, std::vector<std::string> args = {}) {
  if (variant.empty()) {
    args.insert(args.begin(), "sensors");
    return Tool(args);
  }
  const std::string path = TempPath("variant.json");
  WriteFile(path, variant);
  std::vector<std::string> words = {"--variant", path, "sensors"};
  words.insert(words.end(), args.begin(), args.end());
  const ToolRun run = Tool(words);
  std::remove(path.c_str());
  return run;
}

std::string LineOf(const std::string& text, const std::string& label) {
  for (const auto& line : Lines(text))
    if (line.rfind(label + ":", 0) == 0) return line;
  return "";
}

nlohmann::ordered_json Json(const std::string& text) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::parse(text, nullptr, false);
  EXPECT_FALSE(doc.is_discarded()) << "not JSON:\n" << text;
  return doc;
}

// Each test runs the built tool; the board is the tool's own.
class SensorsRun : public ::testing::Test {};

// lm-sensors' layout: the chip and its adapter, then voltages, fans and
// temperatures, each label padded to the longest one plus two, the values
// and limits in its printf columns, and a blank line to end the chip.
TEST_F(SensorsRun, ListingIsLaidOutAsLmSensorsPrintsAChip) {
  const ToolRun run = Sensors("");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 2u + 17u + 1u) << run.out;
  EXPECT_EQ(lines[0], kChip);
  EXPECT_EQ(lines[1], "Adapter: ISA adapter");
  EXPECT_EQ(lines.back(), "");
  const std::vector<std::string> expected = {
      "CPU Core Voltage:           +1.24 V  (min =  +0.00 V, max =  +1.70 V)",
      "+12V:                      +12.00 V  (min = +10.80 V, max = +13.20 V)",
      "+5V:                        +5.00 V  (min =  +4.50 V, max =  +5.50 V)",
      "+3.3V:                      +3.30 V  (min =  +2.97 V, max =  +3.63 V)",
      "Memory Controller Voltage:  +1.10 V  (min =  +1.00 V, max =  +2.00 V)",
      "CPU System Agent Voltage:   +1.06 V  (min =  +0.70 V, max =  +1.80 V)",
      "CPU Fan:                   1250 RPM  (min =  200 RPM)",
      "CPU OPT Fan:               1180 RPM  (min =  200 RPM)",
      "Chassis Fan 1:              860 RPM  (min =  200 RPM)",
      "Chassis Fan 2:                0 RPM  (min =    0 RPM)",
      "Chassis Fan 3:                0 RPM  (min =    0 RPM)",
      "AIO Pump:                  2400 RPM  (min =    0 RPM)",
      "Chassis Fan 4:                0 RPM  (min =    0 RPM)",
      std::string("CPU:                        +45.0") + kUtf8Degrees + "  (high = +130.0" +
          kUtf8Degrees + ")",
      std::string("CPU Package:                +48.0") + kUtf8Degrees + "  (high = +180.0" +
          kUtf8Degrees + ")",
      std::string("Motherboard:                +38.0") + kUtf8Degrees + "  (high = +90.0" +
          kUtf8Degrees + ")",
      std::string("VRM Thermistor:             +41.0") + kUtf8Degrees + "  (high = +140.0" +
          kUtf8Degrees + ")",
  };
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end() - 1), expected);
}

// The degree sign only where the locale can show it: lm-sensors prints " C"
// otherwise, and programs that force LANG=C parse that.
TEST_F(SensorsRun, DegreeSignFollowsTheLocale) {
  struct Case {
    std::vector<std::string> env;
    std::string degrees;
  };
  const Case cases[] = {
      {{"LANG=C.UTF-8"}, kUtf8Degrees},
      {{"LANG=C.UTF-8", "LC_ALL=C"}, " C"},
      {{"LANG=C"}, " C"},
      {{"LC_CTYPE=C.UTF-8"}, kUtf8Degrees},
      {{}, " C"},
  };
  for (const Case& c : cases) {
    const ToolRun run = Tool({"sensors"}, c.env);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(LineOf(run.out, "CPU"), "CPU:                        +45.0" + c.degrees +
                                          "  (high = +130.0" + c.degrees + ")")
        << testing::PrintToString(c.env);
  }
}

// What the chip gives when nothing answers, or when an input has no
// sensor, is no reading; a reading beyond a limit the sensor alarms on is
// flagged in the listing and in JSON.
TEST_F(SensorsRun, ImpossibleReadingsAreNotShownAsValid) {
  struct Case {
    const char* what;
    std::string variant;
    int exit_code;
    const char* label;
    std::string line;     // the label's line in the listing
    const char* feature;  // its sensors -j object: input absent, or its alarm
    int alarm;            // -1: no input, no alarm
    const char* error;    // part of the error, "" for none
  };
  const Case cases[] = {
      {"monitor block absent", R"({"monitor": {"faults": {"absent": true}}})", 4, "+12V",
       "+12V:                           N/A  (min = +10.80 V, max = +13.20 V)", "in1", -1,
       "no reading is available (no answer: the chip reads all ones)"},
      {"monitor block absent", R"({"monitor": {"faults": {"absent": true}}})", 4, "CPU Fan",
       "CPU Fan:                        N/A  (min =  200 RPM)", "fan1", -1, "all ones"},
      {"monitor block absent", R"({"monitor": {"faults": {"absent": true}}})", 4, "CPU",
       std::string("CPU:                            N/A  (high = +130.0") + kUtf8Degrees + ")",
       "temp1", -1, "all ones"},
      {"one temperature byte 0xFF", R"({"monitor": {"bytes": {"0x10": "0xFF"}}})", 4, "Motherboard",
       std::string("Motherboard:                    N/A  (high = +90.0") + kUtf8Degrees + ")",
       "temp3", -1, "Motherboard: N/A (no answer: the chip reads all ones)"},
      {"no sensor on the input", R"({"monitor": {"bytes": {"0x12": "0xC4"}}})", 4, "VRM Thermistor",
       std::string("VRM Thermistor:                 N/A  (high = +140.0") + kUtf8Degrees + ")",
       "temp4", -1, "VRM Thermistor: N/A (no sensor on this input)"},
      {"one speed 0xFFFF", R"({"monitor": {"speeds": {"0x3A": 65535}}})", 4, "Chassis Fan 1",
       "Chassis Fan 1:                  N/A  (min =  200 RPM)", "fan3", -1,
       "Chassis Fan 1: N/A (no answer"},
      {"global lock kept by the firmware",
       R"({"global_lock": {"faults": {"stuck_semaphore": -1}}})", 4, "+5V",
       "+5V:                            N/A  (min =  +4.50 V, max =  +5.50 V)", "in2", -1,
       "no reading is available (reading "},
      {"+12V rail low", R"({"monitor": {"bytes": {"0x04": "0x20"}}})", 0, "+12V",
       "+12V:                       +3.07 V  (min = +10.80 V, max = +13.20 V)  ALARM", "in1", 1,
       ""},
      {"+5V rail high", R"({"monitor": {"bytes": {"0x01": "0x90"}}})", 0, "+5V",
       "+5V:                        +5.76 V  (min =  +4.50 V, max =  +5.50 V)  ALARM", "in2", 1,
       ""},
      {"motherboard over its high limit", R"({"monitor": {"temperatures": {"0x10": 91}}})", 0,
       "Motherboard",
       std::string("Motherboard:                +91.0") + kUtf8Degrees + "  (high = +90.0" +
           kUtf8Degrees + ")                  ALARM",
       "temp3", 1, ""},
      {"a cool board is no alarm", R"({"monitor": {"temperatures": {"0x10": 20}}})", 0,
       "Motherboard",
       std::string("Motherboard:                +20.0") + kUtf8Degrees + "  (high = +90.0" +
           kUtf8Degrees + ")",
       "temp3", 0, ""},
      {"fan below its alarm speed", R"({"monitor": {"speeds": {"0x3C": 120}}})", 0, "CPU Fan",
       "CPU Fan:                      0 RPM  (min =  200 RPM)  ALARM", "fan1", 1, ""},
      {"stopped fan without an alarm speed", "", 0, "Chassis Fan 2",
       "Chassis Fan 2:                0 RPM  (min =    0 RPM)", "fan4", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToolRun run = Sensors(c.variant);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(LineOf(run.out, c.label), c.line) << run.out;
    if (*c.error == '\0')
      EXPECT_EQ(run.err, "");
    else
      EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;

    run = Sensors(c.variant, {"--json"});
    const nlohmann::ordered_json doc = Json(run.out);
    EXPECT_EQ(doc.value("exit_code", 0), c.exit_code);
    const nlohmann::ordered_json& sensor = doc[kChip][c.label];
    const std::string f = c.feature;
    EXPECT_EQ(sensor.contains(f + "_input"), c.alarm >= 0) << sensor.dump();
    if (c.alarm >= 0) {
      EXPECT_EQ(sensor.value(f + "_alarm", -1), c.alarm) << sensor.dump();
    } else {
      EXPECT_FALSE(sensor.contains(f + "_alarm")) << sensor.dump();
      EXPECT_NE(doc.value("error", "").find(c.error), std::string::npos) << doc.dump();
    }
  }
}

// A sensor's limits are the same in the list, in `get --json` and in
// sensors: a fan whose setup clears its alarm speed has 0 RPM as its low
// limit everywhere, and the top of its range is the high limit word.
TEST_F(SensorsRun, LimitsAreTheSameInEveryCommand) {
  const ToolRun run = Tool({"--json", "sensors"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const nlohmann::ordered_json chip = Json(run.out)[kChip];
  // The monitor's items by caption ("CPU Fan" is also a fan control item).
  std::map<std::string, nlohmann::ordered_json> listed;
  const nlohmann::ordered_json list = Json(Tool({"--json", "list"}).out);
  for (const auto& group : list["groups"])
    if (group["group"] == 6)
      for (const auto& item : group["items"])
        if (item["caption"].is_string()) listed[item["caption"]] = item;
  // The item's unit (mV, RPM, 0.1 °C) per unit that sensors -j gives.
  const std::map<std::string, double> kPerNatural = {{"in", 1000}, {"fan", 1}, {"temp", 10}};
  size_t compared = 0;
  for (const auto& [label, sensor] : chip.items()) {
    if (!sensor.is_object()) continue;
    ASSERT_TRUE(listed.contains(label)) << label;
    const nlohmann::ordered_json& item = listed[label];
    const nlohmann::ordered_json got =
        Json(Tool({"--json", "get", item["id"].get<std::string>()}).out)["item"];
    EXPECT_EQ(got["low_limit"], item["low_limit"]) << label;
    EXPECT_EQ(got["high_limit"], item["high_limit"]) << label;
    EXPECT_EQ(got["range"], item["range"]) << label;
    for (const auto& [key, value] : sensor.items()) {
      const double scale = kPerNatural.at(key.substr(0, key.find_first_of("0123456789")));
      if (key.ends_with("_min")) {
        EXPECT_DOUBLE_EQ(value.get<double>() * scale, item["low_limit"].get<double>()) << label;
      }
      if (key.ends_with("_max")) {
        EXPECT_DOUBLE_EQ(value.get<double>() * scale, item["high_limit"].get<double>()) << label;
      }
    }
    ++compared;
  }
  EXPECT_EQ(compared, 17u);
  const nlohmann::ordered_json& fan = listed["Chassis Fan 2"];
  EXPECT_EQ(fan["low_limit"], 0);
  EXPECT_EQ(fan["limit_unit"], "rpm");
  EXPECT_EQ(fan["high_limit"], 7200);
  EXPECT_EQ(fan["range"], "limit 0 rpm .. 7200 rpm, default 0 rpm");
}

// sensors -j: the chip's "Adapter" first, then one object per sensor in
// the listing's order, and the tool's document version beside the chip.
TEST_F(SensorsRun, JsonKeepsTheAdapterFirstAndCarriesTheSchema) {
  const ToolRun run = Tool({"--json", "sensors"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const nlohmann::ordered_json doc = Json(run.out);
  EXPECT_EQ(doc.value("schema", 0), 1);
  const nlohmann::ordered_json& chip = doc.at(kChip);
  ASSERT_FALSE(chip.empty());
  EXPECT_EQ(chip.begin().key(), "Adapter");
  EXPECT_EQ(chip.at("Adapter"), "ISA adapter");
  std::vector<std::string> labels;
  for (const auto& [label, sensor] : chip.items())
    if (sensor.is_object()) labels.push_back(label);
  ASSERT_EQ(labels.size(), 17u);
  EXPECT_EQ(labels.front(), "CPU Core Voltage");
  EXPECT_EQ(labels[6], "CPU Fan");
  EXPECT_EQ(labels.back(), "VRM Thermistor");
  EXPECT_DOUBLE_EQ(chip.at("CPU").at("temp1_input").get<double>(), 45.0);
  EXPECT_DOUBLE_EQ(chip.at("CPU").at("temp1_max").get<double>(), 130.0);
  EXPECT_DOUBLE_EQ(chip.at("AIO Pump").at("fan6_input").get<double>(), 2400);
  EXPECT_EQ(chip.at("AIO Pump").at("fan6_alarm"), 0);
  EXPECT_DOUBLE_EQ(chip.at("CPU Core Voltage").at("in0_input").get<double>(), 1.243);
  EXPECT_DOUBLE_EQ(chip.at("+12V").at("in1_min").get<double>(), 10.8);
  EXPECT_DOUBLE_EQ(chip.at("+12V").at("in1_max").get<double>(), 13.2);
}

TEST_F(SensorsRun, WatchRefreshesAndRefusesIntervalsItCannotWait) {
  ToolRun run = Tool({"sensors", "--watch", "0.01", "--count", "3"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  size_t listings = 0;
  for (const auto& line : Lines(run.out)) listings += line == kChip;
  EXPECT_EQ(listings, 3u);
  EXPECT_EQ(Lines(run.out).size(), 3u * 20u);
  run = Tool({"--json", "sensors", "--watch", "0.01", "--count", "2"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) {
    EXPECT_TRUE(Json(line).contains(kChip));
    EXPECT_EQ(Json(line).value("schema", 0), 1);
  }
  EXPECT_EQ(Tool({"sensors", "--watch", "86400", "--count", "1"}).exit_code, 0);
  for (const char* seconds : {"0", "-1", "86400.5", "2147483648", "1e308", "inf", "nan"}) {
    run = Tool({"sensors", "--watch", seconds, "--count", "1"});
    EXPECT_EQ(run.exit_code, 1) << seconds;
    EXPECT_EQ(run.out, "") << seconds;
  }
  for (const char* seconds : {"86400.5", "2147483648", "1e308"}) {
    run = Tool({"sensors", "--watch", seconds, "--count", "1"});
    EXPECT_NE(run.err.find("0 < SECONDS <= 86400"), std::string::npos) << run.err;
  }
}

// munin's sensors_ plugin forces LANG=C and reads the listing with its own
// expressions: every temperature, fan and voltage with its limits.
TEST_F(SensorsRun, MuninSensorsPluginReadsEveryReadingWithItsLimits) {
  constexpr const char* kPlugin = "/usr/share/munin/plugins/sensors_";
  if (access(kPlugin, R_OK) != 0 || access("/usr/bin/perl", X_OK) != 0)
    GTEST_SKIP() << "munin's sensors_ plugin is not installed";
  // The plugin takes what to read from the name it is run by: links of
  // its own names in a folder of their own.
  const std::string folder = TempPath("munin");
  mkdir(folder.c_str(), 0700);
  const std::string wrapper = folder + "/itemtool-sensors";
  WriteFile(wrapper, std::string("#!/bin/sh\nexec '") + ITEMTOOL_PATH + "' sensors\n");
  chmod(wrapper.c_str(), 0700);
  struct Case {
    const char* kind;
    size_t count;
    std::string value1;
    std::string critical1;
  };
  const Case cases[] = {
      {"temp", 4, "temp1.value 45.0", "temp1.critical 130.0"},
      {"fan", 7, "fan1.value 1250", "fan1.critical 200:"},
      {"volt", 6, "volt2.value 12.00", "volt2.critical 10.80:13.20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string link = folder + "/sensors_" + c.kind;
    std::remove(link.c_str());
    ASSERT_EQ(symlink(kPlugin, link.c_str()), 0);
    const ToolRun config = RunProgram({"/usr/bin/perl", link, "config"}, {"sensors=" + wrapper});
    const ToolRun fetch = RunProgram({"/usr/bin/perl", link}, {"sensors=" + wrapper});
    std::remove(link.c_str());
    EXPECT_EQ(config.exit_code, 0) << config.err;
    EXPECT_EQ(fetch.exit_code, 0) << fetch.err;
    size_t labels = 0, criticals = 0, values = 0;
    for (const auto& line : Lines(config.out)) {
      labels += line.find(".label ") != std::string::npos;
      criticals += line.find(".critical ") != std::string::npos;
    }
    for (const auto& line : Lines(fetch.out)) values += line.find(".value ") != std::string::npos;
    EXPECT_EQ(labels, c.count) << config.out;
    EXPECT_EQ(criticals, c.count) << config.out;
    EXPECT_EQ(values, c.count) << fetch.out;
    EXPECT_NE(fetch.out.find(c.value1 + "\n"), std::string::npos) << fetch.out;
    EXPECT_NE(config.out.find(c.critical1 + "\n"), std::string::npos) << config.out;
  }
  std::remove(wrapper.c_str());
  rmdir(folder.c_str());
}

}  // namespace
}  // namespace vexatest::sensors_run
