/*
 * Runs the subcommand named by the first word, hands it the remaining words and returns its exit
 * code.
 */
#include <iostream>

#include "tools/command_line.h"
#include "tools/commands.h"

namespace hf::tool {

int RunSubcommand(const Words& words, const std::string& group, const char* help,
                  std::initializer_list<Subcommand> subcommands) {
  // Both cases print the help, but a missing subcommand returns 2.
  if (words.empty() || words[0] == "--help" || words[0] == "-h") {
    std::cout << help;
    return words.empty() ? 2 : 0;
  }
  Words rest(words.begin() + 1, words.end());
  for (const Subcommand& sub : subcommands)
    if (words[0] == sub.name) return sub.run(rest);
  throw UsageError("unknown " + group + " command '" + words[0] + "'");
}

}  // namespace hf::tool
