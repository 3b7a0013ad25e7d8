/*
 * Clears the way for opening a container: a journal found beside it is read and then, by its
 * state, ignored, deleted, refused or played back. The exclusive open is tried first, and its
 * handle is kept from the reading through the roll-back to keep other programs out meanwhile. A
 * normal return means the caller may go on to open the container; refusals are exceptions that
 * name it.
 */
#include "container/cfs_journal.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "common/exception.h"
#include "platform/file.h"

namespace hf {

namespace {

// The first part's name, or the name of a later part ("hintforge.edb1").
bool NamesPartOf(const std::string& name, const std::string& first) {
  // What follows the first part's name must be digits alone: beside "a.edb", "a.edb12" passes
  // while "a.edb1x" and "a.edb-journal" do not.
  if (name == first) return true;
  if (name.size() <= first.size() || name.compare(0, first.size(), first) != 0) return false;
  return std::all_of(name.begin() + long(first.size()), name.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

std::string CfsJournalPath(const std::string& fileName) {
  return fileName + "-journal";
}

void SettleCfsJournal(const std::string& fileName) {
  std::string journal = CfsJournalPath(fileName);
  if (!FileExists(journal)) return;
  std::filesystem::path path(fileName);
  std::string first = path.filename().string();
  std::string directory = path.parent_path().string();
  // A bare file name has an empty parent path, but PlayBack needs a directory.
  if (directory.empty()) directory = ".";
  std::string journalName = first + "-journal";
  // A program that is changing the container keeps its journal open and
  // denies others writing it: neither play back nor remove it under it.
  FileError error = FileError::kNone;
  auto hold =
      File::Open(journal, FileAccess::kReadWrite, FileShare::kExclusive, FileCreation::kOpenExisting, &error);
  RollbackJournal::Contents contents;
  std::string why;
  // Without the exclusive handle the journal is still read by name, because its state decides
  // whether the failed open matters: an idle journal does not stop the container from being
  // opened.
  RollbackJournal::State state = hold ? RollbackJournal::Read(*hold, kCfsJournalMagic, &contents, &why)
                                      : RollbackJournal::Read(journal, kCfsJournalMagic, &contents, &why);
  if (state == RollbackJournal::State::kNone) return;
  if (state == RollbackJournal::State::kIdle) {
    if (hold) {
      // Closed first, since Windows can refuse to delete a file that is open exclusively.
      hold.reset();
      DeleteFile(journal);  // not hot: its going needs no sync
    }
    return;
  }
  if (state == RollbackJournal::State::kDamaged)
    throw Exception("Container " + first + " is not opened: its journal " + journalName + " is damaged (" +
                    why +
                    "), so an unfinished change cannot be rolled back. Restore the container from a copy, or "
                    "remove the journal if the container is known to be whole.");
  bool ours = contents.owner == first &&
              std::all_of(contents.files.begin(), contents.files.end(),
                          [&](const RollbackJournal::FileEntry& f) { return NamesPartOf(f.name, first); });
  if (!ours)
    throw Exception("Container " + first + " is not opened: the journal " + journalName +
                    " beside it belongs to another container (" + contents.owner +
                    "). It was left untouched; move it beside its own container.");
  if (!hold) {
    if (error == FileError::kSharingViolation)
      throw Exception("Container " + first +
                      " cannot be opened: another program is committing a change to it.");
    throw Exception("Container " + first +
                    " is not opened: it holds an unfinished change that must be rolled back "
                    "first (journal " +
                    journalName + "), and the journal cannot be written here (" + FileErrorCause(error) +
                    "). Open it once as a user who may write the container's folder.");
  }
  try {
    RollbackJournal::PlayBack(contents, directory);
  } catch (const Exception& e) {
    throw Exception("Container " + first +
                    " is not opened: it holds an unfinished change that must be rolled "
                    "back first (journal " +
                    journalName + "), and the roll-back failed: " + e.Message());
  }
  // Reached only after a complete roll-back; a failed one leaves the journal for the next attempt.
  // A journal that outlived its roll-back could be played back again over newer changes, so the
  // container is refused if it cannot be removed.
  hold.reset();
  if (!RollbackJournal::Remove(journal))
    throw Exception("Container " + first + " was rolled back, but its journal " + journalName +
                    " cannot be removed; it is not opened.");
}

}  // namespace hf
