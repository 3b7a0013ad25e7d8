// TmtbDBEng: opening and closing a table, the definitions it shows, and the
// compaction of its data file. The other operations live in db_engine_keys.cpp,
// db_engine_cursor.cpp, db_engine_changes.cpp, db_engine_locate.cpp,
// db_engine_blobs.cpp, db_engine_filter.cpp and db_engine_text.cpp.
#include "minitable/db_engine.h"

#include <algorithm>
#include <cstring>

#include "common/byte_order.h"
#include "minitable/mtb_errors.h"
#include "minitable/table_transaction.h"

namespace hf {
namespace {

// Why `path` cannot be opened with `access`, naming it; empty when it can.
std::string FileOpenFailure(const std::string& path, FileAccess access) {
  FileError error = FileError::kNone;
  if (File::Open(path, access, FileShare::kDenyNone, FileCreation::kOpenExisting, &error)) return {};
  if (error == FileError::kNotFound) return path + " does not exist";
  return path + " cannot be opened (" + FileErrorCause(error) + ")";
}

// The first file of the index set that cannot be opened; empty when all can.
std::string IndexFilesFailure(const std::string& definitionFile, int count, FileAccess access) {
  for (int n = 0; n < count; ++n) {
    for (const std::string& file : {Level2FileName(definitionFile, n), NodeFileName(definitionFile, n)}) {
      if (std::string why = FileOpenFailure(file, access); !why.empty()) return why;
    }
  }
  return {};
}

}  // namespace

TmtbDBEng::TmtbDBEng() : blobFile_(this) {}

TmtbDBEng::~TmtbDBEng() {
  CloseTableFiles();
  if (transaction_) transaction_->Remove(this);
}

// ---- whole table ---------------------------------------------------------------

int TmtbDBEng::OpenTableFiles(const std::string& definitionFile, uint32_t mode, int retries) {
  if (open_) return kOpenOk;
  int r = kOpenDefinitionBad;
  try {
    r = OpenSteps(definitionFile, mode, retries);
  } catch (...) {
    r = r == kOpenOk ? kOpenPositionBad : r;
  }
  if (r < 0) {
    // Nothing of a failed open is written: not its compactions, not a status
    // (the files drop what they hold as they close).
    statusLoaded_ = false;
    CloseTableFiles();
    return r;
  }
  open_ = true;
  return kOpenOk;
}

int TmtbDBEng::OpenDefinitionFile(const std::string& name, OpenMode om, int retries) {
  FileError error = FileError::kNone;
  for (int attempt = 0;; ++attempt) {
    defFile_ = File::Open(name, om.access, om.share, FileCreation::kOpenExisting, &error);
    if (defFile_ || error != FileError::kSharingViolation || attempt >= retries) break;
    SleepMilliseconds(kRetryWaitMs);
  }
  if (defFile_) return kOpenOk;
  if (error == FileError::kNotFound)
    openFailure_ = name + " does not exist";
  else if (error != FileError::kSharingViolation)
    openFailure_ = name + " cannot be opened (" + FileErrorCause(error) + ")";
  return kOpenDefinitionLocked;
}

int TmtbDBEng::SettleJournal(const std::string& name, OpenMode om, int retries) {
  std::string journal = TableJournal::JournalFileName(name);
  auto pending = [&](const std::string& why) {
    openFailure_ = name + ": an interrupted change (" + journal + ") cannot be rolled back now: " + why;
    return kOpenJournalPending;
  };
  try {
    // A handle that writes and denies writing proves that no other process
    // is in the middle of a change; this open's own handle may be one.
    if (om.access == FileAccess::kReadWrite &&
        (om.share == FileShare::kDenyWrite || om.share == FileShare::kExclusive)) {
      TableJournal::Recover(name);
      return kOpenOk;
    }
    // A reader borrows such a handle to play the journal back or remove it;
    // while another process writes, its journal is invalidated (or gone) as
    // soon as its change is done.
    defFile_.reset();
    int waits = std::max(retries, kJournalWaits);
    for (int attempt = 0; FileExists(journal); ++attempt) {
      FileError error = FileError::kNone;
      auto guard = File::Open(name, FileAccess::kReadWrite, FileShare::kDenyWrite,
                              FileCreation::kOpenExisting, &error);
      if (guard) {
        TableJournal::Recover(name);
        break;
      }
      if (error != FileError::kSharingViolation) return pending(FileErrorCause(error));
      if (!TableJournal::IsHot(name)) break;  // the writer's journal between changes
      if (attempt >= waits) return pending("another process is changing the table");
      SleepMilliseconds(kRetryWaitMs);
    }
  } catch (const Exception& e) {
    return pending(e.Message());
  }
  return OpenDefinitionFile(name, om, retries);
}

int TmtbDBEng::OpenSteps(const std::string& name, uint32_t mode, int retries) {
  open_ = false;
  statusLoaded_ = false;
  name_ = name;
  mode_ = mode;
  openFailure_.clear();
  OpenMode om = DecodeOpenMode(mode);
  if (int r = OpenDefinitionFile(name, om, retries); r < 0) return r;
  if (FileExists(TableJournal::JournalFileName(name))) {
    if (int r = SettleJournal(name, om, retries); r < 0) return r;
  }
  FileAccess access = om.access;
  readOnly_ = access == FileAccess::kRead;
  journal_.SetDefinitionFile(name);
  def_ = TableDefinition{};
  try {
    std::vector<uint8_t> block(kDefBlockSize);
    auto readBlock = [&](int64_t n) {
      if (defFile_->ReadAt(n * kDefBlockSize, block.data(), kDefBlockSize) != kDefBlockSize)
        throw EConvertError("short definition file");
    };
    readBlock(0);
    DeclaredCounts counts = ReadTableHeader(block, def_);
    for (int i = 0; i < counts.fields; ++i) {
      readBlock(1 + i);
      ReadFieldBlock(block, def_);
    }
    for (int i = 0; i < counts.indexes; ++i) {
      readBlock(1 + counts.fields + i);
      ReadIndexBlock(block, def_);
    }
    CompleteDefinition(def_);
  } catch (const std::exception& e) {
    openFailure_ = name + ": the definition cannot be read (" + e.what() + "). " + mtb_text::kSuggestRebuild;
    defFile_.reset();
    def_ = TableDefinition{};
    return kOpenDefinitionBad;
  } catch (...) {
    defFile_.reset();
    def_ = TableDefinition{};
    return kOpenDefinitionBad;
  }
  blobs_.clear();
  blobOfField_.assign(def_.fields.size(), -1);
  for (size_t f = 0; f < def_.fields.size(); ++f) {
    if (!IsBlobType(def_.fields[f].type)) continue;
    blobOfField_[f] = int(blobs_.size());
    blobs_.push_back(std::make_unique<TBlob>(int(f)));
  }
  std::string dataName = DataFileName(name);
  if (!FileExists(dataName) || !OpenDataFile(dataName, def_.recordLength, access, &journal_)) {
    std::string why = FileOpenFailure(dataName, access);
    openFailure_ = name + ": " + (why.empty() ? "its record length does not fit " + dataName : why);
    return kOpenDataFileBad;
  }
  scratch_.assign(size_t(def_.recordLength), 0);
  if (indexes_.OpenAll(name, IndexCount(), def_.formatLevel, !readOnly_, this, &journal_) < 0) {
    std::string why = IndexFilesFailure(name, IndexCount(), access);
    if (why.empty()) why = indexes_.OpenFailure();
    if (!why.empty()) openFailure_ = name + ": " + why;
    return kOpenIndexBad;
  }
  try {
    if (def_.indexes.empty()) return kOpenStatusBad;
    if (def_.blobFlag) blobFile_.OpenBlobFile(BlobFileName(name), access, &journal_);
    status_ = indexes_.Item(0).ReadTableStatus();
    TmtbRecMgr::RecordCount();
    if (rebuilding_)
      RebuildFreeListByScan();
    else
      LoadFreeList(status_.firstFree, status_.freeRecords);
    statusLoaded_ = true;
  } catch (const Exception& e) {
    // Damage of the blob or data file suggests the rebuild; a file that cannot
    // be opened or a journal that cannot be written (a read-only folder) says
    // only that.
    const bool damage = dynamic_cast<const EBlobError*>(&e) || dynamic_cast<const EViduDoRecMgrError*>(&e);
    std::string why = def_.blobFlag ? FileOpenFailure(BlobFileName(name), access) : std::string();
    if (why.empty()) why = damage ? e.Message() + ". " + mtb_text::kSuggestRebuild : e.Message();
    openFailure_ = name + ": " + why;
    if (!statusLoaded_) indexes_.CloseAll();
    return statusLoaded_ ? kOpenPositionBad : kOpenStatusBad;
  } catch (...) {
    if (!statusLoaded_) indexes_.CloseAll();
    return statusLoaded_ ? kOpenPositionBad : kOpenStatusBad;
  }
  if (!rebuilding_) {
    // A damaged index is reported before anything is written.
    try {
      CheckIndexes();
    } catch (const Exception& e) {
      openFailure_ = e.Message();
      return kOpenIndexBad;
    }
  }
  if (int(FreeList().size()) > kCompactFreeRecordsAbove && !readOnly_ && !rebuilding_ &&
      CompactDataFile() < 0)
    return kOpenPositionBad;
  // What the open changed (its compactions, free blocks added to the blob
  // file) stays held and is committed with the first change or the close, so
  // that an open alone never writes: a table opened inside a transaction is
  // as before until the transaction commits.
  try {
    filtering_ = false;
    found_ = false;
    SelectIndex(0);
  } catch (...) {
    return kOpenPositionBad;
  }
  return kOpenOk;
}

void TmtbDBEng::CloseTableFiles() {
  filtering_ = false;
  filter_.Clear();
  open_ = false;
  if (!defFile_) {
    journal_.Forget();
    def_ = TableDefinition{};
    return;
  }
  if (transaction_ && journal_.HasChanges()) {
    // What the transaction holds for this table goes with its files.
    transaction_->MarkFailed();
  } else if (indexes_.Count() > 0 && !closingStateWritten_) {
    try {
      // Everything the close writes is one change.
      WriteClosingState();
      journal_.Commit();
    } catch (...) {
    }
  }
  closingStateWritten_ = false;
  // What the handles still hold when they close is dropped with them.
  journal_.Forget();
  if (indexes_.Count() > 0) {
    indexes_.CloseAll();
  }
  blobFile_.CloseBlobFile();
  blobs_.clear();
  blobOfField_.clear();
  def_ = TableDefinition{};
  CloseDataFile();
  defFile_.reset();
  statusLoaded_ = false;
  current_ = rangeFirst_ = rangeLast_ = -1;
  bof_ = eof_ = true;
  rangeCount_ = 0;
  sel_ = 0;
}

TFieldDef TmtbDBEng::FieldDefinition(int n) const {
  if (n < 0 || n >= FieldCount()) throw EViduDoDBError("Field number is out of range " + std::to_string(n));
  return def_.fields[size_t(n)];
}

TIndexDef TmtbDBEng::IndexDefinition(int n) const {
  if (n < 0 || n >= IndexCount()) throw Exception("Invalid index number used.");
  return def_.indexes[size_t(n)];
}

int TmtbDBEng::IndexNumberByName(const std::string& name) const {
  for (int i = 0; i < IndexCount(); ++i)
    if (def_.indexes[size_t(i)].name == name) return i;
  return -1;
}

void TmtbDBEng::WriteClosingState() {
  if (readOnly_ || !statusLoaded_ || !DataFileOpen() || indexes_.Count() == 0) return;
  SortFreeList();
  ++status_.changeCounter;
  WriteStatus();
  RewriteFreeChain(true);
  indexes_.WriteFreeChains();
  blobFile_.CompactBeforeClose();
  closingStateWritten_ = true;
}

void TmtbDBEng::DropChanges() {
  if (!IsOpen()) return;
  journal_.Discard();
  ReloadAfterFailedChange(current_);
  // The files are as before the transaction; until the next change a close
  // keeps them so.
  closingStateWritten_ = IsOpen();
}

void TmtbDBEng::WriteStatus() {
  status_.freeRecords = int32_t(FreeList().size());
  status_.firstFree = FreeList().empty() ? -1 : FreeList().front();
  indexes_.Item(0).WriteTableStatus(status_);
}

int TmtbDBEng::CompactDataFile() {
  try {
    RebuildFreeListByScan();
    if (int(FreeList().size()) <= kKeepFreeRecords) return -1;
    int32_t total = TmtbRecMgr::RecordCount();
    int32_t live = total - int32_t(FreeList().size());
    if (indexes_.Item(0).EntryCount() != live) return -1;
    int32_t target = live + kKeepFreeRecords;
    std::vector<bool> isFree(size_t(total), false);
    for (int32_t n : FreeList()) isFree[size_t(n)] = true;
    std::vector<int32_t> moving;
    for (int32_t r = target; r < total; ++r)
      if (!isFree[size_t(r)]) moving.push_back(r);
    uint8_t* image = WorkBuffer(5);
    for (int32_t r : moving) {
      ReadRecord(r, image);
      int32_t d = FreeList().front();
      if (d >= target) return -1;
      for (int i = 0; i < IndexCount(); ++i) {
        TIndex& x = indexes_.Item(i);
        int32_t at = -1;
        if (!x.Search(image, &at) || at != r) return -1;
        x.ReplaceRecordNumber(d);
      }
      for (auto& b : blobs_) {
        int f = b->Field();
        if (image[f] == 1 && blobFile_.IsOpen())
          blobFile_.SetOwner(GetI32(image + def_.fields[size_t(f)].offset), d);
      }
      WriteRecord(d, image);
      ReleaseRecord(d);
      WriteFreeRecord(r, -1);
      ForgetIfHeld(r);
      RemoveFirstFree();
    }
    KeepFirstFree(kKeepFreeRecords);
    TruncateRecords(total - target);
    RewriteFreeChain(true);
    WriteStatus();
    return 1;
  } catch (...) {
    return -1;
  }
}

// ---- record images and definitions ----------------------------------------------

void TmtbDBEng::GetCurrentImage(uint8_t* target) const {
  std::memcpy(target, const_cast<TmtbDBEng*>(this)->WorkBuffer(0), size_t(RecordLength()));
}

void TmtbDBEng::PutCurrentImage(const uint8_t* source) {
  CopyRecord(source, WorkBuffer(0));
}

void TmtbDBEng::InitRecord(uint8_t* target) {
  ClearRecord(target);
  ResetBlobs();
}

FieldInfoResult TmtbDBEng::FieldInfo(int n) const {
  const TFieldDef f = FieldDefinition(n);
  return {f.offset, f.type, f.size};
}

std::string TmtbDBEng::FieldName(int n) const {
  return FieldDefinition(n).name;
}

IndexInfoResult TmtbDBEng::IndexInfo(int n) const {
  if (n < 0 || n >= IndexCount()) throw Exception("Invalid index number used.");
  const TIndexDef& x = def_.indexes[size_t(n)];
  IndexInfoResult r{x.name, x.options, ""};
  for (int k = 0; k < x.keyCount; ++k) {
    if (k) r.fields += ";";
    r.fields += def_.fields[size_t(x.keyFields[size_t(k)])].name;
  }
  return r;
}

std::string TmtbDBEng::SelectedIndexName() const {
  return def_.indexes.empty() ? "" : def_.indexes[size_t(sel_)].name;
}

int TmtbDBEng::SelectedIndexFieldCount() const {
  return def_.indexes.empty() ? 0 : def_.indexes[size_t(sel_)].keyCount;
}

std::string TmtbDBEng::SelectedIndexFieldName(int k) const {
  if (def_.indexes.empty() || k < 0 || k >= SelectedIndexFieldCount())
    throw Exception("Invalid field number used.");
  return def_.fields[size_t(def_.indexes[size_t(sel_)].keyFields[size_t(k)])].name;
}

}  // namespace hf
