// The way back from an edition's last update.
//
// An update commits each edition in one transaction whose journal holds the
// stored bytes (enciphered, as on disk) of everything it overwrote. The
// update keeps that journal instead of discarding it: its commit gives the
// container's journal the name "hintforge.edb.undo-last-update.new", each
// table set's journal "<table>.mti.undo-last-update.new" (the rename is part
// of the commit). After the transfer, Record makes them the edition's undo:
// "hintforge.edb.undo-last-update" and "<table>.mti.undo-last-update",
// with a record "HintForge-DataBase <edition>.undo-last-update" that names
// them, the time of the update and the fingerprint of every file it wrote
// (undo_record.h). Only the last update's are kept, and the last one's stay
// valid until the next update has committed: an update that fails (rolled
// back, the edition as it was) leaves them as they were, so the way back
// from the update before is not lost.
//
// Undo writes the saved bytes back through a new journal of the edition's
// own engine, so that a kill or a full disk during it leaves the edition as
// before or after the undo (the engine's next open rolls a cut-short undo
// back to the update's state); after its commit the undo files go. It
// refuses, writing nothing, when the edition's files are neither as the
// update left them (changed since: undoing over later work would lose it)
// nor as they were before it (then a cut-short undo had committed, and only
// its files are removed).
//
//   EditionUndo undo(edition, where);
//   undo.PrepareUpdate();                             // before the update
//   try {
//     TransferDatabaseEdition(...keptJournalSuffix = kUndoNewSuffix...);
//   } catch (...) { undo.UpdateFailed(); throw; }
//   undo.Record(Now());                               // after it
//   ...
//   UndoOutcome done = undo.Undo();                   // later
//
// The caller holds the update lock and has ended the editions' programs.
// Not thread-safe.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "updater/edition_registry.h"

namespace hf {

// The suffix of every undo file.
inline constexpr const char* kUndoSuffix = ".undo-last-update";
// The suffix an update's commit gives the journals it keeps, until Record
// makes them the undo.
inline constexpr const char* kUndoNewSuffix = ".undo-last-update.new";

enum class UndoResult {
  kUndone,   // the edition is as before its last update
  kNothing,  // no update to undo
  kRefused,  // nothing written; `reason` says why
};
// "undone", "nothing to undo", "refused".
const char* UndoResultName(UndoResult result);

struct UndoOutcome {
  UndoResult result = UndoResult::kNothing;
  std::optional<TDateTime> updated = {};  // the undone (or refused) update's time, when known
  std::string reason = {};                // for kRefused
};

// What an edition's undo data offers, for a listing.
struct UndoAvailability {
  bool available = false;
  std::optional<TDateTime> updated = {};
  std::string problem = {};  // undo data there but unusable; "" otherwise
};

class EditionUndo {
 public:
  EditionUndo(const Edition& edition, const EditionLocation& where);

  // The record's path; "" when the edition's data folder does not map.
  const std::string& RecordPath() const { return recordPath_; }
  // Whether anything lies where the record belongs (readable or not).
  bool HasRecord() const;

  // Before an update writes anything: removes journals that an update cut
  // short left under kUndoNewSuffix. The last update's undo stays.
  void PrepareUpdate();
  // After an update committed: makes the journals it kept (kUndoNewSuffix)
  // the edition's undo, replacing the last update's. An update that did not
  // keep the journal of every file of the edition leaves no undo. Failing
  // to record (a file that cannot be read, a full disk) only takes the undo
  // away: the update stands.
  void Record(TDateTime updated);
  // After an update that failed: when it failed after its commit (it kept
  // journals), the last update's undo no longer fits the edition and goes
  // with them; otherwise the edition is as it was and its undo stays.
  void UpdateFailed();
  // Removes every undo file of the edition.
  void Forget();

  UndoAvailability Availability() const;
  UndoOutcome Undo();

 private:
  struct DataFile {
    std::string path;  // the container's first file, or a table set's definition file
    bool container;    // kept journal in the container's format, else the table-file engine's
  };
  std::string KeptPath(const DataFile& file) const { return file.path + kUndoSuffix; }
  std::string NewPath(const DataFile& file) const { return file.path + kUndoNewSuffix; }
  // The record first, so that no record ever names a journal that is gone.
  void RemoveUndoFiles(const std::vector<std::string>& journals) const;
  // Every undo file of the edition but the record: its journals, kept and
  // new, and a record cut short as it was written.
  std::vector<std::string> AllJournals() const;
  // Journals under kUndoNewSuffix: an update after the recorded one
  // committed (its commit named them) and was cut short before Record, so
  // the record no longer fits the edition.
  bool LaterUpdateCommitted() const;

  const Edition& edition_;
  std::string directory_;
  std::string recordPath_;
  std::vector<DataFile> files_;
};

}  // namespace hf
