// RIrodEzurArurodo: the data manager of one open table.
//
// Its operations live in data_manager.cpp (lifecycle), data_manager_records.cpp,
// data_manager_blobs.cpp, data_manager_indexes.cpp and data_manager_verify.cpp
// (checking the files whole); the process-wide list
// in data_manager_list.cpp; what they share in data_manager_internal.h.
//
// One object per open table (shared by every dataset that has the table open,
// found through aaGetDataManager) reads and writes the table's files: the
// .dat file (table_format.h), the .idx file (table_indexes.h), and for tables
// with blob fields the .bif and .bdf files (blob_directory.h). It owns the
// record cache, the write log, the index arrays and the blob directory, and
// carries out record, blob and index operations for the datasets.
//
// Records are handed in and out as images in the record layout (data part,
// row identifier, null flags), in clear; enciphered tables encipher the data
// part of every record on its way to the log and decipher it on its way into
// the cache, with the check text of the data part kept in clear in the
// trailer.
//
// Thread-safety: every operation takes the table's lock (re-entrant), the last
// lock of the engine's lock order (README, "Threads").
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tableengine/blob_directory.h"
#include "tableengine/buffer_log.h"
#include "tableengine/records_cache.h"
#include "tableengine/table_file.h"
#include "tableengine/table_format.h"
#include "tableengine/table_indexes.h"
#include "tableengine/table_store.h"
#include "tableengine/tbl_codec.h"
#include "tableengine/tbl_context.h"

namespace hf {

// What a dataset tells the data manager when it connects (the dataset
// component fills it; tools and tests fill it directly).
struct TTableClient {
  bool inMemory = false;
  bool temporary = false;
  bool readOnly = false;
  bool cacheEnabled = true;
  std::string password;
  // OnBuildIndexesProgress (percent, start, finish).
  TTableIndexes::Progress onBuildIndexesProgress;
};

// One index of a new table.
struct TblIndexSpec {
  std::string name;
  std::string fields;  // names separated by "," or ";"
  std::string caseInsFields;
  std::string descFields;
  uint8_t options = 0;  // ixPrimary | ixUnique | ixDescending | ixCaseInsensitive
};

// Results of opening a table.
inline constexpr int kTblOpenOk = 0;
inline constexpr int kTblOpenMissing = -1;
inline constexpr int kTblOpenNoPassword = -2;
inline constexpr int kTblOpenBadPassword = -3;
inline constexpr int kTblOpenFailed = -4;
inline constexpr int kTblOpenBlobsCorrupt = -5;

// RIrodEzurArurodo: the data manager of one open table of the table engine, shared by its datasets.
class RIrodEzurArurodo : public TRecordsSource {
 public:
  // The context gives the clock, memory, message and random sources (shared
  // with whoever else holds it).
  RIrodEzurArurodo(std::string tableName, TTableStore* store,
                   std::shared_ptr<const TblContext> context = SystemTblContext());
  ~RIrodEzurArurodo() override;
  RIrodEzurArurodo(const RIrodEzurArurodo&) = delete;
  RIrodEzurArurodo& operator=(const RIrodEzurArurodo&) = delete;

  const std::string& TableName() const { return tableName_; }
  TTableStore* Store() const { return store_; }
  const TblContext& Context() const { return *context_; }

  // Settings a dataset makes before CreateTable.
  void SetBlobBlockSize(int32_t size) { blockSize_ = size; }
  void SetBlobCompression(uint8_t mode) { blobCompression_ = mode; }
  void SetEncrypted(bool on) { encrypted_ = on; }
  void SetPassword(std::string password) { password_ = std::move(password); }
  void SetStoreMode(int mode) { storeMode_ = mode; }

  // Creates the table's files; the table is closed afterwards.
  void CreateTable(const std::vector<TblFieldDef>& fields, const std::vector<TblIndexSpec>& indexes,
                   bool autoIndexes);

