// RIrodEzurArurodo: the table's lifecycle (create, open, close, delete,
// rename, save, conversion of old tables) and the engine services it shares.
#include "tableengine/data_manager.h"

#include <algorithm>
#include <cstring>

#include "common/ascii_case.h"
#include "common/byte_order.h"
#include "common/exception.h"
#include "common/short_string.h"
#include "container/plain_file_system.h"
#include "tableengine/data_manager_internal.h"
#include "tableengine/tbl_codec.h"

namespace hf {

// The store is kept as a bare pointer and is not deleted here, so it has to outlive this object.
RIrodEzurArurodo::RIrodEzurArurodo(std::string tableName, TTableStore* store,
                                   std::shared_ptr<const TblContext> context)
    : tableName_(std::move(tableName)), store_(store), context_(std::move(context)) {}

// An exception that left a destructor would end the program, so whatever closing throws stops
// here.
RIrodEzurArurodo::~RIrodEzurArurodo() {
  try {
    CloseTable();
  } catch (...) {
  }
}

// ---------------------------------------------------------------------------
// Create

void RIrodEzurArurodo::CreateTable(const std::vector<TblFieldDef>& fieldDefs,
                                   const std::vector<TblIndexSpec>& indexDefs, bool autoIndexes) {
  // Names and settings are checked before any state is reset or file created, so a refused
  // definition changes nothing. SaveTableHeaders takes the guard again further down, so it has to
  // allow nested entry by the same caller.
  Guard guard(*this);
  for (const auto& d : fieldDefs) CheckFieldName(d.name);
  for (const auto& i : indexDefs) CheckIndexName(i.name);
  if (encrypted_ && password_.empty())
    throw Exception("Error in RIrodEzurArurodo.CreateTable - no password specified for an encrypted table.");
  // The blob file header keeps the block size as a signed count that an open
  // refuses unless positive.
  if (blockSize_ <= 0)
    throw Exception("Error in RIrodEzurArurodo.CreateTable - illegal blob block size " +
                    std::to_string(blockSize_) + " !");
  ResetState();
  TTableDefinition def =
      BuildTableDefinition(fieldDefs, blobCompression_, encrypted_, context_->randomNumber);
  header_ = def.header;
  fields_ = std::move(def.fields);
  layout_ = TRecordLayout(fields_, header_.version);
  hasBlobs_ = std::any_of(fields_.begin(), fields_.end(),
                          [](const TFieldHeader& f) { return IsBlobFieldType(f.dataType); });
  // Gives each blob field its running number and the others -1: a plain, a blob, a plain and a
  // blob field get -1, 0, -1, 1.
  blobOrdinals_.assign(fields_.size(), -1);
  int blobFields = 0;
  for (size_t f = 0; f < fields_.size(); ++f) {
    if (IsBlobFieldType(fields_[f].dataType)) blobOrdinals_[f] = blobFields++;
  }
  try {
    if (!OpenFiles(true)) throw Exception("RIrodEzurArurodo.CreateTable - cannot create the table files.");
    readOnly_ = false;
    SaveTableHeaders();
    // With no records yet, the file ends where the first one would begin. OpenTable later checks
    // the length against the same sum.
    dat_->SetSize(int64_t(layout_.DataOffset()));
    // OpenFiles creates the blob files whenever it creates a table, so one without blob fields has
    // to remove them again. The handles are released before the files are deleted.
    if (!hasBlobs_) {
      bif_.reset();
      bdf_.reset();
      store_->DeleteTableFile(FileName(kBdf), storeMode_);
      store_->DeleteTableFile(FileName(kBif), storeMode_);
    } else {
      blobs_.Reset();
      blobs_.SetBlockSize(blockSize_);
      blobs_.SetFieldCount(blobFields);
      blobs_.SetVersion(kBlobDirectoryVersion);
      blobs_.SetTotalBlocks(0);
      WriteBlobDirectory(true);
    }
    MakeIndexes();
    indexes_->AddAutoIndexes(autoIndexes);
    for (const auto& spec : indexDefs) {
      // A spec whose name begins with '@' is passed over; ConvertToCurrentTable uses the same
      // prefix for the indexes it adds itself.
      if (!spec.name.empty() && spec.name[0] == '@') continue;
      indexes_->AddIndex(spec.name, spec.fields, spec.caseInsFields, spec.descFields, spec.options);
    }
    SaveIndexes();
  } catch (...) {
    CloseFiles();
    ResetState();
    throw;
  }
  CloseFiles();
  ResetState();
}

// ---------------------------------------------------------------------------
// Files and headers

std::unique_ptr<TableFile> RIrodEzurArurodo::OpenOne(const char* extension, bool create) {
  std::string name = FileName(extension);
  auto file = store_->OpenTableFile(name, storeMode_, readOnly_ && !create, create);
  if (!file)
    throw Exception("RIrodEzurArurodo.OpenFiles - can not open file \"" + name +
                    "\", bCreated = " + (create ? "1" : "0") + ", ReadOnly = " + (readOnly_ ? "1" : "0"));
  // The store may hand back a read-only file although writing was asked for. One such file makes
  // the whole table read-only.
  if (file->ReadOnly()) readOnly_ = true;
  return file;
}

bool RIrodEzurArurodo::OpenFiles(bool create) {
  // Only a missing .dat file is answered with false; a file that exists but cannot be opened ends
  // in an exception.
  if (!create && !store_->TableFileExists(FileName(kDat), storeMode_)) return false;
  dat_ = OpenOne(kDat, create);
  idx_ = store_->OpenTableFile(FileName(kIdx), storeMode_, readOnly_, create);
  // A writable table survives the loss of its index file: an empty one is created here, where
  // OpenOne would have thrown.
  if (!idx_ && !readOnly_) idx_ = store_->OpenTableFile(FileName(kIdx), storeMode_, false, true);
  if (!idx_) OpenOne(kIdx, true);  // raises the open error
  if (idx_->ReadOnly()) readOnly_ = true;
  // Has to come before the blob files, because it reads the field headers and so sets hasBlobs_,
  // which decides whether those files are opened at all.
  if (!create) OpenTable();
  if (hasBlobs_ || create) {
    bif_ = OpenOne(kBif, create);
    bdf_ = OpenOne(kBdf, create);
  }
  return true;
}

void RIrodEzurArurodo::OpenTable() {
  int64_t size = dat_->Size();
  // A file shorter than the largest header is read as far as it goes; whether that is enough is
  // decided once the version is known.
  std::vector<uint8_t> head(size_t(std::min<int64_t>(size, int64_t(kTableHeaderSize))));
  if (!head.empty() && !dat_->ReadAt(0, head.data(), int64_t(head.size())))
    Corrupt(tableName_, "the header cannot be read");
  double version = DetectTableVersion(head, size);
  if (head.size() < TableHeaderSize(version)) Corrupt(tableName_, "the table header is cut short");
  header_ = DecodeTableHeader(head, version);
  CheckTableVersion(version, tableName_);
  size_t fieldHeaderSize = FieldHeaderSize(version);
  // The sum is taken in 64 bits so that a huge field count cannot wrap around, and it is compared
  // with the file size before memory is reserved for the field headers.
  if (header_.fieldCount < 0 || header_.recordCount < 0 ||
      int64_t(TableHeaderSize(version)) + int64_t(header_.fieldCount) * int64_t(fieldHeaderSize) > size)
    Corrupt(tableName_, "the field headers are cut short");
  std::vector<uint8_t> fieldBytes(size_t(header_.fieldCount) * fieldHeaderSize);
  if (!fieldBytes.empty() &&
      !dat_->ReadAt(int64_t(TableHeaderSize(version)), fieldBytes.data(), int64_t(fieldBytes.size())))
    Corrupt(tableName_, "the field headers cannot be read");
  fields_.clear();
  hasBlobs_ = false;
  blobOrdinals_.clear();
  int blobFields = 0;
  for (int32_t f = 0; f < header_.fieldCount; ++f) {
    TFieldHeader fh = DecodeFieldHeader(
        std::span(fieldBytes).subspan(size_t(f) * fieldHeaderSize, fieldHeaderSize), version);
    // Sizes are bounded before the layout is built from them, as the record size feeds the length
    // check below.
    if (fh.size < 0 || fh.size > kMaxFieldBytes)
      Corrupt(tableName_, "field \"" + fh.name + "\" has a bad size");
    blobOrdinals_.push_back(IsBlobFieldType(fh.dataType) ? blobFields++ : -1);
    if (IsBlobFieldType(fh.dataType)) hasBlobs_ = true;
    fields_.push_back(std::move(fh));
  }
  layout_ = TRecordLayout(fields_, version);
  int64_t end = int64_t(layout_.DataOffset()) + int64_t(header_.recordCount) * int64_t(layout_.RecordSize());
  if (size < end) Corrupt(tableName_, "the data file is shorter than its records");
  // Surplus bytes are cut off, while missing ones are an error. With data at 1000 and 10 records
  // of 50 bytes the end is 1500: a file of 1490 bytes is refused, one of 1600 is cut to 1500
  // unless the table is read-only.
  if (size > end && !readOnly_) dat_->SetSize(end);
  // As long as the two counters agree, FlushForCommit takes the header as unchanged.
  savedChangeCounter_ = header_.changeCounter;
}

void RIrodEzurArurodo::SaveTableHeaders() {
  Guard guard(*this);
  if (!dat_) return;
  header_.fieldCount = int32_t(fields_.size());
  size_t fieldHeaderSize = FieldHeaderSize(header_.version);
  // The table header and the field headers go out in one write, with sizes that follow from
  // header_.version; a caller that changes the version must do so before saving.
  std::vector<uint8_t> bytes(TableHeaderSize(header_.version) + fields_.size() * fieldHeaderSize);
  EncodeTableHeader(header_, bytes);
  for (size_t f = 0; f < fields_.size(); ++f)
    EncodeFieldHeader(fields_[f], header_.version,
                      std::span(bytes).subspan(TableHeaderSize(header_.version) + f * fieldHeaderSize));
  if (!dat_->WriteAt(0, bytes.data(), int64_t(bytes.size())))
    throw Exception("Error in RIrodEzurArurodo.SaveTableHeaders - cannot write the table header." +
                    dat_->FailureCause());
  // Set only after the write has succeeded, so that after a failure the table still counts as
  // changed and the next flush tries again.
  savedChangeCounter_ = header_.changeCounter;
}

// Cuts or grows the .dat file to its records; a file of that length already
// is left alone, so that closing an unchanged table writes nothing (a
// container would record the size change as a write).
void RIrodEzurArurodo::SetDatLength() {
  int64_t length =
      int64_t(layout_.DataOffset()) + int64_t(header_.recordCount) * int64_t(layout_.RecordSize());
  // A file already that long is left alone: setting its size still writes
  // (the container stamps the file's entry).
  if (dat_->Size() != length) dat_->SetSize(length);
}

// Forgets what was read from or built for the table, but leaves the files, the password, the store
// mode, the read-only flag and lastError_ alone. CreateTable and InternalOpen rely on these
// settings being kept across the reset.
void RIrodEzurArurodo::ResetState() {
  opened_ = false;
  blobDirectoryDue_ = false;
  cache_.reset();
  log_.reset();
  indexes_.reset();
  blobs_.Reset();
  header_ = TTableHeader();
  fields_.clear();
  layout_ = TRecordLayout();
  hasBlobs_ = false;
  blobOrdinals_.clear();
}

void RIrodEzurArurodo::CloseFiles() {
  // The log was given bare pointers to the .dat and .bdf files, so it goes before them. The
  // indexes stay until ResetState, but must not ask for a record in between, since cache_ is
  // already gone.
  log_.reset();
  cache_.reset();
  dat_.reset();
  idx_.reset();
  bif_.reset();
  bdf_.reset();
}

void RIrodEzurArurodo::MakeIndexes() {
  indexes_ = std::make_unique<TTableIndexes>(
      header_, layout_, fields_,
      [this](int32_t recNo) -> const uint8_t* { return cache_->GetRecordPtr(recNo); });
  indexes_->SetProgress([this](double percent, bool start, bool finish) {
    for (TTableClient* c : clients_) {
      if (c->onBuildIndexesProgress) c->onBuildIndexesProgress(percent, start, finish);
    }
  });
}

// ---------------------------------------------------------------------------
// Open and close

int RIrodEzurArurodo::InternalOpen(bool cacheDisabled) {
  ResetState();
  lastError_.clear();
  cacheDisabled_ = cacheDisabled;
  // Holds the code a failure is reported with. It changes to kTblOpenBlobsCorrupt just around the
  // reading of the blob directory, so callers can tell that damage from other errors.
  int stage = kTblOpenFailed;
  try {
    if (!OpenFiles(false)) {
      CloseFiles();
      lastError_ = "Table \"" + tableName_ + "\" does not exist.";
      return kTblOpenMissing;
    }
    cache_ = std::make_unique<TaaRecordsArray>(*this, cacheDisabled_);
    stage = kTblOpenBlobsCorrupt;
    if (hasBlobs_) ReadBlobDirectory();
    stage = kTblOpenFailed;
    if (header_.encrypted != 0 && !CheckPassword()) {
      CloseFiles();
      ResetState();
      lastError_ = "Invalid password for table \"" + tableName_ + "\"";
      return kTblOpenBadPassword;
    }
    // Comes after ReadBlobDirectory because the log needs the blob block size, and after OpenTable
    // because it needs the record layout.
    log_ = std::make_unique<TaaBufferLogArray>(dat_.get(), bdf_.get(), int64_t(layout_.DataOffset()),
                                               int32_t(layout_.RecordSize()), blobs_.BlockSize(), *context_);
    MakeIndexes();
    LoadIndexes();
    // Any other value is treated as shown. The change counter is not raised, so this alone does
    // not cause the header to be saved.
    if (header_.rowIdFlags != kRowIdShown && header_.rowIdFlags != kRowIdHidden)
      header_.rowIdFlags = kRowIdShown;
    // Set before the conversion and the blob repair; if either throws, the handlers take it back
    // through ResetState.
    opened_ = true;
    if (header_.version < 2.199) ConvertToCurrentTable();
    // The blob directory must have one entry per record, which CloseTable checks again. Missing
    // entries are added, surplus ones dropped from the end: with 10 records and 12 entries, 11
    // goes first, then 10.
    if (hasBlobs_ && blobs_.RecordCount() != header_.recordCount && !readOnly_) {
      while (blobs_.RecordCount() < header_.recordCount) blobs_.AddRecord();
      while (blobs_.RecordCount() > header_.recordCount) blobs_.DeleteRecord(blobs_.RecordCount() - 1);
      // Raising the counter makes it differ from savedChangeCounter_, which marks the repaired
      // table as changed.
      ++header_.changeCounter;
      FlushBuffers();
    }
  } catch (const Exception& e) {
    lastError_ = e.Message();
    CloseFiles();
    ResetState();
    return stage;
  } catch (const std::exception& e) {
    lastError_ = e.what();
    CloseFiles();
    ResetState();
    return stage;
  }
  return kTblOpenOk;
}

// Derives the mode from all connected clients. A single temporary client settles it whatever the
// others ask for; otherwise either all of them are in memory or none is.
int RIrodEzurArurodo::DetectFileStoreMode() const {
  int temporary = 0;
  int inMemory = 0;
  for (const TTableClient* c : clients_) {
    if (c->temporary) ++temporary;
    if (c->inMemory) ++inMemory;
  }
  if (temporary > 1)
    throw Exception(
        "RIrodEzurArurodo.DetectFileStoreMode - more then one dataset was opened in temporary mode!");
  if (temporary == 1) return fsmTemporary;
  if (inMemory > 0 && inMemory != int(clients_.size()))
    throw Exception(
        "RIrodEzurArurodo.DetectFileStoreMode - Cannot open table in both InMemory and not InMemory modes.");
  return inMemory > 0 ? fsmMemory : kDefaultStoreMode;
}

int RIrodEzurArurodo::ConnectDataset(TTableClient* client) {
  Guard guard(*this);
  // The table is open already, so the newcomer must agree with the first client on the mode and,
  // if the table is encrypted, give the same password. It joins the list only after these checks,
  // so a refused client leaves no trace.
  if (!clients_.empty() && opened_) {
    const TTableClient* first = clients_.front();
    if (first->inMemory != client->inMemory)
      throw Exception(
          "RIrodEzurArurodo.ConnectDataset - Cannot open dataset in both InMemory and other modes.");
    if (first->temporary != client->temporary)
      throw Exception(
          "RIrodEzurArurodo.ConnectDataset - Cannot open dataset in both Temporary and other modes.");
    if (header_.encrypted != 0 && client->password != password_)
      throw Exception("RIrodEzurArurodo.ConnectDataset - Inavlid password for table \"" + tableName_ + "\"");
    if (readOnly_) client->readOnly = true;
    clients_.push_back(client);
    return kTblOpenOk;
  }
  // The client is listed before the mode is detected, because DetectFileStoreMode counts the list.
  // Each failure below that is handled here removes it again.
  clients_.push_back(client);
  password_ = client->password;
  try {
    storeMode_ = DetectFileStoreMode();
  } catch (...) {
    clients_.pop_back();
    throw;
  }
  // The first client's read-only and cache settings hold for the table as long as it stays open.
  readOnly_ = client->readOnly;
  int result = InternalOpen(!client->cacheEnabled);
  if (result != kTblOpenOk) {
    clients_.pop_back();
    return result;
  }
  // Opening may have turned the table read-only, even if the client asked to write.
  if (readOnly_) client->readOnly = true;
  return result;
}

bool RIrodEzurArurodo::DisconnectDataset(TTableClient* client) {
  Guard guard(*this);
  auto it = std::find(clients_.begin(), clients_.end(), client);
  // An unknown client is ignored, but the table is still closed if no client is left, as after a
  // plain Open.
  if (it != clients_.end()) clients_.erase(it);
  if (!clients_.empty()) return false;
  CloseTable();
  return true;
}

int RIrodEzurArurodo::Open(const std::string& password, bool readOnly, bool cacheEnabled) {
  Guard guard(*this);
  if (opened_) return kTblOpenOk;
  // This way of opening works without clients and leaves storeMode_ as it was set before.
  clients_.clear();
  password_ = password;
  readOnly_ = readOnly;
  return InternalOpen(!cacheEnabled);
}

bool RIrodEzurArurodo::PeekHeaders() {
  Guard guard(*this);
  if (opened_) return true;
  ResetState();
  bool readOnly = readOnly_;
  // Read-only for the time of the peek, so that OpenTable does not trim the .dat file. Both ways
  // out put the old value back.
  readOnly_ = true;
  try {
    dat_ = store_->OpenTableFile(FileName(kDat), storeMode_, true, false);
    if (dat_) OpenTable();
  } catch (...) {
    readOnly_ = readOnly;
    dat_.reset();
    throw;
  }
  readOnly_ = readOnly;
  // header_, fields_ and layout_ stay filled after the file is released, while opened_ remains
  // false.
  bool found = dat_ != nullptr;
  dat_.reset();
  return found;
}

void RIrodEzurArurodo::CloseTable() {
  Guard guard(*this);
  if (!opened_) {
    CloseFiles();
    return;
  }
  if (!readOnly_) {
    // A std::exception raised in this block ends in the message below and does not leave the
    // method, so the files are closed and the state is cleared even when the flush fails.
    try {
      if (hasBlobs_ && blobs_.RecordCount() != header_.recordCount)
        throw Exception(
            "RIrodEzurArurodo.CloseTable - tableHeader.RecordCount <> blobFileHeader.RecordCount");
      FlushForCommit();
    } catch (const std::exception&) {
      context_->ShowMessage(
          "RIrodEzurArurodo.CloseTable - Cannot flush changes. Probably the table is opened by other "
          "application.");
    }
  }
  CloseFiles();
  ResetState();
}

void RIrodEzurArurodo::FlushForCommit() {
  Guard guard(*this);
  if (readOnly_ || !opened_ || !dat_) return;
  // The flag covers the whole write sequence and has to be cleared on the failure path too.
  writingAll_ = true;
  try {
    // Either a raised change counter or waiting log entries count as a change. The log goes to the
    // file first, then the header that describes it.
    bool changed = savedChangeCounter_ != header_.changeCounter || (log_ && log_->Count() > 0);
    if (changed) {
      if (log_) log_->FlushBuffers();
      SaveTableHeaders();
    }
    // blobDirectoryDue_ gets the directory written even when neither the counter nor the log shows
    // a change.
    if (hasBlobs_ && (changed || blobDirectoryDue_)) WriteBlobDirectory(false);
    std::vector<uint8_t> stored(4);
    // The first four bytes of the index file are compared with the header's change counter. If the
    // file says 41 and the header 42, the indexes are out of date and are written; a file under
    // four bytes, such as a new one, is written as well.
    bool have = idx_->Size() >= 4 && idx_->ReadAt(0, stored.data(), 4);
    if (!have || GetU32(stored.data()) != header_.changeCounter) SaveIndexes();
    SetDatLength();
  } catch (...) {
    writingAll_ = false;
    throw;
  }
  writingAll_ = false;
}

void RIrodEzurArurodo::DiscardForRollback() {
  Guard guard(*this);
  if (!opened_) return;
  // The log is dropped and the files are closed without a flush. opened_ is false afterwards, so a
  // later CloseTable writes nothing either; discarded_ lets ReloadAfterRollback know that there is
  // a table to open again.
  if (log_) log_->Discard();
  CloseFiles();
  ResetState();
  discarded_ = true;
}

void RIrodEzurArurodo::ReloadAfterRollback() {
  Guard guard(*this);
  if (!discarded_) return;
  // Cleared before the attempt, so a failed reopening is not repeated by the next call. The
  // password, store mode and read-only flag are still those of the earlier opening.
  discarded_ = false;
  if (InternalOpen(cacheDisabled_) != kTblOpenOk)
    throw Exception("RIrodEzurArurodo.ReloadAfterRollback - table \"" + tableName_ +
                    "\" cannot be opened again: " + lastError_);
}

// ---------------------------------------------------------------------------
// Delete, rename, save

void RIrodEzurArurodo::DeleteTable() {
  Guard guard(*this);
  // The .dat file goes last. OpenFiles judges by it whether the table exists, so a deletion that
  // stops halfway still leaves a table that can be found and deleted again. Files that are not
  // there are skipped.
  for (const char* ext : {kBdf, kBif, kIdx, kDat}) {
    std::string name = FileName(ext);
    if (store_->TableFileExists(name, storeMode_) && !store_->DeleteTableFile(name, storeMode_))
      throw Exception("Error in RIrodEzurArurodo.DeleteTable - " + name + " file cannot be deleted.");
  }
}

void RIrodEzurArurodo::RenameTable(const std::string& newName) {
  Guard guard(*this);
  // When only the case changes, as from "Orders" to "ORDERS", a store that ignores case would find
  // the table's own file under the new name, and deleting it as an obstacle would destroy the
  // table.
  bool caseOnly = AsciiLower(newName) == AsciiLower(tableName_);
  for (const char* ext : {kBdf, kBif, kIdx, kDat}) {
    std::string oldFile = FileName(ext);
    std::string newFile = newName + ext;
    if (!store_->TableFileExists(oldFile, storeMode_)) continue;
    if (!caseOnly && store_->TableFileExists(newFile, storeMode_) &&
        !store_->DeleteTableFile(newFile, storeMode_))
      throw Exception("Error in RIrodEzurArurodo.RenameTable - " + newFile + " file cannot be overwritten");
    if (!store_->RenameTableFile(oldFile, newFile, storeMode_))
      throw Exception("Error in RIrodEzurArurodo.RenameTable - " + oldFile + " file cannot be renamed.");
  }
  // Set after the last file, because FileName still has to give the old names inside the loop.
  tableName_ = newName;
}

void RIrodEzurArurodo::SaveTable() {
  Guard guard(*this);
  if (storeMode_ != fsmMemory || !opened_) return;
  // Pending changes and indexes are written into the in-memory files first, since those files are
  // what gets saved below.
  FlushBuffers();
  SaveIndexes();
  for (const char* ext : {kBdf, kBif, kIdx, kDat}) {
    if (store_->TableFileExists(FileName(ext), 3)) store_->SaveTableFile(FileName(ext));
  }
}

int RIrodEzurArurodo::InternalGetFieldNo(const std::string& name) const {
  std::string lower = AsciiLower(name);
  for (size_t f = 0; f < fields_.size(); ++f) {
    // Letter case is ignored for ASCII letters and the first match wins. An unknown name throws,
    // so callers need not test for -1.
    if (AsciiLower(fields_[f].name) == lower) return int(f);
  }
  throw Exception("Error in RIrodEzurArurodo.InternalGetFieldNo - field \"" + name + "\" not found!");
}

// ---------------------------------------------------------------------------
// Conversion of old tables

void RIrodEzurArurodo::ConvertToCurrentTable() {
  if (readOnly_)
    throw Exception("Error in RIrodEzurArurodo.ConvertToCurrentTable - table is in ReadOnly mode!");
  if (header_.version < 1.249 && hasBlobs_)
    throw Exception("Error in RIrodEzurArurodo.ConvertToCurrentTable - unsupported table version " +
                    VersionText(header_.version) + " with blob fields.");
  double oldVersion = header_.version;
  // Every record in the layout of the current version.
  TRecordLayout oldLayout = layout_;
  TRecordLayout newLayout(fields_, kTblCurrentVersion);
  // All records are gathered in memory before any is written: the data offset and record size may
  // differ between versions, and converting in place could run over records not yet read. The zero
  // fill covers bytes the old layout has no counterpart for.
  std::vector<uint8_t> records(size_t(header_.recordCount) * newLayout.RecordSize(), 0);
  std::vector<uint8_t> old(oldLayout.RecordSize());
  for (int32_t r = 0; r < header_.recordCount; ++r) {
    // A record waiting in the log is newer than the one in the file, so it takes precedence.
    const uint8_t* logged = log_->FindRecord(r);
    if (logged != nullptr) {
      std::memcpy(old.data(), logged, old.size());
    } else if (!dat_->ReadAt(int64_t(oldLayout.DataOffset()) + int64_t(r) * int64_t(oldLayout.RecordSize()),
                             old.data(), int64_t(old.size()))) {
      Corrupt(tableName_, "a record cannot be read");
    }
    uint8_t* dst = &records[size_t(r) * newLayout.RecordSize()];
    // A record is moved in three parts, as each may start elsewhere in the new layout: field data
    // with the row id, then the null bytes, then the check text.
    std::memcpy(dst, old.data(), oldLayout.DataSize() + kRowIdSize);
    // The smaller of the two sizes keeps the copy inside both records.
    size_t nullBytes = std::min(oldLayout.NullBytes(), newLayout.NullBytes());
    std::memcpy(dst + newLayout.DataSize() + kRowIdSize, old.data() + oldLayout.DataSize() + kRowIdSize,
                nullBytes);
    std::memcpy(dst + newLayout.CheckTextOffset(), old.data() + oldLayout.CheckTextOffset(), kCheckTextSize);
  }
  // Has to happen while the log still works with the old offsets and sizes; SetLayout switches it
  // over once the file has its new form.
  log_->FlushBuffers();
  header_.version = kTblCurrentVersion;
  layout_ = newLayout;
  SaveTableHeaders();
  if (!records.empty() &&
      !dat_->WriteAt(int64_t(layout_.DataOffset()), records.data(), int64_t(records.size())))
    throw Exception("Error in RIrodEzurArurodo.ConvertToCurrentTable - cannot write the records.");
  SetDatLength();
  log_->SetLayout(int64_t(layout_.DataOffset()), int32_t(layout_.RecordSize()), blobs_.BlockSize());
  // The old cache was made for the previous layout, so a fresh one is needed before the indexes
  // read records again.
  cache_ = std::make_unique<TaaRecordsArray>(*this, cacheDisabled_);
  // Tables older than this also get a case-insensitive index for every string field that lacks
  // one, named "@@City" for a field City. A table of version 2.15 is converted but skips this
  // step.
  if (oldVersion < 2.099) {
    for (const auto& f : fields_) {
      if (IsStringFieldType(f.dataType) && indexes_->Find("@@" + f.name) < 0)
        indexes_->AddIndex("@@" + f.name, f.name, f.name, "", ixCaseInsensitive);
    }
  }
  indexes_->RebuildIndexes();
  // The counter rises before the header and the indexes are saved. The header was already written
  // above with the old number, so it is saved a second time; FlushForCommit later compares the
  // number in the index file with it.
  ++header_.changeCounter;
  SaveTableHeaders();
  SaveIndexes();
  if (hasBlobs_) WriteBlobDirectory(false);
}

}  // namespace hf
