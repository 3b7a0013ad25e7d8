/*
 * Carries the issue into the installed editions one by one and records what became of each. Run
 * takes the lock, opens the issue's tables as a test and ends running programs, then calls
 * RunEdition for each edition until one returns false. RunEdition goes through registry key,
 * location, probe, window check and transfer, and hands a report to Finish before it returns. Both
 * share the `ending` object: RunEdition fills it when the run must stop, and Run adds the direct
 * update's closing steps only after the last edition.
 */
#include "updater/update_run.h"

#include <exception>

#include "common/exception.h"
#include "issue/issue_tables.h"
#include "platform/process_lock.h"
#include "platform/system_clock.h"
#include "updater/edition_undo.h"
#include "updater/running_copy_guard.h"
#include "updater/table_file_transfer.h"

namespace hf {
namespace {

// The key must be one the edition registry knows, since the result is dereferenced at once; a key
// added to Order needs its entry there first.
const Edition& Named(const char* keyName) {
  return *FindEdition(keyName);
}

}  // namespace

const char* EditionOutcomeName(EditionOutcome outcome) {
  switch (outcome) {
    case EditionOutcome::kSkipped:
      return "skipped";
    case EditionOutcome::kWritten:
      return "written";
    case EditionOutcome::kStopped:
      return "stopped";
    case EditionOutcome::kFailed:
      return "failed";
  }
  return "";
}

UpdateRun::UpdateRun(UpdateRunOptions options, UpdatePlatform platform, UpdateRunEvents events)
    : options_(std::move(options)), platform_(std::move(platform)), events_(std::move(events)) {}

std::vector<const Edition*> UpdateRun::Order(UpdateEntryPoint entryPoint) {
  const std::vector<const char*> keys =
      entryPoint == UpdateEntryPoint::kMainWindow
          ? std::vector<const char*>{"Base2001", "Base2004",  "Base2005", "Base2006", "Base2007", "Base2008",
                                     "Base2002", "Base20022", "Base2009", "Base2010", "Base2003"}
          : std::vector<const char*>{"Base2001", "Base2002", "Base20022", "Base2004", "Base2005", "Base2006",
                                     "Base2007", "Base2008", "Base2009",  "Base2010", "Base2003"};
  std::vector<const Edition*> order;
  for (const char* key : keys) order.push_back(&Named(key));
  return order;
}

UpdateEnding UpdateRun::Run(TRegistry& registry, const WinePrefix* prefix, EditionBox* box) {
  ProcessLock::Outcome locked = ProcessLock::Outcome::kUnavailable;
  std::unique_ptr<ProcessLock> lock;
  if (prefix) lock = ProcessLock::TryAcquire(prefix->Directory(), &locked);
  if (locked == ProcessLock::Outcome::kHeldElsewhere)
    return {UpdateEndKind::kAnotherUpdate, kAnotherUpdateMessage};
  try {
    // Opened only to find out whether each table can be opened, and before EndRunningCopies, so an
    // unreadable issue closes no program.
    for (const IssueCollection& c : IssueCollections()) OpenIssueTable(options_.issueDirectory, c)->Close();
  } catch (const Exception& e) {
    return {UpdateEndKind::kEngineError, e.Message()};
  }
  EndRunningCopies(platform_);
  UpdateEnding ending;
  for (const Edition* edition : Order(options_.entryPoint)) {
    if (!RunEdition(*edition, registry, prefix, box, ending)) return ending;
  }
  if (options_.entryPoint == UpdateEntryPoint::kDirect) {
    ending.message = kDirectUpdateSuccessMessage;
    ending.closeStarter = true;
    ending.startUninstaller = true;
  }
  return ending;
}

bool UpdateRun::RunEdition(const Edition& edition, TRegistry& registry, const WinePrefix* prefix,
                           EditionBox* box, UpdateEnding& ending) {
  const double start = platform_.seconds();
  EditionReport report;
  report.edition = &edition;
  // Each return below is preceded by one call of this, so a skipped edition gets a report and a
  // time too.
  auto finish = [&](EditionOutcome outcome) {
    report.outcome = outcome;
    report.seconds = platform_.seconds() - start;
    Finish(report);
  };

  EditionInfo info = ReadEditionInfo(registry, edition.keyName);
  if (!info.installed) {
    finish(EditionOutcome::kSkipped);
    return true;
  }
  if (box) box->dataDirectory = info.dataDirectory;
  if (events_.editionStarted) events_.editionStarted(edition, info.dataDirectory);
  const EditionLocation where{prefix, info.dataDirectory};
  report.problem = EditionLocationProblem(edition, where);
  // Probe is asked only when the location has no problem; if it fails, the edition is skipped with
  // an empty `problem`.
  if (!report.problem.empty() || !Probe(edition, where)) {
    finish(EditionOutcome::kSkipped);
    return true;
  }
  if (options_.windowCheck) {
    const std::optional<bool> running = IsEditionRunning(edition, platform_);
    if (!running) {
      ending = {UpdateEndKind::kNoDisplay, NoDisplayMessage(edition)};
      finish(EditionOutcome::kStopped);
      return false;
    }
    if (*running) {
      // The two flags close the window that started the run but do not start the uninstaller;
      // kNoDisplay above leaves both false.
      ending = {UpdateEndKind::kRunningCopy, RunningCopyMessage(edition), true, false};
      finish(EditionOutcome::kStopped);
      return false;
    }
  }
  // The last update's undo stays until this one has committed.
  EditionUndo undo(edition, where);
  try {
    // With keepUndo, PrepareUpdate has to come before the transfer, which takes its journal
    // keeping from the same EditionUndo; afterwards either UpdateFailed or Record closes the
    // sequence.
    if (options_.keepUndo) undo.PrepareUpdate(Now());
    report.counts = Transfer(edition, where, options_.keepUndo ? undo.Keeping() : TableJournal::Keeping{});
  } catch (const Exception& e) {
    ending = {UpdateEndKind::kEngineError, e.Message()};
  } catch (const std::exception& e) {
    ending = {UpdateEndKind::kEngineError, e.what()};
  }
  // `ending` still holds kCompleted when an edition begins, because Run returns at the first
  // false, so this kind can only come from the catches above.
  if (ending.kind == UpdateEndKind::kEngineError) {
    if (options_.keepUndo) undo.UpdateFailed();
    finish(EditionOutcome::kFailed);
    return false;
  }
  if (options_.keepUndo) undo.Record();
  if (box && options_.entryPoint == UpdateEntryPoint::kMainWindow) box->MarkWritten(edition);
  finish(EditionOutcome::kWritten);
  return true;
}

bool UpdateRun::Probe(const Edition& edition, const EditionLocation& where) const {
  if (edition.storage == EditionStorage::kTableFiles) return ProbeTableFileEdition(edition, where);
  return ProbeDatabaseEdition(where, options_.databasePassword);
}

TransferCounts UpdateRun::Transfer(const Edition& edition, const EditionLocation& where,
                                   const TableJournal::Keeping& keeping) const {
  if (edition.storage == EditionStorage::kTableFiles)
    return TransferTableFileEdition(edition, where, options_.issueDirectory, events_.progress, keeping);
  DatabaseTransferOptions how{.entryPoint = options_.entryPoint,
                              .password = options_.databasePassword,
                              .issueName = options_.issueName,
                              .today = platform_.today,
                              .keptJournalSuffix = keeping.suffix};
  return TransferDatabaseEdition(edition, where, options_.issueDirectory, how, events_.progress);
}

void UpdateRun::Finish(EditionReport report) {
  // Stored before the event fires, so a listener finds this report in Reports() as well. The
  // reference it receives may not outlive the call, because a later push_back can move the
  // vector's elements.
  reports_.push_back(report);
  if (events_.editionFinished) events_.editionFinished(reports_.back());
}

void UpdateRun::StartUninstaller() const {
  platform_.shellExecute("open", kUninstallerName);
}

}  // namespace hf
