// DOdarEvuzivo and TEdbTable: the dataset component over one table of the
// table engine. The updater reaches the editions' tables "cheat", "walk",
// "konsole" and "update" only through it: Open and Close, First, Next, Eof,
// RecordCount, FieldByName, Edit, Append, Post and Locate on one or two
// fields, with or without loCaseInsensitive.
//
//   TEdbTable t;
//   t.SetDatabaseFileName(dir + "hintforge.edb");   // or SetDatabaseName("hintforge")
//   t.SetTableName("cheat");
//   t.Open();                                        // opens database and container on demand
//   if (t.Locate("titel", Variant(title), {.loCaseInsensitive = true})) { t.Edit(); ... t.Post(); }
//
// Opening binds the dataset through BindDataset (session, database component,
// database manager, shared table data manager) and builds the visible list:
// the record numbers the dataset shows, in the order of the current index,
// kept by master link, Filter (with Filtered) and range. The list is built
// again whenever the table's ChangeCounter moved (another dataset on the same
// table changed it). Positions (RecNo - 1) are places in that list;
// bookmarks hold the record's row identifier.
//
// Record buffer (RecordSize + 8 + calculated-field size bytes):
//
//   offset          size  content
//   0               R     the record image (data, row identifier, null flags)
//   R               4     bookmark: the record's row identifier
//   R + 4           1     bookmark flag
//   R + 5           3     unused
//   R + 8           C     calculated and lookup fields: per field a has-value
//                         byte and the value, at the field's offset
//
// Native field data is the framework's (db_types.h); the stored forms match
// it except BCD (a count of ten-thousandths) and wide strings (Size bytes
// of UTF-16), which are converted. Setting a string to "" stores null.
//
// Errors: the component's texts ("DOdarEvuzIvo.InternalPost - key
// violation." ...) as EDatabaseError; the session layer's ETblException.
// Every operation runs under the session lock and the table's lock; main
// thread only otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dataset/data_set.h"
#include "dataset/data_source.h"
#include "tableengine/compression/block_compression.h"
#include "tableengine/edb_binding.h"
#include "tableengine/edb_key_search.h"
#include "tableengine/edb_search_parser.h"

namespace hf {

class TEdbDatabase;

// DOdarEvuzivo: the table engine's dataset component (its messages carry the name); TEdbTable is it.
class DOdarEvuzivo : public TDataSet {
 public:
  explicit DOdarEvuzivo(const void* owner = nullptr);
  ~DOdarEvuzivo() override;

  // --- Published properties ---------------------------------------------
  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(const std::string& name);
  // True while open; otherwise whether the table's ".dat" file exists in the
  // database's store (a closed database is opened for the test and closed).
  bool Exists();
  std::string CurrentVersion() const { return "6.30 "; }
  void SetCurrentVersion(const std::string&) {}
  const std::string& TableName() const { return tableName_; }
  void SetTableName(const std::string& name);
  const std::string& DatabaseName() const { return databaseName_; }
  // Closes the dataset and clears DatabaseFileName.
  void SetDatabaseName(const std::string& name);
  const std::string& DatabaseFileName() const { return databaseFileName_; }
  // Closes the dataset and clears DatabaseName.
  void SetDatabaseFileName(const std::string& fileName);
  const std::string& IndexName() const { return indexName_; }
  // While open: the named index becomes current and the rows are built
  // again; a failure puts the previous index back. Clears IndexFieldNames.
  void SetIndexName(const std::string& name);
  const std::string& IndexFieldNames() const { return indexFieldNames_; }
  // The first index whose leading fields are these (case-sensitive for
  // string fields). Clears IndexName.
  void SetIndexFieldNames(const std::string& fields);
  TCompressionLevel BLOBCompression() const;
  void SetBLOBCompression(TCompressionLevel level) { blobCompression_ = level; }
  int BLOBBlockSize() const;
  void SetBLOBBlockSize(int size) { blobBlockSize_ = size; }
  bool Encrypted() const;
  void SetEncrypted(bool on) { encrypted_ = on; }
  const std::string& Password() const { return client_.password; }
  void SetPassword(const std::string& password) { client_.password = password; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on);
  bool StoreDefs = false;
  bool Exclusive = false;
  const std::string& MasterFields() const { return masterFields_; }
  void SetMasterFields(const std::string& fields);
  TDataSource* MasterSource() const { return masterLink_.DataSource(); }
  // Raises "Circular datalinks are not allowed" for a source leading back here.
  void SetMasterSource(TDataSource* source);
  bool InMemory() const { return client_.inMemory; }
  void SetInMemory(bool on);
  bool AutoIndexes = false;
  bool CacheEnabled() const { return client_.cacheEnabled; }
  void SetCacheEnabled(bool on);
  bool BDELikeFilter = false;
  // Declared; the engine raises OnBuildIndexesProgress while it sorts.
  std::function<void(DOdarEvuzivo&, double percentDone, int progressProcess)> OnProgress;
  std::function<void(DOdarEvuzivo&, double percentDone, bool start, bool finish)> OnBuildIndexesProgress;
  std::function<void(DOdarEvuzivo&, int updateKind, int& updateAction)> OnUpdateRecord;

