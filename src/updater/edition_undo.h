// The way back from an edition's last update.
//
// An update commits each edition in one transaction whose journal holds the
// stored bytes (enciphered, as on disk) of everything it overwrote. The
// update keeps that journal instead of discarding it: the container's
// journal becomes "hintforge.edb.undo-last-update", each table set's
// journal "<table>.mti.undo-last-update", beside the data. After the
// transfer a record "HintForge-DataBase <edition>.undo-last-update" names
// them, with the time of the update and the size and CRC-32 of every file
// it wrote as it was before and as the update left it. Only the last
// update's are kept: the next update of the edition removes them first.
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
//   undo.Forget();                                    // before the update
//   TransferDatabaseEdition(...keptJournalSuffix = kUndoSuffix...);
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

  // Removes the last update's undo data; before an update writes anything.
  void Forget();
  // After an update committed: records the journals it kept. An update that
  // kept none leaves no undo. Failing to record (a file that cannot be
  // read, a full disk) only takes the undo away: the update stands.
  void Record(TDateTime updated);

  UndoAvailability Availability() const;
  UndoOutcome Undo();

 private:
  struct DataFile {
    std::string path;  // the container's first file, or a table set's definition file
    bool container;    // kept journal in the container's format, else the table-file engine's
  };
  std::string KeptPath(const DataFile& file) const { return file.path + kUndoSuffix; }
  void RemoveUndoFiles(const std::vector<std::string>& journals) const;

  const Edition& edition_;
  std::string directory_;
  std::string recordPath_;
  std::vector<DataFile> files_;
};

}  // namespace hf
