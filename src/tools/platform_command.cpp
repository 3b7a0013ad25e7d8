// hftool platform kill NAME
// hftool platform find-window CLASS TITLE [--activate]
//
// For checking the platform services by hand: ending processes by their
// executable's name as an update run does, and finding (and with
// --activate, restoring or raising) a top-level window as the
// single-instance rule and the running-copy guard do.
#include <iostream>

#include "platform/process_list.h"
#include "platform/top_level_window.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/output.h"

namespace hf::tool {

namespace {

void PrintHelp() {
  std::cout << "usage: hftool platform kill NAME\n"
               "       hftool platform find-window CLASS TITLE [--activate]\n"
               "\n"
               "kill         ends every process of this user whose executable's file name or\n"
               "             path is NAME, ignoring case (Wine programs included); prints\n"
               "             {\"name\": NAME, \"terminated\": COUNT}\n"
               "find-window  looks for a top-level window with that class and title on the\n"
               "             X display (class \"TApplication\": the title decides); prints\n"
               "             {\"found\": BOOL, \"window\": ID, \"minimised\": BOOL}; with\n"
               "             --activate the window is restored or raised\n";
}

}  // namespace

int RunPlatformCommand(const Words& words) {
  if (words.empty()) throw UsageError("platform needs a subcommand (kill, find-window)");
  if (words[0] == "--help") {
    PrintHelp();
    return 0;
  }
  Words rest(words.begin() + 1, words.end());
  if (words[0] == "kill") {
    CommandLine args(rest, {});
    args.ExpectPositionals(1, 1);
    int count = TerminateProcessesByExeName(args.Positional(0));
    PrintJsonLine(Json{{"name", args.Positional(0)}, {"terminated", count}});
    return 0;
  }
  if (words[0] == "find-window") {
    CommandLine args(rest, {}, {"--activate"});
    args.ExpectPositionals(2, 2);
    std::optional<WindowHandle> w = FindTopLevelWindow(args.Positional(0), args.Positional(1));
    Json line;
    line["class"] = args.Positional(0);
    line["title"] = args.Positional(1);
    line["found"] = w.has_value();
    line["window"] = w ? Json(*w) : Json(nullptr);
    line["minimised"] = w ? IsWindowMinimised(*w) : false;
    if (w && args.Flag("--activate")) line["activated"] = RestoreOrRaiseWindow(*w);
    PrintJsonLine(line);
    return 0;
  }
  throw UsageError("unknown platform subcommand '" + words[0] + "'");
}

}  // namespace hf::tool
