// The tools' command lines: a tool's options, its commands, each with
// options and arguments of its own, and the help built from them.
//
//   tool [OPTIONS] COMMAND [OPTIONS] ARGUMENTS
//
// - Options are "--name VALUE" or "--name=VALUE"; a flag takes no value.
// - The tool's options may also come after the command.
// - "--" ends the options: every later word is an argument.
// - A word of a dash and a digit ("-5", "-0.5") is an argument, not an option.
// - "-h" or "--help" shows the help of the command given so far (or the
//   tool's), "--version" the tool's version.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <variant>
#include <vector>

namespace vexatools {

// Which numbers an option takes, beyond fitting its type.
enum class Bound { kAny, kPositive, kNonNegative };

// Where an option's value goes. Numbers are decimal; whole numbers may be
// hexadecimal with 0x.
using Target = std::variant<std::string*, std::vector<std::string>*, int32_t*, uint32_t*, double*>;

// The options and arguments of the tool itself or of one of its commands.
class Section {
 public:
  Section(std::string name, std::string help) : name_(std::move(name)), help_(std::move(help)) {}

  // "--name": sets `*target` when given.
  Section& Flag(const std::string& name, bool* target, const std::string& help);
  // "--name VALUE": a list target takes one value per time the option is given.
  Section& Option(const std::string& name, const std::string& valueName, Target target,
                  const std::string& help, Bound bound = Bound::kAny);
  // A required argument, filled in the order the arguments are declared.
  Section& Argument(const std::string& name, std::string* target, const std::string& help);
  // The last arguments: at least `least` words.
  Section& Arguments(const std::string& name, std::vector<std::string>* target,
                     const std::string& help, size_t least);

  // Text shown after a command's options in its --help.
  Section& Footer(const std::string& text) {
    footer_ = text;
    return *this;
  }

  const std::string& name() const { return name_; }
  const std::string& help() const { return help_; }

 private:
  friend class CommandLine;
  struct OptionEntry {
    std::string name;
    std::string value_name;  // empty: a flag
    std::string help;
    bool* flag = nullptr;
    Target target;
    Bound bound = Bound::kAny;
  };
  struct ArgumentEntry {
    std::string name;
    std::string help;
    std::string* single = nullptr;
    std::vector<std::string>* list = nullptr;
    size_t least = 1;
  };
  const OptionEntry* FindOption(const std::string& name) const;

  std::string name_;
  std::string help_;
  std::string footer_;
  int id_ = 0;  // a command's id
  std::vector<OptionEntry> options_;
  std::vector<ArgumentEntry> arguments_;
};

class CommandLine {
 public:
  // kPrint: help or the version was asked for; the tool prints `text` and
  // exits with 0. kError: `text` says what is wrong.
  enum class Outcome { kRun, kPrint, kError };
  struct Result {
    Outcome outcome = Outcome::kRun;
    std::string text;
  };

  CommandLine(const std::string& program, const std::string& description, std::string version);

  // The tool's own options.
  Section& tool() { return tool_; }
  // A command, known to the tool by `id` (a value of the tool's own enum).
  template <typename Id>
  Section& AddCommand(Id id, const std::string& name, const std::string& help) {
    return AddCommandWithId(static_cast<int>(id), name, help);
  }
  // Without a command, a command line is refused when one is required.
  void RequireCommand() { command_required_ = true; }
  // Printed at the end of the tool's help.
  void SetFooter(std::string footer) { footer_ = std::move(footer); }

  // Fills the targets of what argv gives. Values given before an error is
  // found may already be set.
  Result Parse(int argc, const char* const* argv);
  // The id of the last Parse's command, or `none` when none was given.
  template <typename Id>
  Id Chosen(Id none) const {
    return command_ != nullptr ? static_cast<Id>(command_->id_) : none;
  }

  // The help of the tool (null) or of one command.
  std::string Help(const Section* command) const;

 private:
  // Converts `value` into the option's target; the reason when it does not fit.
  static std::string Store(const Section::OptionEntry& option, const std::string& value);
  Section& AddCommandWithId(int id, const std::string& name, const std::string& help);
  Section* FindCommand(const std::string& name);
  std::vector<std::string> CommandNames() const;

  std::string program_;
  std::string version_;
  std::string footer_;
  Section tool_;
  std::deque<Section> commands_;  // stable addresses for the handles given out
  bool command_required_ = false;
  const Section* command_ = nullptr;
};

}  // namespace vexatools