  // --- Table operations (each refuses an open dataset unless it says so) --
  void CreateTable();
  void DeleteTable();
  void RenameTable(const std::string& newName);
  // While open.
  void AddIndex(const std::string& name, const std::string& fields, TIndexOptions options,
                const std::string& descFields = {}, const std::string& caseInsFields = {});
  void DeleteIndex(const std::string& name);
  std::string CreateTemporaryIndex(const std::string& fields, const std::string& descFields = {},
                                   const std::string& caseInsFields = {});
  // While open: posts a pending change and removes every record (and its
  // blob values) by emptying the table's files; other datasets on the table
  // see it at their next access.
  void EmptyTable();
  // Creates this table from the field definitions of dataSource's dataset
  // (types it cannot hold are skipped, long names cut) and `indexDefs`
  // (null: none; an index on a skipped field is skipped), then copies every
  // record. What was skipped or failed is added to `log`, a line each ending
  // in CR LF; a record that cannot be added is logged and the copy goes on.
  // The source is opened for the copy when it is closed; this table is
  // closed again at the end.
  void ImportTable(TDataSource* dataSource, const TIndexDefs* indexDefs, std::string& log);
  // Gives the table the definitions of FieldDefs and IndexDefs, keeping its
  // records (fields matched by name): the table is renamed to name +
  // "_backup", created anew and filled from the backup, which is then
  // deleted. On failure the backup gets its name back.
  void RestructureTable();
  // Copies an in-memory table back into the database's store.
  void InternalSaveTable();
  // While open: writes what the table holds back in its write-behind log to
  // its files now. Closing writes it too but only reports a failure through
  // the engine's message handler; a caller that must know calls this first,
  // which throws the engine's error (a full disk names its cause).
  void FlushBuffers();
  // While open: reads the table's files whole once and checks that its
  // records and blob directory agree with them (RIrodEzurArurodo::VerifyFiles);
  // throws the engine's corruption error, naming the table, when they do not.
  // Reads only: a caller that must not start changes on a damaged table calls
  // this first.
  void VerifyFiles();

  // --- Ranges over the current index -------------------------------------
  // Keeps the records whose leading key fields lie between the two keys
  // (as many fields as values given), each end inclusive unless said.
  void SetRange(const std::vector<Variant>& start, const std::vector<Variant>& end,
                bool startExclusive = false, bool endExclusive = false);
  void CancelRange();

