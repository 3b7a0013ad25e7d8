// hftool demo DIR [--issue DIR] [--seed N]
//
// Makes a demo installation (updater/demo_installation.h) in DIR and prints
// one JSON line per edition, in the edition box's order:
//   {"edition": "2004", "key": "Base2004", "dataDir": "C:\\Program Files\\HintForge-DataBase 2004\\",
//    "hostDir": "/tmp/demo/drive_c/Program Files/HintForge-DataBase 2004/",
//    "entries": {"cheat": 2731, "walk": 329, "konsole": 1117}}
// then {"hive": "DIR/system.reg"}. The databases take the password the
// settings name.
#include <iostream>

#include "common/code_page.h"
#include "common/exception.h"
#include "platform/settings.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/output.h"
#include "tools/sample_issue.h"
#include "updater/demo_installation.h"

namespace hf::tool {

int RunDemoCommand(const Words& words) {
  // Only a lone --help or -h asks for help; next to other words, --help is an unknown option to
  // CommandLine.
  if (words.size() == 1 && (words[0] == "--help" || words[0] == "-h")) {
    std::cout << "usage: hftool demo DIR [--issue DIR] [--seed N]\n"
                 "\n"
                 "Makes a Wine-style prefix in DIR (a new or empty folder) with all eleven editions\n"
                 "of the database product installed: system.reg with their keys under\n"
                 "Software\\hintforge, dosdevices/c: and each edition's data directory under\n"
                 "drive_c/Program Files. Editions 2001 and 2002 get table files, 2003 to 2010 a\n"
                 "password-protected hintforge.edb (the password the settings name). A few\n"
                 "thousand entries each, made from the seed (default 201002) so that they overlap\n"
                 "the issue (default: the bundled sample issue) in every way the update's rules\n"
                 "tell apart. Prints one JSON line per edition and then the hive's path; check it\n"
                 "with `hftool editions --hive DIR/system.reg`.\n";
    return 0;
  }
  CommandLine args(words, {"--issue", "--seed"});
  args.ExpectPositionals(1, 1);
  DemoOptions options;
  options.issueDirectory = IssueOption(args);
  options.password = Settings::Load().DatabasePassword();
  // Without --seed the default in DemoOptions stands. stoul reports a text without a number, and a
  // number too large for it, by exceptions derived from std::exception, and both become a usage
  // error.
  if (std::optional<std::string> seed = args.Option("--seed")) {
    try {
      options.seed = uint32_t(std::stoul(*seed));
    } catch (const std::exception&) {
      throw UsageError("--seed takes a number");
    }
  }
  std::string dir = args.Positional(0);
  // The call is made once, before the loop starts, so an exception from it leaves standard output
  // without a single edition line.
  for (const DemoEdition& d : MakeDemoInstallation(dir, options)) {
    Json line;
    line["edition"] = d.edition->name;
    line["key"] = d.edition->keyName;
    line["dataDir"] = d.dataDirectory;
    line["hostDir"] = d.hostDirectory;
    Json entries;
    entries["cheat"] = d.entries.cheats.size();
    // Compared as std::string, by content and not by pointer. Base2001 reports how many of its
    // cheats carry kFlagFromLastIssue, in place of the walk and konsole counts that the other
    // editions print.
    if (std::string(d.edition->keyName) == "Base2001") {
      size_t fresh = 0;
      for (const EditionEntry& e : d.entries.cheats) fresh += e.flag == kFlagFromLastIssue ? 1 : 0;
      entries["new"] = fresh;
    } else {
      entries["walk"] = d.entries.walks.size();
      entries["konsole"] = d.entries.consoles.size();
    }
    // The member is left out when there are no updates, so a program reading these lines has to
    // treat it as optional.
    if (!d.entries.updates.empty()) entries["update"] = d.entries.updates.size();
    line["entries"] = entries;
    PrintJsonLine(line);
  }
  // Uses DIR as it was typed: "demo" gives "demo/system.reg".
  PrintJsonLine(Json{{"hive", dir + "/system.reg"}});
  return 0;
}

}  // namespace hf::tool
