#include "updater/edition_undo.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

#include "common/exception.h"
#include "container/cfs_journal.h"
#include "minitable/table_journal.h"
#include "platform/file.h"
#include "platform/replace_file.h"
#include "updater/database_edition_transfer.h"
#include "updater/table_file_edition_tables.h"
#include "updater/undo_record.h"

namespace hf {

namespace {

std::string BaseName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  FileError error = FileError::kNone;
  auto f = File::Open(path, FileAccess::kRead, FileShare::kDenyNone, FileCreation::kOpenExisting, &error);
  if (!f) throw Exception("Cannot read " + path + ": " + FileErrorCause(error));
  std::vector<uint8_t> bytes(size_t(std::max<int64_t>(f->Size(), 0)));
  if (f->ReadAt(0, bytes.data(), int64_t(bytes.size())) != int64_t(bytes.size()))
    throw Exception("Cannot read " + path + ": " + FileErrorCause(f->LastError()));
  return bytes;
}

// Writes `bytes` as the file `path` in one step (a new file renamed over it).
void WriteAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string fresh = path + ".new";
  FileError error = FileError::kNone;
  auto f =
      File::Open(fresh, FileAccess::kReadWrite, FileShare::kExclusive, FileCreation::kCreateAlways, &error);
  if (!f) throw Exception("Cannot write " + fresh + ": " + FileErrorCause(error));
  bool ok = f->WriteAt(0, bytes.data(), int64_t(bytes.size())) == int64_t(bytes.size()) && f->Flush();
  error = f->LastError();
  f.reset();
  if (!ok || !ReplaceFile(fresh, path)) {
    DeleteFile(fresh);
    throw Exception("Cannot write " + path + ": " + FileErrorCause(ok ? FileError::kIoError : error));
  }
  SyncDirectory(std::filesystem::path(path).parent_path().string());
}

// A kept journal read back: the container's format or the table-file
// engine's. False when it is no such journal, or damaged.
bool ReadKeptJournal(const std::string& path, bool container, RollbackJournal::Contents* contents) {
  if (!container) return TableJournal::ReadKept(path, contents);
  std::string why;
  return RollbackJournal::Read(path, kCfsJournalMagic, contents, &why) == RollbackJournal::State::kHot;
}

// The files a kept journal names, opened for writing in `directory` and
// holding the journal's saved bytes and sizes (not yet written). `enlist`
// puts each into the undo's journal before anything is held.
std::vector<std::unique_ptr<File>> Stage(const RollbackJournal::Contents& saved, const std::string& directory,
                                         const std::function<void(File*, bool created)>& enlist) {
  std::vector<std::unique_ptr<File>> files;
  for (const RollbackJournal::FileEntry& entry : saved.files) {
    const std::string path = directory + "/" + entry.name;
    const bool created = !FileExists(path);
    FileError error = FileError::kNone;
    auto f =
        File::Open(path, FileAccess::kReadWrite, FileShare::kDenyWrite, FileCreation::kOpenAlways, &error);
    if (!f) throw Exception("Cannot write " + path + ": " + FileErrorCause(error));
    enlist(f.get(), created);
    files.push_back(std::move(f));
  }
  for (const RollbackJournal::Range& r : saved.ranges) {
    File& f = *files[size_t(r.file)];
    if (f.WriteAt(r.offset, r.bytes.data(), int64_t(r.bytes.size())) != int64_t(r.bytes.size()))
      throw Exception("Cannot write " + f.Path() + ": " + FileErrorCause(f.LastError()));
  }
  for (size_t n = 0; n < saved.files.size(); ++n) {
    File& f = *files[n];
    // A file the update made is emptied here and removed after the commit.
    if (!f.SetSize(std::max<int64_t>(saved.files[n].storedSize, 0)))
      throw Exception("Cannot write " + f.Path() + ": " + FileErrorCause(f.LastError()));
  }
  return files;
}

std::string DateText(TDateTime when) {
  std::string iso = DateTimeToIso(when);
  std::replace(iso.begin(), iso.end(), 'T', ' ');
  return iso;
}

}  // namespace

const char* UndoResultName(UndoResult result) {
  switch (result) {
    case UndoResult::kUndone:
      return "undone";
    case UndoResult::kNothing:
      return "nothing to undo";
    case UndoResult::kRefused:
      return "refused";
  }
  return "";
}

