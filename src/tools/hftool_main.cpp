// hftool: the command-line tool for checking the engines and the issue by hand.
//
//   hftool GROUP [WORDS...]      run a subcommand
//   hftool --help | GROUP --help
//
// Exit codes: 0 success, 1 failure (one line on standard error), 2 usage error.
#include <exception>
#include <iostream>
#include <string>

#include "common/exception.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/output.h"

namespace hf::tool {

// The one table behind both the help text and the dispatch in main, so a new entry here appears in
// both, in this order. It is built on the first call and lives until the program ends, which keeps
// the returned reference valid. In a synopsis the first run of two spaces ends the usage part, so
// the usage itself must contain single spaces only.
const std::vector<CommandGroup>& CommandGroups() {
  static const std::vector<CommandGroup> groups = {
      {"editions", "editions [--hive FILE]          the editions of the database product found",
       RunEditionsCommand},
      {"platform", "platform kill|find-window ...   process and window services, by hand",
       RunPlatformCommand},
      {"rtf", "rtf totext|fromtext FILE    read or write rich text", RunRtfCommand},
      {"mti", "mti create|info|import|dump ...   tables of the table-file engine", RunMtiCommand},
      {"compress", "compress --mode N IN OUT             compress a file as the table engine stores blobs",
       RunCompressCommand},
      {"decompress", "decompress --mode N --size BYTES IN OUT  decompress a stored blob",
       RunDecompressCommand},
      {"cfs", "cfs create|info|ls|put|get|rm FILE ...   single-file containers", RunCfsCommand},
      {"issue", "issue stats|list|show|build ...   the bundled monthly issue", RunIssueCommand},
      {"demo", "demo DIR [--issue DIR] [--seed N]   a Wine prefix with all eleven editions installed",
       RunDemoCommand},
      {"edb", "edb create|create-table|tables|info|import|dump ...  databases and tables of the table engine",
       RunEdbCommand},
      {"update", "update [--direct] [--hive FILE] [--issue DIR]  write the issue into the installed editions",
       RunUpdateCommand},
  };
  return groups;
}

namespace {

void PrintHelp() {
  std::cout << "usage: hftool GROUP [ARGS...]\n"
               "\n"
               "Checks the storage engines and the bundled issue from the command line.\n"
               "Results are JSON lines on standard output; errors are one line on standard\n"
               "error with exit code 1 (failure) or 2 (usage error).\n"
               "\n"
               "groups:\n";
  // A synopsis is "usage  what it does"; the two columns are aligned here.
  for (const CommandGroup& g : CommandGroups()) {
    std::string synopsis = g.synopsis;
    size_t gap = synopsis.find("  ");
    std::string usage = synopsis.substr(0, gap);
    // Without a double space gap is npos: the substr above then took the whole synopsis as usage,
    // and npos is passed on so that no description is printed.
    size_t what = gap == std::string::npos ? gap : synopsis.find_first_not_of(' ', gap);
    std::cout << "  " << usage;
    // Descriptions start 54 characters after the usage does. "rtf totext|fromtext FILE" has 24
    // characters and gets 30 spaces; a usage of 54 or more gets two spaces and pushes its
    // description to the right.
    if (what != std::string::npos)
      std::cout << std::string(usage.size() < 54 ? 54 - usage.size() : 2, ' ') << synopsis.substr(what);
    std::cout << '\n';
  }
  std::cout << "\n'hftool GROUP --help' describes a group.\n";
}

}  // namespace
}  // namespace hf::tool

int main(int argc, char** argv) {
  using namespace hf::tool;
  try {
    // The argc test comes first because argv[1] is only an argument when argc is at least 2.
    if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
      PrintHelp();
      FinishOutput();
      // A bare call prints the same help but counts as a usage error.
      return argc < 2 ? 2 : 0;
    }
    std::string name = argv[1];
    // The group's words start after its name: "hftool issue stats DIR" passes on "stats" and
    // "DIR".
    Words words(argv + 2, argv + argc);
    for (const CommandGroup& g : CommandGroups()) {
      if (name != g.name) continue;
      int code = g.run(words);
      // Runs inside the try, so an exception thrown here still ends in an error line and exit code
      // 1 or 2.
      FinishOutput();
      return code;
    }
    throw UsageError("unknown command '" + name + "'");
  } catch (const UsageError& e) {
    // Also reached by usage errors thrown inside a group's function, such as issue list without
    // --kind.
    std::cerr << "hftool: " << e.what() << " (see hftool --help)\n";
    return 2;
  } catch (const hf::Exception& e) {
    std::cerr << e.Message() << '\n';
    return 1;
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
}
