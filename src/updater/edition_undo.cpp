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

// Writes `bytes` as the file `path` and makes it durable, and its directory
// entry too unless `entryLater` (a sync of the directory that follows makes
// it durable). Cut short, it fails its checksum (DecodeUndoRecord).
void WriteDurably(const std::string& path, const std::vector<uint8_t>& bytes, bool entryLater) {
  FileError error = FileError::kNone;
  auto f =
      File::Open(path, FileAccess::kReadWrite, FileShare::kExclusive, FileCreation::kCreateAlways, &error);
  if (!f) throw Exception("Cannot write " + path + ": " + FileErrorCause(error));
  if (f->WriteAt(0, bytes.data(), int64_t(bytes.size())) != int64_t(bytes.size()) || !f->Flush() ||
      (!entryLater && !SyncDirectory(std::filesystem::path(path).parent_path().string()))) {
    error = f->LastError();
    f.reset();
    DeleteFile(path);
    throw Exception("Cannot write " + path + ": " +
                    FileErrorCause(error == FileError::kNone ? FileError::kIoError : error));
  }
}

std::optional<UndoRecord> ReadRecord(const std::string& path) {
  try {
    return DecodeUndoRecord(ReadAll(path));
  } catch (const Exception&) {
    return std::nullopt;
  }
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
  journals.push_back(PendingPath());
  return journals;
}

void EditionUndo::Forget() {
  if (recordPath_.empty()) return;
  std::vector<std::string> journals = AllJournals();
  if (HasRecord() || std::any_of(journals.begin(), journals.end(), FileExists)) RemoveUndoFiles(journals);
}

void EditionUndo::RecoverCutShort() const {
  for (const DataFile& f : files_) {
    if (f.container)
      SettleCfsJournal(f.path);
    else if (FileExists(f.path))
      TableJournal::Recover(f.path);
  }
}

void EditionUndo::AddJournal(UndoRecord& record, const DataFile& file, int64_t size,
                             const RollbackJournal::Contents& contents) const {
  record.journals.push_back({BaseName(KeptPath(file)), JournalState(size, contents)});
  for (UndoRecord::File& state : FileStatesAround(contents, directory_))
    record.files.push_back(std::move(state));
}

std::string EditionUndo::Load(const UndoRecord& record, bool pending, const std::string& when,
                              Loaded* loaded) const {
  for (const UndoRecord::Journal& j : record.journals) {
    auto file = std::find_if(files_.begin(), files_.end(),
                             [&](const DataFile& f) { return BaseName(KeptPath(f)) == j.name; });
    if (file == files_.end())
      return "the undo record names " + j.name + ", which is not one of the edition's files";
    const std::string path = pending && FileExists(NewPath(*file)) ? NewPath(*file) : KeptPath(*file);
    const int64_t size = FileSize(path);
    if (size < 0) return "the undo file " + j.name + " is missing";
    RollbackJournal::Contents contents;
    if (!ReadKeptJournal(path, file->container, &contents) || !(JournalState(size, contents) == j.state))
      return "the undo file " + j.name + " is damaged or does not belong to " + when;
    loaded->saved.emplace_back(&*file, std::move(contents));
  }
  for (const auto& [file, contents] : loaded->saved)
    for (const UndoRecord::File& f : FileStatesAround(contents, directory_)) loaded->now[f.name] = f.after;
  for (const UndoRecord::File& f : record.files)
    if (!loaded->now.count(f.name))
      return "the undo files do not hold " + f.name + ", which " + when + " wrote";
  if (loaded->now.size() != record.files.size())
    return "the undo files name files " + when + " did not write";
  return "";
}

EditionUndo::InForce EditionUndo::Decide(std::optional<UndoRecord>* pending) const {
  const bool keptPending =
      std::any_of(files_.begin(), files_.end(), [&](const DataFile& f) { return FileExists(NewPath(f)); });
  std::optional<UndoRecord> record;
  if (FileExists(PendingPath())) record = ReadRecord(PendingPath());
  // Kept journals without their record: a database edition's update
  // committed (naming its journal was the commit) and stopped before it
  // recorded them; the last update's record no longer fits the edition. A
  // table-file edition's commit records before it names its journals.
  if (!record)
    return keptPending && edition_.storage == EditionStorage::kSingleDatabase ? InForce::kNone
                                                                              : InForce::kLast;
  // A pending record is in force when the edition is as its update left
  // it, and not also as it was before (then that update committed nothing
  // that the last update's undo would not see).
  Loaded loaded;
  try {
    if (record->editionKey != edition_.keyName || !Load(*record, true, "", &loaded).empty())
      return InForce::kLast;
  } catch (const Exception&) {
    return InForce::kLast;
  }
  bool after = true, before = true;
  for (const UndoRecord::File& f : record->files) {
    after = after && loaded.now[f.name] == f.after;
    before = before && loaded.now[f.name] == f.before;
  }
  if (!after || before) return InForce::kLast;
  *pending = std::move(record);
  return InForce::kPending;
}

