/*
 * Walks the installed editions in the main window's order and lets EditionUndo take back each
 * one's last update. Available only asks which editions have an undo, while Run takes the
 * installation lock, ends running programs and then collects one report per edition it finishes. A
 * lock held elsewhere, an open window or an unreachable display ends the whole run; a refusal or a
 * problem with the data's location is only reported.
 */
#include "updater/undo_run.h"

#include <algorithm>
#include <memory>

#include "platform/process_lock.h"
#include "updater/running_copy_guard.h"

namespace hf {

UndoRun::UndoRun(UpdatePlatform platform, UndoRunEvents events, bool windowCheck)
    : platform_(std::move(platform)), events_(std::move(events)), windowCheck_(windowCheck) {}

std::vector<std::pair<const Edition*, TDateTime>> UndoRun::Available(TRegistry& registry,
                                                                     const WinePrefix* prefix) {
  std::vector<std::pair<const Edition*, TDateTime>> available;
  for (const Edition* edition : UpdateRun::Order(UpdateEntryPoint::kMainWindow)) {
    EditionInfo info = ReadEditionInfo(registry, edition->keyName);
    if (!info.installed) continue;
    UndoAvailability a = EditionUndo(*edition, {prefix, info.dataDirectory}).Availability();
    if (a.available) available.emplace_back(edition, *a.updated);
  }
  return available;
}

bool UndoRun::AnyRefused() const {
  return std::any_of(reports_.begin(), reports_.end(),
                     [](const UndoReport& r) { return r.outcome.result == UndoResult::kRefused; });
}

UpdateEnding UndoRun::Run(TRegistry& registry, const WinePrefix* prefix, EditionBox* box) {
  ProcessLock::Outcome locked = ProcessLock::Outcome::kUnavailable;
  std::unique_ptr<ProcessLock> lock;
  if (prefix) lock = ProcessLock::TryAcquire(prefix->Directory(), &locked);
  // Without a prefix nothing is locked and the outcome stays kUnavailable, which lets the run go
  // on; only a lock held elsewhere stops it, before any program is ended.
  if (locked == ProcessLock::Outcome::kHeldElsewhere)
    return {UpdateEndKind::kAnotherUpdate, kAnotherUpdateMessage};
  EndRunningCopies(platform_);
  for (const Edition* edition : UpdateRun::Order(UpdateEntryPoint::kMainWindow)) {
    EditionInfo info = ReadEditionInfo(registry, edition->keyName);
    if (!info.installed) continue;
    const EditionLocation where{prefix, info.dataDirectory};
    UndoReport report{edition, {}, EditionLocationProblem(*edition, where)};
    EditionUndo undo(*edition, where);
    if (report.problem.empty() && !undo.HasRecord()) {
      report.outcome = undo.Undo();  // nothing to undo (strays of a cut-short update go): no guard needed
      reports_.push_back(report);
      if (events_.editionFinished) events_.editionFinished(reports_.back());
      continue;
    }
    if (events_.editionStarted) events_.editionStarted(*edition);
    if (windowCheck_ && report.problem.empty()) {
      // No value means that nobody could look, so it must be tested before *running. Either return
      // leaves this edition unwritten and without a report, while editions handled earlier keep
      // theirs.
      const std::optional<bool> running = IsEditionRunning(*edition, platform_);
      if (!running) return {UpdateEndKind::kNoDisplay, NoDisplayMessage(*edition)};
      if (*running) return {UpdateEndKind::kRunningCopy, RunningCopyMessage(*edition)};
    }
    if (report.problem.empty()) report.outcome = undo.Undo();
    if (box && report.outcome.result == UndoResult::kUndone) box->MarkUndone(*edition);
    reports_.push_back(report);
    if (events_.editionFinished) events_.editionFinished(reports_.back());
  }
  return {};
}

}  // namespace hf
