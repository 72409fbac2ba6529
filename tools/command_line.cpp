#include "command_line.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "common/names.h"
#include "common/number.h"

namespace vexatools {
namespace {

// A word that names an option: a dash and more, but not a negative number.
bool IsOptionWord(const std::string& word) {
  // A lone "-" is too short to be an option and passes as an ordinary word.
  if (word.size() < 2 || word[0] != '-') return false;
  const unsigned char c = static_cast<unsigned char>(word[1]);
  if (std::isdigit(c)) return false;
  // Keeps "-.5" a number, while "-." and "-.x" still count as options.
  return !(c == '.' && word.size() > 2 && std::isdigit(static_cast<unsigned char>(word[2])));
}

// A whole number, decimal or hexadecimal with 0x, with an optional sign.
bool ParseWhole(const std::string& text, bool allowSign, long long* value) {
  std::string_view digits = text;
  bool negative = false;
  if (allowSign && !digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  uint64_t magnitude = 0;
  const vexasim::NumberText parsed = vexasim::ParseNumber(digits, &magnitude);
  if (parsed == vexasim::NumberText::kNotNumber) return false;
  // Past every range asked for: held there, so that it reads as too large.
  if (parsed == vexasim::NumberText::kTooLarge) magnitude = UINT64_MAX;
  magnitude = std::min<uint64_t>(magnitude, 0x100000001ull);
  *value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  return true;
}

// strtod skips leading blanks, stops quietly at the first odd character and accepts "inf" and
// "nan"; the checks around it refuse all of these, so "1.5x" is no number. `*value` is written on
// success only.
bool ParseReal(const std::string& text, double* value) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it, so an old error would make a good
  // number fail.
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// An empty result means the value is within the bound. Zero passes kNonNegative but not kPositive.
std::string BoundError(Bound bound, double value) {
  if (bound == Bound::kPositive && !(value > 0)) return "is not a positive number";
  if (bound == Bound::kNonNegative && value < 0) return "is negative";
  return "";
}

// One entry of a help list: `left`, then `help` from the column after
// `width`, its words wrapped to lines of at most 100 characters.
std::string Entry(const std::string& left, size_t width, const std::string& help) {
  constexpr size_t kLine = 100;
  const std::string indent(width + 4, ' ');
  std::string text = "  " + left;
  // A `left` that would leave fewer than four spaces before the help gets a line of its own. With
  // a width of 26, 24 characters still fit and are padded by 4; 25 move the help to the next line.
  // The test also keeps the unsigned subtraction from wrapping.
  text += left.size() + 2 > width ? "\n" + indent : std::string(width + 2 - left.size(), ' ');
  size_t column = indent.size();
  size_t at = 0;
  bool first = true;
  while (at < help.size()) {
    size_t end = help.find(' ', at);
    if (end == std::string::npos) end = help.size();
    const std::string word = help.substr(at, end - at);
    // The 1 is the space before the word. A word longer than the room on a line is not split; it
    // overruns the limit.
    if (!first && column + 1 + word.size() > kLine) {
      text += "\n" + indent;
      column = indent.size();
    } else if (!first) {
      text += ' ';
      ++column;
    }
    text += word;
    column += word.size();
    first = false;
    at = end + 1;
  }
  return text + "\n";
}

}  // namespace

// The entry's `target` keeps its default, a null std::string*. That is why Parse must test `flag`
// before it looks at the target.
Section& Section::Flag(const std::string& name, bool* target, const std::string& help) {
  OptionEntry entry;
  entry.name = name;
  entry.help = help;
  entry.flag = target;
  options_.push_back(std::move(entry));
  return *this;
}

Section& Section::Option(const std::string& name, const std::string& valueName, Target target,
                         const std::string& help, Bound bound) {
  OptionEntry entry;
  entry.name = name;
  entry.value_name = valueName;
  entry.help = help;
  entry.target = target;
  entry.bound = bound;
  options_.push_back(std::move(entry));
  return *this;
}

Section& Section::Argument(const std::string& name, std::string* target, const std::string& help) {
  // Exactly one of `single` and `list` is set in an entry; Parse and Help tell the two kinds apart
  // by that.
  arguments_.push_back({name, help, target, nullptr, 1});
  return *this;
}

// Must be the last one declared: Parse stays on a list argument once it gets there, so an entry
// after it would get no words.
Section& Section::Arguments(const std::string& name, std::vector<std::string>* target,
                            const std::string& help, size_t least) {
  arguments_.push_back({name, help, nullptr, target, least});
  return *this;
}

// The result points into a vector and goes stale when the section gets another option. Names are
// compared whole, dashes included.
const Section::OptionEntry* Section::FindOption(const std::string& name) const {
  for (const OptionEntry& o : options_)
    if (o.name == name) return &o;
  return nullptr;
}

CommandLine::CommandLine(const std::string& program, const std::string& description,
                         std::string version)
    : program_(program), version_(std::move(version)), tool_(program, description) {}

Section& CommandLine::AddCommandWithId(int id, const std::string& name, const std::string& help) {
  commands_.emplace_back(name, help);
  commands_.back().id_ = id;
  return commands_.back();
}

Section* CommandLine::FindCommand(const std::string& name) {
  for (Section& c : commands_)
    if (c.name() == name) return &c;
  return nullptr;
}

std::vector<std::string> CommandLine::CommandNames() const {
  std::vector<std::string> names;
  for (const Section& c : commands_) names.push_back(c.name());
  return names;
}

std::string CommandLine::Store(const Section::OptionEntry& o, const std::string& value) {
  if (auto* text = std::get_if<std::string*>(&o.target)) {
    **text = value;
    return "";
  }
  if (auto* list = std::get_if<std::vector<std::string>*>(&o.target)) {
    (*list)->push_back(value);
    return "";
  }
  double number = 0;
  if (auto* real = std::get_if<double*>(&o.target)) {
    if (!ParseReal(value, &number)) return "is not a number";
    if (std::string e = BoundError(o.bound, number); !e.empty()) return e;
    **real = number;
    return "";
  }
  long long whole = 0;
  if (auto* signedTarget = std::get_if<int32_t*>(&o.target)) {
    if (!ParseWhole(value, true, &whole)) return "is not a whole number";
    if (whole < std::numeric_limits<int32_t>::min() || whole > std::numeric_limits<int32_t>::max())
      return "is out of range (" +
             std::to_string(o.bound == Bound::kAny        ? std::numeric_limits<int32_t>::min()
                            : o.bound == Bound::kPositive ? 1
                                                          : 0) +
             " to " + std::to_string(std::numeric_limits<int32_t>::max()) + ")";
    if (std::string e = BoundError(o.bound, static_cast<double>(whole)); !e.empty()) return e;
    **signedTarget = static_cast<int32_t>(whole);
    return "";
  }
  auto* unsignedTarget = std::get<uint32_t*>(o.target);
  if (!ParseWhole(value, false, &whole)) return "is not a whole number of 0 or more";
  if (whole > 0xFFFFFFFFll) return "is out of range (at most 0xFFFFFFFF)";
  if (std::string e = BoundError(o.bound, static_cast<double>(whole)); !e.empty()) return e;
  *unsignedTarget = static_cast<uint32_t>(whole);
  return "";
}

CommandLine::Result CommandLine::Parse(int argc, const char* const* argv) {
  // Forgets the command of an earlier call, so that Chosen does not report it when this one names
  // none.
  command_ = nullptr;
  const auto error = [](std::string message) {
    return Result{Outcome::kError, std::move(message)};
  };
  size_t argument = 0;  // the command's argument that the next word fills
  size_t listed = 0;    // words given to the command's last, list argument
  bool optionsDone = false;
  Section* command = nullptr;
  std::vector<const Section::OptionEntry*> given;  // the options that took a value
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (!optionsDone && word == "--") {
      // Only the first "--" is dropped; a second one is an ordinary word. The command may still
      // follow: "-- NAME" picks NAME.
      optionsDone = true;
      continue;
    }
    if (!optionsDone && IsOptionWord(word)) {
      // Takes effect at its place in the line: an error in an earlier word wins, and later words
      // are not looked at.
      if (word == "-h" || word == "--help") return {Outcome::kPrint, Help(command)};
      if (word == "--version") return {Outcome::kPrint, version_ + "\n"};
      // Splits at the first '=' only, so "--name=a=b" has the value "a=b". Without one, npos makes
      // substr take the whole word.
      const size_t equals = word.find('=');
      const std::string name = word.substr(0, equals);
      // A command's option hides a tool option of the same name once the command has been read.
      const Section::OptionEntry* entry = command ? command->FindOption(name) : nullptr;
      if (!entry) entry = tool_.FindOption(name);
      if (!entry) {
        std::vector<std::string> known;
        const Section* sections[] = {command, &tool_};
        for (const Section* s : sections)
          if (s)
            for (const Section::OptionEntry& o : s->options_) known.push_back(o.name);
        std::string message = "unknown option '" + name + "'";
        const std::string nearest = vexasim::NearestName(name, known, 2);
        if (!nearest.empty()) message += " (did you mean '" + nearest + "'?)";
        return error(message);
      }
      if (entry->flag) {
        if (equals != std::string::npos) return error("option '" + name + "' takes no value");
        *entry->flag = true;
        continue;
      }
      // A second value for an option that holds one is a slip, not a choice.
      const bool single = !std::holds_alternative<std::vector<std::string>*>(entry->target);
      // Compares entries by address, not by name.
      if (single && std::find(given.begin(), given.end(), entry) != given.end())
        return error("option '" + name + "' given twice");
      given.push_back(entry);
      // The next word is the value unless it names an option itself
      // ("--board --json" is a slip; "--board=--json" names that file).
      std::string value;
      // "--name=" gives an empty value. A negative number may follow as its own word, as in
      // "--name -5", since IsOptionWord does not take it for an option.
      if (equals != std::string::npos)
        value = word.substr(equals + 1);
      else if (i + 1 < argc && !IsOptionWord(argv[i + 1]))
        value = argv[++i];
      else
        return error("option '" + name + "' needs a value (" + entry->value_name + ")");
      if (std::string why = Store(*entry, value); !why.empty())
        return error("option '" + name + "': '" + value + "' " + why);
      continue;
    }
    if (!command) {
      command = FindCommand(word);
      command_ = command;
      if (!command) {
        std::string message = "unknown command '" + word + "'";
        const std::string nearest = vexasim::NearestName(word, CommandNames(), 2);
        if (!nearest.empty()) message += " (did you mean '" + nearest + "'?)";
        return error(message);
      }
      continue;
    }
    if (argument >= command->arguments_.size())
      return error("unexpected argument '" + word + "' for '" + command->name() + "'");
    const Section::ArgumentEntry& entry = command->arguments_[argument];
    if (entry.single) {
      *entry.single = word;
      ++argument;
    } else {
      // `argument` stays put, so all later words land here too. `listed` counts this call's words,
      // because the caller's list may not have been empty.
      entry.list->push_back(word);
      ++listed;
    }
  }
  if (!command) {
    // A default Result means kRun with no text.
    if (!command_required_) return {};
    std::string names;
    for (const std::string& n : CommandNames()) names += (names.empty() ? "" : ", ") + n;
    return error("a command is required (" + names + ")");
  }
  // Arguments fill in order, so only the first unfinished one needs a look. A list with `least` 2
  // and one word given is refused; one with `least` 0 may stay empty.
  if (argument < command->arguments_.size()) {
    const Section::ArgumentEntry& entry = command->arguments_[argument];
    if (entry.single || listed < entry.least) {
      std::string message = "'" + command->name() + "' needs " + entry.name;
      if (entry.list && entry.least > 1)
        message += " (" + std::to_string(entry.least) + " words at least)";
      return error(message);
    }
  }
  return {};
}

std::string CommandLine::Help(const Section* command) const {
  constexpr size_t kColumn = 26;
  const Section& section = command ? *command : tool_;
  std::string text = section.help() + "\n\nUsage: " + program_;
  if (command) {
    text += " " + command->name() + " [OPTIONS]";
    for (const Section::ArgumentEntry& a : command->arguments_)
      text += " " + a.name + (a.list ? "..." : "");
  } else {
    text += commands_.empty() ? " [OPTIONS]"
                              : (command_required_ ? " [OPTIONS] COMMAND" : " [OPTIONS] [COMMAND]");
  }
  text += "\n";
  if (command && !command->arguments_.empty()) {
    text += "\nArguments:\n";
    for (const Section::ArgumentEntry& a : command->arguments_)
      text += Entry(a.name + (a.list ? "..." : ""), kColumn, a.help);
  }
  const auto options = [&](const Section& s) {
    for (const Section::OptionEntry& o : s.options_)
      text += Entry(o.name + (o.flag ? "" : " " + o.value_name), kColumn, o.help);
  };
  text += "\nOptions:\n" + Entry("-h, --help", kColumn, "Show this help and exit");
  if (command) {
    options(*command);
    if (!command->footer_.empty()) text += "\n" + command->footer_;
    text += "\n" + program_ + "'s own options may come before or after the command (" + program_ +
            " --help).\n";
    return text;
  }
  if (!version_.empty()) text += Entry("--version", kColumn, "Show the version and exit");
  options(tool_);
  if (!commands_.empty()) {
    text += "\nCommands (" + program_ + " COMMAND --help for each):\n";
    for (const Section& c : commands_) text += Entry(c.name(), kColumn, c.help());
  }
  if (!footer_.empty()) text += "\n" + footer_ + "\n";
  return text;
}

}  // namespace vexatools