EditionUndo::EditionUndo(const Edition& edition, const EditionLocation& where) : edition_(edition) {
  std::vector<std::string> names;
  if (edition.storage == EditionStorage::kSingleDatabase)
    names.push_back(kEditionDatabaseFile);
  else
    for (const EditionTable& t : TableFileEditionTables(edition)) names.push_back(t.fileName);
  for (const std::string& name : names) {
    std::optional<std::string> path = where.File(name);
    if (!path) return;  // the folder does not map: no undo data to look for
    files_.push_back({*path, edition.storage == EditionStorage::kSingleDatabase});
  }
  if (files_.empty()) return;
  directory_ = std::filesystem::path(files_.front().path).parent_path().string();
  if (directory_.empty()) directory_ = ".";
  recordPath_ = directory_ + "/HintForge-DataBase " + edition.name + kUndoSuffix;
}

bool EditionUndo::HasRecord() const {
  return !recordPath_.empty() && (FileExists(recordPath_) || DirectoryExists(recordPath_));
}

void EditionUndo::RemoveUndoFiles(const std::vector<std::string>& journals) const {
  DeleteFile(recordPath_);
  for (const std::string& journal : journals) DeleteFile(journal);
  SyncDirectory(directory_);
}

std::vector<std::string> EditionUndo::AllJournals() const {
  std::vector<std::string> journals;
  for (const DataFile& f : files_) {
    journals.push_back(KeptPath(f));
    journals.push_back(NewPath(f));
  }
  journals.push_back(recordPath_ + ".new");  // a record cut short as it was written
  return journals;
}

bool EditionUndo::LaterUpdateCommitted() const {
  return std::any_of(files_.begin(), files_.end(), [&](const DataFile& f) { return FileExists(NewPath(f)); });
}

void EditionUndo::Forget() {
  if (recordPath_.empty()) return;
  std::vector<std::string> journals = AllJournals();
  if (HasRecord() || std::any_of(journals.begin(), journals.end(), FileExists)) RemoveUndoFiles(journals);
}

void EditionUndo::PrepareUpdate() {
  for (const DataFile& f : files_) DeleteFile(NewPath(f));
}

void EditionUndo::UpdateFailed() {
  if (LaterUpdateCommitted()) Forget();
}

void EditionUndo::Record(TDateTime updated) {
  if (recordPath_.empty()) return;
  UndoRecord record{.updated = updated, .editionKey = edition_.keyName};
  try {
    // The update writes every file of the edition (closing a table counts
    // as its change), so each has its journal; one missing was not kept
    // (a rename that failed), and undoing the others alone would be wrong.
    for (const DataFile& f : files_) {
      const std::string fresh = NewPath(f);
      RollbackJournal::Contents saved;
      if (!ReadKeptJournal(fresh, f.container, &saved)) throw Exception(fresh + " cannot be read back");
      record.journals.push_back({BaseName(KeptPath(f)), JournalState(FileSize(fresh), saved)});
      for (UndoRecord::File& state : FileStatesAround(saved, directory_))
        record.files.push_back(std::move(state));
    }
    // The last update's undo went with this one's commit: its record first,
    // then its journals are replaced, then the record of these is written.
    DeleteFile(recordPath_);
    for (const DataFile& f : files_)
      if (!ReplaceFile(NewPath(f), KeptPath(f))) throw Exception("Cannot rename " + NewPath(f));
    WriteAtomically(recordPath_, EncodeUndoRecord(record));
  } catch (const Exception&) {
    Forget();
  }
}

UndoAvailability EditionUndo::Availability() const {
  if (!HasRecord() || LaterUpdateCommitted()) return {};
  try {
    std::optional<UndoRecord> record = DecodeUndoRecord(ReadAll(recordPath_));
    if (!record) return {.problem = "its undo record " + BaseName(recordPath_) + " is damaged"};
    return {.available = true, .updated = record->updated};
  } catch (const Exception& e) {
    return {.problem = e.Message()};
  }
}

