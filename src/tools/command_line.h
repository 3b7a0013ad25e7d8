// Arguments of one hftool subcommand: positional words and --options.
//
//   CommandLine args(words, {"--password", "--mode"}, {"--json"});
//   args.ExpectPositionals(1, 1);          // exactly one positional word
//   std::string file = args.Positional(0);
//   std::optional<std::string> pw = args.Option("--password");
//
// Options that take a value may be written "--name VALUE" or "--name=VALUE".
// Usage errors throw UsageError; hftool turns it into exit code 2.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace hf::tool {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CommandLine {
 public:
  // Throws UsageError for an option not named in either list, or a value
  // option without a value.
  CommandLine(const std::vector<std::string>& words, std::set<std::string> valueOptions,
              std::set<std::string> flags = {});

  size_t PositionalCount() const { return positionals_.size(); }
  const std::string& Positional(size_t index) const;
  // Throws UsageError unless min <= count <= max.
  void ExpectPositionals(size_t min, size_t max) const;

  std::optional<std::string> Option(const std::string& name) const;
  bool Flag(const std::string& name) const { return flags_.count(name) != 0; }

 private:
  std::vector<std::string> positionals_;
  std::map<std::string, std::string> values_;
  std::set<std::string> flags_;
};

}  // namespace hf::tool
