// The way back from an edition's last update.
//
// An update commits each edition in one transaction whose journal holds the
// stored bytes (enciphered, as on disk) of everything it overwrote. The
// update keeps that journal instead of discarding it, first under the name
// "<file>.undo-last-update.new" ("hintforge.edb" for the container, each
// table set's "<table>.mti"), beside a pending record
// "HintForge-DataBase <edition>.undo-last-update.new" that names them and
// holds the time of the update and the fingerprint of every file it wrote
// (undo_record.h). Rolled forward, they become the edition's undo:
// "<file>.undo-last-update" and "HintForge-DataBase <edition>.undo-last-update".
// Only the last update's are kept, and the last one's stay valid until the
// next update has committed: an update that fails (rolled back, the edition
// as it was) leaves them as they were, so the way back from the update
// before is not lost.
//
// A table-file edition's commit writes the pending record itself, from what
// it holds in memory, and gives its journals their kept names before its
// commit point (TableJournal::Keeping): whenever it is stopped, the edition
// is either as before the update with the last update's undo in force, or
// as after it with a pending record that fits it, which the next look rolls
// forward (Settle). A database edition's commit point is the naming of its
// kept journal, and its pending record is written after it (Record): a stop
// in between leaves no undo at all, never a wrong one.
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
//   undo.PrepareUpdate(Now());                        // before the update
//   try {
//     TransferTableFileEdition(..., undo.Keeping());  // or the database's, with Keeping().suffix
//   } catch (...) { undo.UpdateFailed(); throw; }
//   undo.Record();                                    // after it
//   ...
//   UndoOutcome done = undo.Undo();                   // later
//
// The caller holds the update lock and has ended the editions' programs
// (but for Availability, which writes nothing). Not thread-safe.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "minitable/table_journal.h"
#include "platform/rollback_journal.h"
#include "updater/edition_registry.h"
#include "updater/undo_record.h"

namespace hf {

// The suffix of every undo file.
inline constexpr const char* kUndoSuffix = ".undo-last-update";
// The suffix of the journals an update's commit keeps and of its record,
// until they are rolled forward into the undo.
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

  // Before an update writes anything, at the time `updated`: settles what
  // an update or an undo cut short left (Settle). The last update's undo
  // stays.
  void PrepareUpdate(TDateTime updated);
  // How the update's commit keeps its journals (kUndoNewSuffix); a
  // table-file edition's commit also writes the pending record through it.
  // REQUIRES: PrepareUpdate first; the EditionUndo outlives the commit.
  TableJournal::Keeping Keeping();
  // After an update committed: makes the journals it kept the edition's
  // undo, replacing the last update's (a database edition's pending record
  // is made here, from its kept journal read back). An update that did not
  // keep the journal of every file of the edition leaves no undo. Failing
  // to record (a file that cannot be read, a full disk) only takes the undo
  // away: the update stands.
  void Record();
  // After an update that failed: settles as PrepareUpdate does. When it
  // failed after its commit, its own undo is in force (or none); otherwise
  // the edition is as it was and the last update's undo stays.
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
  // The kept journals a record names, read back and checked against it, and
  // the edition's files now over the bytes they would write.
  struct Loaded {
    std::vector<std::pair<const DataFile*, RollbackJournal::Contents>> saved;
    std::map<std::string, FileState> now;
  };
  // Which record is in force: the last update's, a pending one whose
  // update committed (to be rolled forward), or none.
  enum class InForce { kLast, kPending, kNone };

  std::string KeptPath(const DataFile& file) const { return file.path + kUndoSuffix; }
  std::string NewPath(const DataFile& file) const { return file.path + kUndoNewSuffix; }
  std::string PendingPath() const { return recordPath_ + ".new"; }
  // The record first, so that no record ever names a journal that is gone.
  void RemoveUndoFiles(const std::vector<std::string>& journals) const;
  // Every undo file of the edition but the record: its journals, kept and
  // new, and the pending record.
  std::vector<std::string> AllJournals() const;
  // Rolls back a change of the edition that was cut short, as any open
  // does. Throws hf::Exception when that fails.
  void RecoverCutShort() const;
  // Adds a kept journal of `file` and the fingerprints around it to `record`.
  void AddJournal(UndoRecord& record, const DataFile& file, int64_t size,
                  const RollbackJournal::Contents& contents) const;
  // The table-file commit's step before its commit point: the pending
  // record, made durable. False (nothing pending) when that fails.
  bool WritePending(const std::vector<TableJournal::Kept>& kept) const;
  // Reads `record`'s journals (the pending ones first where `pending`) into
  // `loaded`; "" or why they do not fit, naming `when`.
  std::string Load(const UndoRecord& record, bool pending, const std::string& when, Loaded* loaded) const;
  // Decides between the last update's record and a pending one, which it
  // returns in `pending` when that is in force.
  InForce Decide(std::optional<UndoRecord>* pending) const;
  // Acts on Decide: rolls a pending record forward, or drops it and its
  // journals, or removes everything. Never throws; leaves all as it is when
  // a change cut short cannot be rolled back.
  void Settle();
  // Renames the kept journals and then the pending record to their undo
  // names. Unless `resumed` (a roll-forward cut short, checked by Decide),
  // every file's journal must be pending. False when any step fails.
  bool RollForward(bool resumed) const;

  const Edition& edition_;
  std::string directory_;
  std::string recordPath_;
  std::vector<DataFile> files_;
  TDateTime updated_ = 0;  // of the update under way (PrepareUpdate)
};

}  // namespace hf
