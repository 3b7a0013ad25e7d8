// hftool editions [--hive FILE]
//
// One JSON line per edition, in the edition box's order:
//   {"edition": "2002 v2.0", "key": "Base20022", "installed": true,
//    "dataDir": "C:\\HF\\", "hostDir": "/home/u/.wine/drive_c/HF/"}
// The hive is FILE, else the one the settings name (by default the
// system.reg of $WINEPREFIX or ~/.wine); the Wine prefix is the folder that
// holds it. dataDir is null for an absent edition; hostDir is null when the
// data directory does not map to an existing host folder through the
// prefix's drives (a Unix path such as "/home/u/hf/" in the hive does not);
// "problem" then says why, as the update's line does. "undo" is the time of
// the last update `hftool update --undo` would undo, null when there is none
// ("undoProblem" says why undo data that is there cannot be used).
#include <iostream>

#include "common/date_time.h"
#include "platform/registry.h"
#include "platform/settings.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/output.h"
#include "updater/edition_registry.h"
#include "updater/edition_source.h"
#include "updater/edition_undo.h"

namespace hf::tool {

int RunEditionsCommand(const Words& words) {
  if (words.size() == 1 && words[0] == "--help") {
    std::cout << "usage: hftool editions [--hive FILE]\n"
                 "\n"
                 "Lists the eleven editions of the database product in the edition box's order,\n"
                 "whether each is installed, its data directory and the host folder it maps to\n"
                 "in the Wine prefix that holds the hive. Without --hive the hive is the one\n"
                 "the settings name (by default $WINEPREFIX/system.reg or ~/.wine/system.reg).\n"
                 "\"undo\" is the time of the edition's last update that `hftool update --undo`\n"
                 "would undo, or null.\n";
    return 0;
  }
  CommandLine args(words, {"--hive"});
  args.ExpectPositionals(0, 0);
  EditionSource found = LoadEditionSource(Settings::Load(), args.Option("--hive"));
  TRegistry registry = found.Registry();
  for (const Edition& edition : Editions()) {
    EditionInfo info = ReadEditionInfo(registry, edition.keyName);
    Json line;
    line["edition"] = edition.name;
    line["key"] = edition.keyName;
    line["installed"] = info.installed;
    line["dataDir"] = info.installed ? Json(info.dataDirectory) : Json(nullptr);
    std::optional<std::string> host;
    if (info.installed) host = EditionHostDirectory(found.Prefix(), info.dataDirectory);
    line["hostDir"] = host ? Json(*host) : Json(nullptr);
    if (info.installed) {
      std::string problem = EditionLocationProblem(edition, {found.Prefix(), info.dataDirectory});
      if (!problem.empty()) line["problem"] = problem;
    }
    UndoAvailability undo;
    if (info.installed) undo = EditionUndo(edition, {found.Prefix(), info.dataDirectory}).Availability();
    line["undo"] = undo.available ? Json(DateTimeToIso(*undo.updated)) : Json(nullptr);
    if (!undo.problem.empty()) line["undoProblem"] = Utf8(undo.problem);
    PrintJsonLine(line);
  }
  return 0;
}

}  // namespace hf::tool
