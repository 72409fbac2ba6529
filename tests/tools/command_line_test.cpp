// The tools' command-line parser: what a command line fills in, and what it
// refuses with which message.
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexatest::command_line {
namespace {

using vexatools::Bound;
using vexatools::CommandLine;

// Runs whole command lines through a small made-up tool and checks the outcome, the values filled
// in and the wording of each refusal. Tool binds every option and argument to one of its own
// fields, so a parse leaves its results there, and the tests read them beside the returned Result.
// Most cases build a fresh Tool, which starts them from the default values.
enum class Id { kNone, kCheck, kSet, kGet, kWatch };

// A tool shaped like ours: options of its own, commands with arguments,
// options of their own and one with a list of arguments.
struct Tool {
  bool json = false;
  std::string board;
  std::vector<std::string> flags;
  std::string capsule;
  std::vector<std::string> pairs;
  bool store = false;
  // Signed, so "-1" is a valid value; the limits named in the range message are those of int32_t.
  int32_t selector = 0;
  // Unsigned, so "-1" is refused as not being 0 or more, and 0x100000000 is one past the largest
  // value that fits.
  uint32_t offset = 0x1000;
  double seconds = 0;
  int32_t count = 0;
  CommandLine line{"tool", "tool: a test", "tool 1.0"};

  // The parser is handed the addresses of this object's fields, so a Tool has to stay in place
  // from here until its last parse.
  Tool() {
    line.tool()
        .Flag("--json", &json, "JSON")
        .Option("--board", "FILE", &board, "State file")
        .Option("--flags", "FLAGS", &flags, "Run flags");
    line.AddCommand(Id::kCheck, "check", "Check a capsule")
        .Argument("CAPSULE", &capsule, "Capsule file")
        .Option("--offset", "N", &offset, "Offset");
    // The 2 is the least number of words for the list: "set only-one" is refused for that reason.
    line.AddCommand(Id::kSet, "set", "Set items")
        .Arguments("ITEM VALUE", &pairs, "Pairs", 2)
        .Flag("--store", &store, "Store");
    line.AddCommand(Id::kGet, "get", "Get an item")
        .Option("--selector", "N", &selector, "Selector");
    // A Bound narrows what the type allows: kPositive refuses 0, while kNonNegative takes 0 and
    // refuses -1.
    line.AddCommand(Id::kWatch, "watch", "Watch")
        .Option("--every", "SECONDS", &seconds, "Period", Bound::kPositive)
        .Option("--count", "N", &count, "Count", Bound::kNonNegative);
  }

  CommandLine::Result Parse(std::vector<std::string> words) {
    // A real argv starts with the program's name; without it the first word under test would stand
    // in that place.
    words.insert(words.begin(), "tool");
    // The pointers borrow the strings in words, so the insert has to come first: changing the
    // vector afterwards could leave them dangling. There is no closing null pointer, only the
    // count.
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    return line.Parse(static_cast<int>(argv.size()), argv.data());
  }
};

TEST(CommandLine, FillsTheToolsAndTheCommandsOptionsInAnyOrder) {
  Tool t;
  ASSERT_EQ(t.Parse({"check", "--json", "cap.bin", "--board=b.json", "--offset", "0x2E", "--flags",
                     "partial", "--flags", "clear-nv"})
                .outcome,
            CommandLine::Outcome::kRun);
  EXPECT_EQ(t.line.Chosen(Id::kNone), Id::kCheck);
  EXPECT_TRUE(t.json);
  EXPECT_EQ(t.capsule, "cap.bin");
  EXPECT_EQ(t.board, "b.json");
  EXPECT_EQ(t.offset, 0x2Eu);
  // An option bound to a list may be repeated and keeps the order given, whereas a repeated
  // --board is refused.
  EXPECT_EQ(t.flags, (std::vector<std::string>{"partial", "clear-nv"}));

  // Negative numbers and words after "--" are arguments, not options.
  Tool s;
  ASSERT_EQ(
      s.Parse({"--board", "b", "set", "CPU Offset", "-50", "--store", "--", "--x", "1"}).outcome,
      CommandLine::Outcome::kRun);
  // The "--" itself is not stored, and --store in the middle does not end the list, so four words
  // remain.
  EXPECT_EQ(s.pairs, (std::vector<std::string>{"CPU Offset", "-50", "--x", "1"}));
  EXPECT_TRUE(s.store);
  // A value that looks like an option is given with "=".
  Tool v;
  ASSERT_EQ(v.Parse({"--board=--odd", "get"}).outcome, CommandLine::Outcome::kRun);
  EXPECT_EQ(v.board, "--odd");

  Tool n;
  // A negative number is taken as the value of the option before it, unlike "--board --json",
  // where the value counts as missing.
  ASSERT_EQ(n.Parse({"get", "--selector", "-1"}).outcome, CommandLine::Outcome::kRun);
  EXPECT_EQ(n.selector, -1);
  ASSERT_EQ(n.Parse({"watch", "--every=0.25", "--count", "0"}).outcome, CommandLine::Outcome::kRun);
  EXPECT_DOUBLE_EQ(n.seconds, 0.25);
  EXPECT_EQ(n.count, 0);

  // Without a command a tool that needs none runs its default.
  Tool d;
  EXPECT_EQ(d.Parse({"--json"}).outcome, CommandLine::Outcome::kRun);
  EXPECT_EQ(d.line.Chosen(Id::kNone), Id::kNone);
}

TEST(CommandLine, RefusesWhatDoesNotFitWithTheReason) {
  struct Case {
    std::vector<std::string> words;
    const char* message;
  };
  // The range rows sit one step outside the type, such as 2147483648 for int32_t. The long rows of
  // nines exceed 64 bits as well and must still be reported as out of range, not wrapped into a
  // small number.
  const Case cases[] = {
      {{"chek", "cap"}, "unknown command 'chek' (did you mean 'check'?)"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"--jsn", "check", "c"}, "unknown option '--jsn' (did you mean '--json'?)"},
      {{"get", "--store"}, "unknown option '--store'"},  // another command's option
      {{"-x", "get"}, "unknown option '-x'"},
      {{"check"}, "'check' needs CAPSULE"},
      {{"check", "a", "b"}, "unexpected argument 'b' for 'check'"},
      {{"get", "item"}, "unexpected argument 'item' for 'get'"},
      {{"set", "only-one"}, "'set' needs ITEM VALUE (2 words at least)"},
      {{"check", "c", "--board"}, "option '--board' needs a value (FILE)"},
      {{"--board", "--json", "get"}, "option '--board' needs a value (FILE)"},
      {{"--json=yes", "get"}, "option '--json' takes no value"},
      {{"--board", "a", "get", "--board=b"}, "option '--board' given twice"},
      {{"check", "c", "--offset", "-1"},
       "option '--offset': '-1' is not a whole number of 0 or more"},
      {{"check", "c", "--offset", "0x100000000"},
       "option '--offset': '0x100000000' is out of range"},
      {{"check", "c", "--offset", "99999999999999999999999"}, "is out of range"},
      {{"check", "c", "--offset", "12k"}, "option '--offset': '12k' is not a whole number"},
      {{"check", "c", "--offset", "0x"}, "'0x' is not a whole number"},
      {{"get", "--selector", "2147483648"},
       "'2147483648' is out of range (-2147483648 to 2147483647)"},
      {{"get", "--selector", "-2147483649"},
       "'-2147483649' is out of range (-2147483648 to 2147483647)"},
      {{"watch", "--count", "99999999999999999999"},
       "'99999999999999999999' is out of range (0 to 2147483647)"},
      {{"watch", "--every", "0"}, "'0' is not a positive number"},
      {{"watch", "--every", "nan"}, "'nan' is not a number"},
      {{"watch", "--every", " 1"}, "' 1' is not a number"},
      {{"watch", "--count", "-1"}, "'-1' is negative"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += w + " ";
    // A new Tool for each row, so no value or choice from an earlier row can affect this one.
    Tool t;
    const CommandLine::Result r = t.Parse(c.words);
    EXPECT_EQ(r.outcome, CommandLine::Outcome::kError) << line;
    // Looks for a fragment, since some rows give only the end of the message.
    EXPECT_NE(r.text.find(c.message), std::string::npos) << line << "-> " << r.text;
  }

  Tool required;
  // Turns the line that ran the default in the test above into an error. The message lists the
  // commands in the order they were added.
  required.line.RequireCommand();
  const CommandLine::Result r = required.Parse({"--json"});
  EXPECT_EQ(r.outcome, CommandLine::Outcome::kError);
  EXPECT_EQ(r.text, "a command is required (check, set, get, watch)");
}

TEST(CommandLine, HelpAndVersionWinOverWhatFollows) {
  Tool t;
  // The unknown option would be an error if it were judged, so kPrint shows that --help settles
  // the outcome first.
  CommandLine::Result r = t.Parse({"--help", "--no-such-option"});
  ASSERT_EQ(r.outcome, CommandLine::Outcome::kPrint);
  for (const char* part : {"Usage: tool [OPTIONS] [COMMAND]", "--board FILE", "State file", "check",
                           "Check a capsule", "--version"})
    EXPECT_NE(r.text.find(part), std::string::npos) << part << " in\n" << r.text;

  // A command's help names its arguments and its own options.
  r = t.Parse({"set", "-h"});
  ASSERT_EQ(r.outcome, CommandLine::Outcome::kPrint);
  for (const char* part : {"Usage: tool set [OPTIONS] ITEM VALUE...", "--store", "Pairs"})
    EXPECT_NE(r.text.find(part), std::string::npos) << part << " in\n" << r.text;
  // The option --offset belongs to check, so it must not appear in the help of set.
  EXPECT_EQ(r.text.find("--offset"), std::string::npos) << r.text;

  r = t.Parse({"get", "--version"});
  EXPECT_EQ(r.outcome, CommandLine::Outcome::kPrint);
  EXPECT_EQ(r.text, "tool 1.0\n");
}

}  // namespace
}  // namespace vexatest::command_line