  // Attaches a dataset; the first one opens the table. Returns an open result.
  int ConnectDataset(TTableClient* client);
  // Detaches a dataset; true when it was the last one (the table is closed).
  bool DisconnectDataset(TTableClient* client);
  int DetectFileStoreMode() const;
  // Opens the table for one client directly (tools, tests).
  int Open(const std::string& password, bool readOnly = false, bool cacheEnabled = true);
  void CloseTable();
  // Reads the table header and field headers of a closed table without
  // opening it (no password needed); false when the table does not exist.
  bool PeekHeaders();
  bool Opened() const { return opened_; }
  // The message of the last failed open.
  const std::string& LastError() const { return lastError_; }

  void DeleteTable();
  void RenameTable(const std::string& newName);
  void SaveTable();
  int InternalGetFieldNo(const std::string& name) const;
  void SaveTableHeaders();

  const TTableHeader& Header() const { return header_; }
  const std::vector<TFieldHeader>& Fields() const { return fields_; }
  std::vector<TblFieldDef> FieldDefs() const { return FieldDefsFromHeaders(header_, fields_); }
  const TRecordLayout& Layout() const { return layout_; }
  bool ReadOnly() const { return readOnly_; }
  bool HasBlobFields() const { return hasBlobs_; }
  int32_t RecordCount() const { return header_.recordCount; }
  TTableIndexes& Indexes() { return *indexes_; }
  const TBlobDirectory& Blobs() const { return blobs_; }

  // Records.
  std::vector<uint8_t> NewRecordImage() const;  // every field null
  std::vector<uint8_t> GetRecord(int32_t recNo);
  // The image of record recNo in the record cache, without a copy; valid
  // until the next call on this table. Raises for a number out of range.
  const uint8_t* RecordPtr(int32_t recNo);
  // The next row identifier (LastAutoIncValue + 1).
  int32_t NextRowId() const { return header_.lastAutoIncValue + 1; }
  int32_t AddRecord(const uint8_t* image, int currentIndex);
  int32_t ChangeRecord(const uint8_t* image, int currentIndex, int32_t recNo);
  int32_t aaDeleteRecord(int currentIndex, int32_t recNo);
  // Removes every record at once: the .dat file keeps its headers only, the
  // index arrays and the blob directory are emptied and the blob files cut
  // to nothing, pending writes are dropped. The row identifiers go on from
  // LastAutoIncValue, so a bookmark of a removed record never finds a new one.
  void EmptyTable();
  void SetAutoFlush(bool on);
  void FlushBuffers();
  // Reads every byte of the table's files once, in long runs (a container
  // checks each page it reads), and checks what those bytes must agree with:
  // no record slot of the data file is blank, every blob value and free run
  // lies inside the blob data file. Changes still in the write log are not
  // looked at. Throws the corruption error ("Table is corrupted - ... .
  // TableName = ...") at the first fault; reads only.
  void VerifyFiles();
  // The last step before the table's database commits a transaction: writes
  // what memory holds (write log, headers, blob directory, indexes) into the
  // table's files.
  void FlushForCommit();
  // A transaction of the table's database is being rolled back: drops what
  // memory holds and closes the files (before the container goes back);
  // ReloadAfterRollback then opens the table again from the files. A table
  // that does not open again raises.
  void DiscardForRollback();
  void ReloadAfterRollback();

  // Encipherment of a record image in place (data part; check text in the trailer).
  void ChangeBufferEncryption(uint8_t* image, bool encode);
  std::string CountBufferCrc(const uint8_t* image) const;

  // Blobs. fieldNo is the position among the field headers.
  void aaAddBLOBRecord();
  void aaDeleteBLOBRecord(int32_t recNo);
  void WriteBLOBValue(std::span<const uint8_t> value, int fieldNo, int32_t recNo);
  void DeleteBLOBValue(int fieldNo, int32_t recNo);
  std::vector<uint8_t> ReadBLOBValue(int fieldNo, int32_t recNo);

