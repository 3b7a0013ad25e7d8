// One update run: the issue written into every installed edition, one after
// the other, from one of the two entry points.
//
//   main window ("-[ Update ]-"):        2001, 2004, 2005, 2006, 2007, 2008,
//                                        2002 v1.0, 2002 v2.0, 2009, 2010, 2003
//   direct ("-[ Direct Update ]-"):      2001, 2002 v1.0, 2002 v2.0, 2004 ... 2010, 2003
//
// The run first ends the running copies of the editions' programs, then for
// each edition in its order: reads the edition's key (absent: skipped), puts
// its data directory into Edit3, probes its data (failing: skipped), stops
// the whole run when a database edition's window is open, transfers the
// issue with the entry point's letter-case rule and, in the main-window
// update, marks the edition in the edition box. Editions written before a
// stop or an engine error stay written. When no display can be reached to
// look for a database edition's window, the run stops before writing that
// edition (kNoDisplay), unless the options turn the window check off.
//
// Nothing is shown from here. The caller keeps the wait cursor for the
// duration of Run and restores it whatever the ending, draws progress and
// the edition box from the events, and acts on the returned ending: shows
// its message in a box captioned kApplicationTitle (an engine error in the
// error box), closes the window that started the run when told (the program
// ends), and then starts the uninstaller when told.
//
//   UpdateRun run({.entryPoint = UpdateEntryPoint::kDirect, .issueDirectory = dir,
//                  .databasePassword = settings.DatabasePassword()},
//                 SystemUpdatePlatform(), events);
//   UpdateEnding end = run.Run(registry, prefix, &box);
//   if (!end.message.empty()) ShowMessage(end.message);
//   if (end.startUninstaller) run.StartUninstaller();
//
// Main thread only; one Run per object.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "issue/issue_name.h"
#include "minitable/table_journal.h"
#include "platform/registry.h"
#include "platform/wine_prefix.h"
#include "updater/database_edition_transfer.h"
#include "updater/edition_box.h"
#include "updater/edition_registry.h"
#include "updater/transfer_counts.h"
#include "updater/transfer_progress.h"
#include "updater/update_platform.h"

namespace hf {

enum class EditionOutcome {
  kSkipped,  // absent, or its probe failed
  kWritten,  // the issue was transferred
  kStopped,  // its window was open, or could not be looked for: the run stopped here
  kFailed,   // an engine error ended the run during its transfer
};
// "skipped", "written", "stopped", "failed".
const char* EditionOutcomeName(EditionOutcome outcome);

struct EditionReport {
  const Edition* edition = nullptr;
  EditionOutcome outcome = EditionOutcome::kSkipped;
  TransferCounts counts;  // zero unless written
  double seconds = 0;     // from reading the key to the end of the transfer
  std::string problem;    // why an installed edition's data was not reached; "" otherwise
};

enum class UpdateEndKind {
  kCompleted,      // every edition in the order was handled
  kRunningCopy,    // a database edition was running
  kEngineError,    // a transfer failed, or the issue cannot be read; `message` is the engine's
  kNoDisplay,      // a database edition's window could not be looked for: no display reached
  kAnotherUpdate,  // another update run works on the same installation; nothing was written
};

// The message of kAnotherUpdate.
inline constexpr const char* kAnotherUpdateMessage =
    "Another update of HintForge-DataBase is running. Please wait until it has ended, then try again.";

struct UpdateEnding {
  UpdateEndKind kind = UpdateEndKind::kCompleted;
  std::string message;            // for the caller's message box; "" shows none
  bool closeStarter = false;      // the window that started the run closes: the program ends
  bool startUninstaller = false;  // after the message: StartUninstaller()
};

// The direct update's closing message.
inline constexpr const char* kDirectUpdateSuccessMessage = "HintForge-DataBase successfully updated";
// The issue's uninstaller, opened by name in the working directory.
inline constexpr const char* kUninstallerName = "uninstal.exe";

struct UpdateRunOptions {
  UpdateEntryPoint entryPoint = UpdateEntryPoint::kMainWindow;
  std::string issueDirectory;    // holds "news.mti", "walks.mti", "kons.mti"
  std::string databasePassword;  // Settings::DatabasePassword()
  std::string issueName = kIssueName;
  // False: no edition's window is looked for, for a caller that knows none
  // can be open (a demo installation, a machine without a display). True:
  // a run that cannot look stops before the first database edition.
  bool windowCheck = true;
  // Keep what undoes each edition's update (edition_undo.h), replacing the
  // last update's.
  bool keepUndo = true;
};

struct UpdateRunEvents {
  TransferProgress progress;  // every transfer loop: range, then each position
  // An installed edition is about to be probed; Edit3 shows `dataDirectory`.
  std::function<void(const Edition&, const std::string& dataDirectory)> editionStarted;
  // After each edition of the order, whatever its outcome (the main window
  // repaints its edition box here).
  std::function<void(const EditionReport&)> editionFinished;
};

class UpdateRun {
 public:
  UpdateRun(UpdateRunOptions options, UpdatePlatform platform, UpdateRunEvents events = {});

  // The editions of an entry point, in the order it writes them.
  static std::vector<const Edition*> Order(UpdateEntryPoint entryPoint);

  // Runs the update over the editions `registry` names; `prefix` maps their
  // Windows data directories (null: only host paths). `box`, when given,
  // receives Edit3 and, in the main-window update, the marks of the
  // editions written. The run first takes the update lock on the prefix's
  // folder (another run holding it ends this one with kAnotherUpdate) and opens the issue's tables (an issue
  // that cannot be read ends the run with kEngineError): in both cases no edition is touched.
  UpdateEnding Run(TRegistry& registry, const WinePrefix* prefix, EditionBox* box = nullptr);

  // One report per edition handled, in the run's order.
  const std::vector<EditionReport>& Reports() const { return reports_; }

  // Asks the shell to open kUninstallerName; its result is ignored.
  void StartUninstaller() const;

 private:
  // Handles one edition; false when the run must stop (`ending` says why).
  bool RunEdition(const Edition& edition, TRegistry& registry, const WinePrefix* prefix, EditionBox* box,
                  UpdateEnding& ending);
  bool Probe(const Edition& edition, const EditionLocation& where) const;
  // With a `keeping` whose suffix is set, the commit keeps the journals for
  // an undo (the database's takes the suffix alone).
  TransferCounts Transfer(const Edition& edition, const EditionLocation& where,
                          const TableJournal::Keeping& keeping) const;
  void Finish(EditionReport report);

  UpdateRunOptions options_;
  UpdatePlatform platform_;
  UpdateRunEvents events_;
  std::vector<EditionReport> reports_;
};

}  // namespace hf