UndoOutcome EditionUndo::Undo() {
  if (recordPath_.empty()) return {};
  const std::vector<std::string> allJournals = AllJournals();
  if (!HasRecord() || LaterUpdateCommitted()) {
    // Journals without a record: an update or an undo cut short; or an
    // update after the recorded one committed and was cut short before it
    // recorded its own: there is no way back from it.
    if (HasRecord() || std::any_of(allJournals.begin(), allJournals.end(), FileExists))
      RemoveUndoFiles(allJournals);
    return {};
  }
  UndoOutcome refused{.result = UndoResult::kRefused};
  std::optional<UndoRecord> record;
  try {
    record = DecodeUndoRecord(ReadAll(recordPath_));
  } catch (const Exception& e) {
    refused.reason = e.Message();
    return refused;
  }
  if (!record) {
    refused.reason = "its undo record " + BaseName(recordPath_) + " is damaged";
    return refused;
  }
  refused.updated = record->updated;
  const std::string when = "the update of " + DateText(record->updated);
  if (record->editionKey != edition_.keyName) {
    refused.reason = "the undo record " + BaseName(recordPath_) + " belongs to another edition (" +
                     record->editionKey + ")";
    return refused;
  }

  try {
    // A change of the edition cut short is rolled back first, as any open does.
    for (const DataFile& f : files_) {
      if (f.container)
        SettleCfsJournal(f.path);
      else if (FileExists(f.path))
        TableJournal::Recover(f.path);
    }
    // The kept journals, each exactly as recorded.
    std::vector<std::pair<const DataFile*, RollbackJournal::Contents>> saved;
    for (const UndoRecord::Journal& j : record->journals) {
      auto file = std::find_if(files_.begin(), files_.end(),
                               [&](const DataFile& f) { return BaseName(KeptPath(f)) == j.name; });
      const std::string path = directory_ + "/" + j.name;
      if (file == files_.end()) {
        refused.reason = "the undo record names " + j.name + ", which is not one of the edition's files";
        return refused;
      }
      const int64_t size = FileSize(path);
      RollbackJournal::Contents contents;
      if (size < 0) {
        refused.reason = "the undo file " + j.name + " is missing";
        return refused;
      }
      if (!ReadKeptJournal(path, file->container, &contents) || !(JournalState(size, contents) == j.state)) {
        refused.reason = "the undo file " + j.name + " is damaged or does not belong to " + when;
        return refused;
      }
      saved.emplace_back(&*file, std::move(contents));
    }

    // The files now, over the bytes the undo would write: as the update
    // left them, or as before it.
    std::map<std::string, FileState> now;
    for (const auto& [file, contents] : saved)
      for (const UndoRecord::File& f : FileStatesAround(contents, directory_)) now[f.name] = f.after;
    bool before = true, after = true;
    std::string changed;
    for (const UndoRecord::File& f : record->files) {
      auto found = now.find(f.name);
      if (found == now.end()) {
        refused.reason = "the undo files do not hold " + f.name + ", which " + when + " wrote";
        return refused;
      }
      FileState state = found->second;
      if (state.size == 0 && f.before.size < 0) state = {};  // made by the update, emptied by an undo
      before = before && state == f.before;
      after = after && state == f.after;
      if (changed.empty() && !(state == f.after))
        changed = state.size < 0 ? f.name + " is missing" : f.name + " was changed after it";
    }
    if (now.size() != record->files.size()) {
      refused.reason = "the undo files name files " + when + " did not write";
      return refused;
    }
    if (before && !after) {
      RemoveUndoFiles(allJournals);  // an undo that committed but did not finish
      return {.result = UndoResult::kUndone, .updated = record->updated};
    }
    if (!after) {
      refused.reason = "the edition is not as " + when + " left it (" + changed +
                       "); undoing it would lose the later changes";
      return refused;
    }

    // One transaction of the edition's engine.
    std::vector<std::unique_ptr<File>> open;
    std::vector<std::string> made;
    auto stage = [&](const RollbackJournal::Contents& c, const std::function<void(File*, bool)>& enlist) {
      for (auto& f : Stage(c, directory_, enlist)) open.push_back(std::move(f));
      for (const RollbackJournal::FileEntry& e : c.files)
        if (e.storedSize < 0) made.push_back(directory_ + "/" + e.name);
    };
    if (edition_.storage == EditionStorage::kSingleDatabase) {
      const std::string& database = files_.front().path;
      RollbackJournal journal(CfsJournalPath(database), kCfsJournalMagic, BaseName(database));
      for (const auto& [file, contents] : saved)
        stage(contents, [&](File* f, bool created) { journal.Enlist(f, created); });
      journal.Commit();
      journal.Close();
    } else {
      std::vector<std::unique_ptr<TableJournal>> journals;
      for (const auto& [file, contents] : saved) {
        journals.push_back(std::make_unique<TableJournal>(file->path));
        TableJournal& journal = *journals.back();
        stage(contents, [&](File* f, bool) { journal.Enlist(f); });
      }
      std::vector<TableJournal*> all;
      for (auto& j : journals) all.push_back(j.get());
      TableJournal::CommitTogether(all);
    }
    open.clear();
    for (const std::string& path : made) DeleteFile(path);
    RemoveUndoFiles(allJournals);
  } catch (const Exception& e) {
    refused.reason = e.Message();
    return refused;
  }
  return {.result = UndoResult::kUndone, .updated = record->updated};
}

}  // namespace hf