  // Indexes.
  void AddIndex(const std::string& name, const std::string& fields, bool dontSave,
                const std::string& caseInsFields, const std::string& descFields, uint8_t options);
  int DeleteIndex(const std::string& name, bool dontSave);
  std::string CreateTemporaryIndex(const std::string& fields, const std::string& descFields,
                                   const std::string& caseInsFields);
  void SaveIndexes();

  std::recursive_mutex& Mutex() { return mutex_; }

 private:
  class Guard;
  // TRecordsSource
  int32_t CacheRecordCount() const override { return header_.recordCount; }
  const TRecordLayout& CacheLayout() const override { return layout_; }
  TableFile& CacheDataFile() override { return *dat_; }
  const TaaBufferLogArray* CacheLog() const override { return log_.get(); }
  const TblContext& CacheContext() const override { return *context_; }
  void CacheDecodeRecord(uint8_t* image, int32_t recNo) override;

  std::string FileName(const char* extension) const { return tableName_ + extension; }
  bool OpenFiles(bool create);
  std::unique_ptr<TableFile> OpenOne(const char* extension, bool create);
  void OpenTable();
  int InternalOpen(bool cacheDisabled);
  void ResetState();
  void CloseFiles();
  void MakeIndexes();
  bool CheckPassword();
  void ReadBlobDirectory();
  void VerifyWhole(TableFile& file, const char* extension);
  void VerifyRecords();
  void VerifyBlobDirectory();
  void WriteBlobDirectory(bool force);
  void LoadIndexes();
  void ConvertToCurrentTable();
  bool KeepIndexesUpToDate();
  void AutoFlush();
  void SortBeforeChange();
  void SetDatLength();
  void AddLogRecord(const uint8_t* image, int32_t recNo);
  int BlobOrdinal(int fieldNo, const char* operation) const;

  std::string tableName_;
  TTableStore* store_;
  std::shared_ptr<const TblContext> context_;
  std::recursive_mutex mutex_;
  int entryCount_ = 0;

  // Settings.
  int32_t blockSize_ = kDefaultBlobBlockSize;
  uint8_t blobCompression_ = 0;
  bool encrypted_ = false;
  std::string password_;
  int storeMode_ = kDefaultStoreMode;
  bool readOnly_ = false;
  bool cacheDisabled_ = false;
  std::vector<TTableClient*> clients_;

  // Open state.
  bool opened_ = false;
  std::string lastError_;
  TTableHeader header_;
  uint32_t savedChangeCounter_ = 0;
  std::vector<TFieldHeader> fields_;
  TRecordLayout layout_;
  bool hasBlobs_ = false;
  std::vector<int> blobOrdinals_;  // field -> position among blob fields, -1 otherwise
  std::unique_ptr<TableFile> dat_, idx_, bif_, bdf_;
  std::unique_ptr<TaaRecordsArray> cache_;
  std::unique_ptr<TaaBufferLogArray> log_;
  std::unique_ptr<TTableIndexes> indexes_;
  TBlobDirectory blobs_;
  TblCipher cipher_;
  bool autoFlush_ = true;
  // Set while everything is written out (commit, close): the blob directory
  // then goes to its file even inside a transaction.
  bool writingAll_ = false;
  bool blobDirectoryDue_ = false;  // a write of the blob directory waits for the commit
  bool discarded_ = false;         // closed by DiscardForRollback, reopened by ReloadAfterRollback
  uint64_t lastUpkeepTick_ = 0;
  int upkeepCalls_ = 0;
};

// The process-wide list of data managers: the one for this table name
// (compared without case) and store path, created when there is none.
// A new one takes `context`.
std::shared_ptr<RIrodEzurArurodo> aaGetDataManager(
    const std::string& tableName, TTableStore* store,
    std::shared_ptr<const TblContext> context = SystemTblContext());
// Drops the list's reference when the data manager has no datasets left.
void aaReleaseDataManager(const std::shared_ptr<RIrodEzurArurodo>& manager);
// The data managers of the list that reach their files through `store`.
std::vector<std::shared_ptr<RIrodEzurArurodo>> aaDataManagersOf(const TTableStore* store);

}  // namespace hf