  // --- Framework operations ----------------------------------------------
  bool Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) override;
  Variant Lookup(const std::string& keyFields, const Variant& keyValues,
                 const std::string& resultFields) override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;
  std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode) override;
  TDataSource* GetDataSource() const override { return masterLink_.DataSource(); }
  bool GetIsIndexField(TField& field) override;
  void UpdateIndexDefs() override;
  bool GetFieldData(TField& field, void* buffer) override;
  void SetFieldData(TField& field, const void* buffer) override;

  // --- For the blob stream -----------------------------------------------
  // The record buffer of the current state (null when there is none).
  TRecordBuffer BufferForState();
  // The cached value of a blob field for the record being shown or changed:
  // created (and loaded unless `forWrite`) on first use, fresh outside the
  // edit and insert states.
  std::vector<uint8_t>& CachedBlob(TField& field, bool forWrite);
  // After a stream wrote a blob field: its null flag follows the length.
  void CloseBlob(TField& field);
  bool IsReadOnlyTable() const { return readOnly_ || client_.readOnly; }

 protected:
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  bool GetRecordAt(int row, TRecordBuffer buffer) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return table_ != nullptr; }
  void InternalInitFieldDefs() override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InternalEdit() override;
  void InternalInsert() override;
  void InternalPost() override;
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalRefresh() override;
  void InternalGotoBookmark(const uint8_t* bookmark) override;
  void GetBookmarkData(TRecordBuffer buffer, uint8_t* data) override;
  void SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  int GetRecordCount() override;
  int GetRecNo() override;
  void SetRecNoValue(int n) override;
  bool GetCanModify() override { return !IsReadOnlyTable(); }
  void ClearCalcFields(TRecordBuffer buffer) override;
  void DoOnNewRecord() override;
  bool FindRecord(bool restart, bool goForward) override;
  void SetFilterText(const std::string& text) override;
  void SetFilteredValue(bool on) override;
  void SetFilterOptionsValue(TFilterOptions options) override;
  void SetOnFilterRecordValue(FilterRecordEvent handler) override;

 private:
  // A parsed filter expression and the key operation of each condition.
  struct ParsedFilter {
    TSearchParser parser;
    std::vector<TEdbKeyOperation> keys;
    bool Empty() const { return parser.Empty(); }
  };
  struct Range {
    std::vector<uint8_t> start, end;
    size_t startFields = 0, endFields = 0;
    bool startExclusive = false, endExclusive = false;
  };

  // Buffer offsets.
  size_t RecordSize() const { return recordSize_; }
  int32_t BufferRowId(TRecordBuffer b) const;
  uint8_t* CalcArea(TRecordBuffer b) const { return b + recordSize_ + 8; }

  void CheckOpenTable(const char* operation) const;
  // Whether another dataset has this (closed) dataset's table open.
  bool TableBusy();
  // Appends one record per record of `source` (from its first), copying the
  // field pairs. With a log a failed record is logged and skipped; without
  // one it raises.
  void CopyRecordsFrom(TDataSet& source, const std::vector<std::pair<TField*, TField*>>& fields,
                       std::string* log);
  void OpenTable();
  void CloseTable();
  void BuildFieldDefs();
  void SelectIndex(const std::string& indexName, const std::string& indexFieldNames, const char* operation);
  int OpenIndex(const std::string& name);
  void RefreshIfChanged();
  // Builds the visible list and re-finds the current record by row id
  // (unless `refindCursor` is false: the cursor goes before the first).
  // A filter that no index serves is tested as the records are shown:
  // the list then grows as the dataset moves on, and CompleteVisibleList
  // tests the rest.
  void BuildVisibleList(bool refindCursor = true);
  bool FilterTestedWhileShown() const;
  // Tests pending records until `count` are shown or none is left.
  void ExtendVisibleList(size_t count);
  void CompleteVisibleList() { ExtendVisibleList(SIZE_MAX); }
  // Parses `text` with `options` (empty text: nothing filtered); raises the
  // parser's and the value conversion's messages.
  ParsedFilter ParseFilter(const std::string& text, TFilterOptions options);
  TBitsArray Evaluate(const ParsedFilter& filter);
  bool Accepts(const ParsedFilter& filter, int32_t recNo, const uint8_t* image);
  bool PassesConditions(int32_t recNo, const uint8_t* image);
  int FindIndexForFields(const std::string& fields) const;
  std::string MasterExpression();
  bool InRange(const uint8_t* image) const;
  bool LimitsVisibleList() const;
  int PositionOfRowId(int32_t rowId, int hint);
  // The position of a record in the visible list, -1 when it is not shown
  // (through the position map; for the first lookups after a change that
  // shifts it, by a search on the current index's key, unless many records
  // share that key).
  int PositionOfRecord(int32_t recNo);
  // The search: the position, -1 when not shown, nothing when the run of
  // equal keys is too long to scan.
  std::optional<int> SearchPositionOfRecord(int32_t recNo);
  void InvalidatePositions() {
    positionsValid_ = false;
    searchesSinceChange_ = 0;
  }
  int32_t RecNoOfRowId(int32_t rowId);
  void FillBuffer(TRecordBuffer buffer, int32_t recNo);
  bool AcceptedByHandler(TRecordBuffer buffer);
  // The record image `buffer` as it is written: blob fields null where their
  // cached value is empty. Raises when a required field has no value.
  std::vector<uint8_t> ImageToWrite(const uint8_t* buffer) const;
  void CheckKeys(const uint8_t* image, bool inserting, bool uniqueOnly, const char* operation);
  void WriteCachedBlobs(uint8_t* image, int32_t recNo);
  // Places an added or changed record in the visible list.
  void PlaceRecord(int32_t recNo, int32_t enginePosition, int oldPosition);
  void PlaceInList(int32_t recNo, int32_t enginePosition, int oldPosition);
  void AppendImage(uint8_t* image);
  // The key operations of a Locate or Lookup, kept between calls.
  const std::vector<TEdbKeyOperation>& KeyOperations(const std::string& keyFields, const Variant& keyValues,
                                                     TLocateOptions options, bool& nullLastKey);
  int LocatePosition(const std::string& keyFields, const Variant& keyValues, TLocateOptions options);
  void MoveToPosition(int position);
  void MasterChanged();
  void MasterDisabled();
  void RebuildAndFirst();
  bool FilterActive() const { return Filtered() && !filter_.Empty(); }

  const void* owner_;
  std::string sessionName_;
  std::string tableName_;
  std::string databaseName_;
  std::string databaseFileName_;
  std::string indexName_;
  std::string indexFieldNames_;
  TCompressionLevel blobCompression_ = clNone;
  int blobBlockSize_ = 512;
  bool encrypted_ = false;
  bool readOnly_ = false;
  std::string masterFields_;
  TMasterDataLink masterLink_;

  TTableClient client_;
  TEdbDatasetBinding binding_;
  RIrodEzurArurodo* table_ = nullptr;
  std::unique_ptr<TEdbKeySearch> search_;
  size_t recordSize_ = 0;
  int bufferSize_ = 0;
  int currentIndex_ = 0;
  TRecordNumberArray visible_;       // record numbers shown, in the current index's order
  std::vector<int32_t> pending_;     // the current index's records still to be tested against the filter
  size_t pendingNext_ = 0;           // the first of them not yet tested
  std::vector<int32_t> positionOf_;  // record number -> position in visible_, -1 hidden
  bool positionsValid_ = false;
  size_t searchesSinceChange_ = 0;  // positions searched by key since the map went out of date
  int position_ = -1;               // cursor: -1 before the first, visible_.size() after the last
  int32_t cursorRowId_ = -1;        // row identifier of the record at position_
  uint32_t changeCounter_ = 0;
  bool inserting_ = false;
  std::map<int, std::vector<uint8_t>> blobCache_;  // field number -> cached value
  std::vector<uint8_t> filterBuffer_;              // OnFilterRecord and Lookup read it
  std::vector<uint8_t> keyBuffer_;                 // dsSetKey
  std::vector<uint8_t> oldBuffer_;                 // dsOldValue: the stored record
  ParsedFilter filter_;
  ParsedFilter master_;
  std::optional<Range> range_;
  std::string locateFields_;             // the key fields of the last Locate
  std::vector<int32_t> locateFieldNos_;  // and their field positions
  std::vector<TEdbKeyOperation> locateKeys_;
};

// TEdbTable: the table component the program and the tool use, DOdarEvuzivo under its public name.
class TEdbTable : public DOdarEvuzivo {
 public:
  using DOdarEvuzivo::DOdarEvuzivo;
};

}  // namespace hf
