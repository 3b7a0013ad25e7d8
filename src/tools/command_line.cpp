/*
 * Sorts a subcommand's words into positional words, option values and flags in one pass of the
 * constructor; the other methods only look up the result. Option names are checked while parsing,
 * but the number of positional words is not, so a command calls ExpectPositionals itself.
 */
#include "tools/command_line.h"

namespace hf::tool {

CommandLine::CommandLine(const std::vector<std::string>& words, std::set<std::string> valueOptions,
                         std::set<std::string> flags) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.size() < 3 || w.rfind("--", 0) != 0) {
      positionals_.push_back(w);
      continue;
    }
    std::string name = w;
    std::optional<std::string> value;
    // Only the first "=" splits the word, so --filter=Flag=2 gives the value "Flag=2".
    if (size_t eq = w.find('='); eq != std::string::npos) {
      name = w.substr(0, eq);
      value = w.substr(eq + 1);
    }
    if (valueOptions.count(name)) {
      if (!value) {
        if (i + 1 >= words.size()) throw UsageError("option " + name + " needs a value");
        // The next word is taken whatever it looks like: in "--password --replace" the password is
        // "--replace".
        value = words[++i];
      }
      values_[name] = *value;
    } else if (flags.count(name) && !value) {
      flags_.insert(name);
    } else {
      throw UsageError("unknown option " + w);
    }
  }
}

const std::string& CommandLine::Positional(size_t index) const {
  if (index >= positionals_.size()) throw UsageError("missing argument");
  return positionals_[index];
}

void CommandLine::ExpectPositionals(size_t min, size_t max) const {
  if (positionals_.size() < min) throw UsageError("missing argument");
  if (positionals_.size() > max) throw UsageError("unexpected argument " + positionals_[max]);
}

std::optional<std::string> CommandLine::Option(const std::string& name) const {
  auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

}  // namespace hf::tool
