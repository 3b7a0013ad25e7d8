// hftool update --undo [--hive FILE] [--no-window-check]
//
// Undoes the last update of every installed edition that keeps one (an
// UndoRun): one JSON line per installed edition in the run's order,
//   {"edition": "2004", "key": "Base2004", "result": "undone",
//    "updated": "2010-02-01T10:11:12"}
// result "undone", "nothing to undo" or "refused" (with "reason"), then the
// ending line as `hftool update` writes it. Exit 1 when any edition refused
// or the run stopped.
#include <iostream>

#include "common/date_time.h"
#include "platform/settings.h"
#include "tools/output.h"
#include "tools/update_ending.h"
#include "updater/edition_source.h"
#include "updater/undo_run.h"

namespace hf::tool {

int RunUndoCommand(const std::optional<std::string>& hive, bool windowCheck) {
  EditionSource found = LoadEditionSource(Settings::Load(), hive);
  TRegistry registry = found.Registry();
  UndoRunEvents events;
  events.editionFinished = [](const UndoReport& r) {
    Json line;
    line["edition"] = r.edition->name;
    line["key"] = r.edition->keyName;
    line["result"] = r.problem.empty() ? UndoResultName(r.outcome.result) : "skipped";
    line["updated"] = r.outcome.updated ? Json(DateTimeToIso(*r.outcome.updated)) : Json(nullptr);
    if (!r.outcome.reason.empty()) {
      line["reason"] = Utf8(r.outcome.reason);
      std::cerr << "edition " << r.edition->name << ": " << Utf8(r.outcome.reason) << '\n';
    }
    if (!r.problem.empty()) line["problem"] = r.problem;
    PrintJsonLine(line);
  };
  UndoRun run(SystemUpdatePlatform(), events, windowCheck);
  UpdateEnding ending = run.Run(registry, found.Prefix());
  Json line;
  line["ending"] = UpdateEndingName(ending.kind);
  line["message"] = Utf8(ending.message);
  PrintJsonLine(line);
  if (ending.kind == UpdateEndKind::kCompleted && !run.AnyRefused()) return 0;
  FinishOutput();
  if (!ending.message.empty()) std::cerr << Utf8(ending.message) << '\n';
  return 1;
}

}  // namespace hf::tool
