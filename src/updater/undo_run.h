// One undo run: the last update of every installed edition undone, in the
// main window's update order, under the same guard as an update run: the
// update lock on the installation, the editions' programs ended first, and
// a database edition whose window is open (or cannot be looked for) stops
// the run before it is written. Each edition is undone on its own
// (EditionUndo): one that refuses is reported and the run goes on.
//
//   UndoRun run(SystemUpdatePlatform(), {.finished = ...});
//   UpdateEnding end = run.Run(registry, prefix, &box);
//
// Main thread only; one Run per object.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/wine_prefix.h"
#include "updater/edition_box.h"
#include "updater/edition_undo.h"
#include "updater/update_platform.h"
#include "updater/update_run.h"

namespace hf {

struct UndoReport {
  const Edition* edition = nullptr;
  UndoOutcome outcome;
  std::string problem;  // why an installed edition's data was not reached; "" otherwise
};

struct UndoRunEvents {
  // An installed edition is about to be undone.
  std::function<void(const Edition&)> editionStarted;
  // After each installed edition.
  std::function<void(const UndoReport&)> editionFinished;
};

class UndoRun {
 public:
  UndoRun(UpdatePlatform platform, UndoRunEvents events = {}, bool windowCheck = true);

  // The editions that have an undo, with the time of their update, in the
  // run's order.
  static std::vector<std::pair<const Edition*, TDateTime>> Available(TRegistry& registry,
                                                                     const WinePrefix* prefix);

  // kCompleted (whatever each edition's outcome), kAnotherUpdate,
  // kRunningCopy or kNoDisplay as for an update run. `box` receives a mark
  // for every edition undone.
  UpdateEnding Run(TRegistry& registry, const WinePrefix* prefix, EditionBox* box = nullptr);

  const std::vector<UndoReport>& Reports() const { return reports_; }
  bool AnyRefused() const;

 private:
  UpdatePlatform platform_;
  UndoRunEvents events_;
  bool windowCheck_;
  std::vector<UndoReport> reports_;
};

}  // namespace hf