void EditionUndo::Settle() {
  if (recordPath_.empty()) return;
  try {
    RecoverCutShort();
  } catch (const Exception&) {
    return;  // the next open meets it again
  }
  std::optional<UndoRecord> pending;
  switch (Decide(&pending)) {
    case InForce::kPending:
      if (!RollForward(true)) Forget();
      return;
    case InForce::kNone:
      Forget();
      return;
    case InForce::kLast:
      break;
  }
  // Pending files of an update that did not commit: the journals first, so
  // that none is ever left without its record.
  bool removed = false;
  for (const DataFile& f : files_) removed = DeleteFile(NewPath(f)) || removed;
  removed = DeleteFile(PendingPath()) || removed;
  if (removed) SyncDirectory(directory_);
}

bool EditionUndo::RollForward(bool resumed) const {
  if (!FileExists(PendingPath())) return false;
  for (const DataFile& f : files_)
    if (!FileExists(NewPath(f)) && !(resumed && FileExists(KeptPath(f)))) return false;
  // The last update's record stays until the pending one replaces it (Decide
  // prefers that one meanwhile).
  for (const DataFile& f : files_)
    if (FileExists(NewPath(f)) && !ReplaceFile(NewPath(f), KeptPath(f))) return false;
  // No sync: renames that a power cut loses leave the pending files, which
  // the next look rolls forward again.
  return ReplaceFile(PendingPath(), recordPath_);
}

void EditionUndo::PrepareUpdate(TDateTime updated) {
  updated_ = updated;
  Settle();
}

TableJournal::Keeping EditionUndo::Keeping() {
  TableJournal::Keeping keeping;
  keeping.suffix = kUndoNewSuffix;
  if (!recordPath_.empty() && edition_.storage == EditionStorage::kTableFiles)
    keeping.beforeCommitPoint = [this](const std::vector<TableJournal::Kept>& kept) {
      return WritePending(kept);
    };
  return keeping;
}

bool EditionUndo::WritePending(const std::vector<TableJournal::Kept>& kept) const {
  try {
    UndoRecord record{.updated = updated_, .editionKey = edition_.keyName};
    for (const TableJournal::Kept& k : kept) {
      auto file = std::find_if(files_.begin(), files_.end(),
                               [&](const DataFile& f) { return BaseName(NewPath(f)) == BaseName(k.path); });
      if (file == files_.end()) return false;
      AddJournal(record, *file, k.size, k.contents);
    }
    // Its directory entry is made durable with the journals' kept names.
    WriteDurably(PendingPath(), EncodeUndoRecord(record), true);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

void EditionUndo::UpdateFailed() {
  Settle();
}

void EditionUndo::Record() {
  if (recordPath_.empty()) return;
  try {
    if (edition_.storage == EditionStorage::kSingleDatabase) {
      UndoRecord record{.updated = updated_, .editionKey = edition_.keyName};
      for (const DataFile& f : files_) {
        const std::string fresh = NewPath(f);
        RollbackJournal::Contents saved;
        if (!ReadKeptJournal(fresh, f.container, &saved)) throw Exception(fresh + " cannot be read back");
        AddJournal(record, f, FileSize(fresh), saved);
      }
      WriteDurably(PendingPath(), EncodeUndoRecord(record), false);
    }
    if (RollForward(false)) return;
  } catch (const Exception&) {
  }
  Forget();
}

UndoAvailability EditionUndo::Availability() const {
  if (recordPath_.empty()) return {};
  // Decided as Settle would, writing nothing (the edition's program may be
  // running): a change cut short is taken as it lies.
  std::optional<UndoRecord> pending;
  switch (Decide(&pending)) {
    case InForce::kPending:
      return {.available = true, .updated = pending->updated};
    case InForce::kNone:
      return {};
    case InForce::kLast:
      break;
  }
  if (!HasRecord()) return {};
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
  UndoOutcome refused{.result = UndoResult::kRefused};
  try {
    RecoverCutShort();
  } catch (const Exception& e) {
    refused.reason = e.Message();
    return refused;
  }
  Settle();
  const std::vector<std::string> allJournals = AllJournals();
  if (!HasRecord()) {
    // Journals without a record: an update or an undo cut short.
    if (std::any_of(allJournals.begin(), allJournals.end(), FileExists)) RemoveUndoFiles(allJournals);
    return {};
  }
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
    // The kept journals, each exactly as recorded, and the files now, over
    // the bytes the undo would write: as the update left them, or as before it.
    Loaded loaded;
    refused.reason = Load(*record, false, when, &loaded);
    if (!refused.reason.empty()) return refused;
    bool before = true, after = true;
    std::string changed;
    for (const UndoRecord::File& f : record->files) {
      FileState state = loaded.now[f.name];
      if (state.size == 0 && f.before.size < 0) state = {};  // made by the update, emptied by an undo
      before = before && state == f.before;
      after = after && state == f.after;
      if (changed.empty() && !(state == f.after))
        changed = state.size < 0 ? f.name + " is missing" : f.name + " was changed after it";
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
      for (const auto& [file, contents] : loaded.saved)
        stage(contents, [&](File* f, bool created) { journal.Enlist(f, created); });
      journal.Commit();
      journal.Close();
    } else {
      std::vector<std::unique_ptr<TableJournal>> journals;
      for (const auto& [file, contents] : loaded.saved) {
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
