// TmtbDBEng: the table engine of one open table. It owns the definition file,
// the data file (as TmtbRecMgr), the indexes, the blob file and the cursor of
// the table; it performs the record changes keeping every index, blob and the
// TableStatusNode consistent, and locates records by field values.
//
// Crash safety: every change (append, post, delete, empty, and the status
// writes of the close) is held in memory and committed as one through the
// table's TableJournal (what the open changes rides with the first of them),
// so a kill, a crash or a full disk leaves
// the table as it was before the change or after it. A failed change leaves
// the files as they were and reloads the table (the cursor stays on its record
// where it can). An open that finds the journal of an interrupted change plays
// it back first; one that cannot (the files are read-only, or another process
// still writes) fails with kOpenJournalPending and OpenFailureText says why.
//
// Inside a TMiniTableTransaction (SetTransaction) a change is held, not
// committed; the transaction commits the changes of all its tables as one.
//
// Callers: TmtbIFace (the facade the dataset component uses), the table
// writer's tests and hftool. One engine object serves one dataset component
// and is reused for every table that component opens. Not thread-safe: one
// thread at a time, nothing is locked inside. Sharing between processes rests
// on the sharing mode of the definition file only.
//
// Preconditions: every operation other than OpenTableFiles, CloseTableFiles and
// IsOpen needs an open table.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "minitable/blob_file.h"
#include "minitable/filter_list.h"
#include "minitable/index.h"
#include "minitable/record_manager.h"
#include "minitable/table_definition.h"
#include "minitable/table_journal.h"
#include "platform/file.h"

namespace hf {

class TMiniTableTransaction;

// The result codes of OpenTableFiles.
enum OpenResult : int {
  kOpenOk = 0,
  kOpenDefinitionLocked = -1,  // definition file not openable after all retries
  kOpenDefinitionBad = -2,     // definition file unreadable or beyond the limits
  kOpenDataFileBad = -3,       // data file missing or not openable
  kOpenIndexBad = -4,          // an index file missing, not openable or damaged, or an index that
                               // disagrees with the records (OpenFailureText says which)
  kOpenStatusBad = -5,         // blob file, TableStatusNode or free-record chain unreadable, or no index
  kOpenPositionBad = -6,       // data file compaction or positioning on the first record failed
  kOpenJournalPending = -7,    // an interrupted change could not be rolled back (see OpenFailureText)
};

// Open modes as passed by the dataset component.
inline constexpr uint32_t kModeReadWriteDenyWrite = kOpenReadWrite | kOpenShareDenyWrite;
inline constexpr uint32_t kModeReadDenyWrite = kOpenRead | kOpenShareDenyWrite;
inline constexpr uint32_t kModeReadDenyNone = kOpenRead | kOpenShareDenyNone;

struct FieldInfoResult {
  int offset = 0;
  char type = 'X';
  int size = 0;
};

struct IndexInfoResult {
  std::string name;
  uint32_t options = 0;
  std::string fields;  // key field names joined by ";"
};

// TmtbDBEng: the table-file engine of one open table: its files, cursor and record changes.
class TmtbDBEng : public TmtbRecMgr, public TIndexKeys {
 public:
  static constexpr int kCompactFreeRecordsAbove = 20;
  static constexpr int kKeepFreeRecords = 10;
  static constexpr int kRetryWaitMs = 200;
  // How often an open waits for another process's change to finish.
  static constexpr int kJournalWaits = 10;

  TmtbDBEng();
  ~TmtbDBEng() override;

  // ---- whole table ----
  int OpenTableFiles(const std::string& definitionFile, uint32_t mode, int retries);
  void CloseTableFiles();
  bool IsOpen() const { return open_; }
  bool ReadOnly() const { return readOnly_; }
  // Why the last OpenTableFiles failed, naming the file, where more can be
  // said than its result code ("... does not exist"); empty otherwise.
  const std::string& OpenFailureText() const { return openFailure_; }
  // Whether each change is on the disk before it returns (the default); see
  // TableJournal::SetSynchronous. Kept across opens.
  void SetSynchronous(bool on) { journal_.SetSynchronous(on); }
  const std::string& DefinitionFileName() const { return name_; }

  int FieldCount() const { return int(def_.fields.size()); }
  int IndexCount() const { return int(def_.indexes.size()); }
  TFieldDef FieldDefinition(int n) const;
  TIndexDef IndexDefinition(int n) const;
  int IndexNumberByName(const std::string& name) const;
  const TableDefinition& Definition() const { return def_; }
  int FormatLevel() const { return def_.formatLevel; }
  bool HasBlobFile() const { return blobFile_.IsOpen(); }

  // ---- record images ----
  void GetCurrentImage(uint8_t* target) const;
  void PutCurrentImage(const uint8_t* source);
  void InitRecord(uint8_t* target);
  FieldInfoResult FieldInfo(int n) const;
  std::string FieldName(int n) const;
  IndexInfoResult IndexInfo(int n) const;
  std::string SelectedIndexName() const;
  int SelectedIndexFieldCount() const;
  std::string SelectedIndexFieldName(int k) const;
  int SelectedIndex() const { return sel_; }

  // ---- cursor ----
  void SelectIndex(int n);
  void First();
  void Last();
  void Next();
  void Prior();
  int MoveToPosition(int p);
  int Position() const;
  int RecordCount();
  int32_t CurrentRecordNumber() const { return current_; }
  bool HasCurrentRecord() const { return current_ != -1; }
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool Found() const { return found_; }
  bool GotoRecord(int32_t n);
  int32_t RecordReadable(int32_t n);

  // ---- ranges ----
  // values: one text per key field of the selected index, in key order; key
  // fields 0..lastField are set from them, the others extend the range.
  void SetRangeStart(const std::vector<std::string>& values, int lastField);
  void SetRangeEnd(const std::vector<std::string>& values, int lastField);
  void ApplyRange();
  void CancelRange();

  // ---- changes ----
  void BeginEdit();
  void Append();
  void Post();
  void Delete();
  void EmptyTable();

  // ---- locating ----
  int FindIndexForFields(std::vector<int>& fields, bool caseInsensitive) const;
  bool LocateByFields(const std::vector<int>& fields, uint8_t* key, bool moveCursor, bool caseInsensitive,
                      int partialLength, int index);

  // ---- blobs ----
  // Fetch (blob code 0): the field's TBlob loaded with the value of `record`,
  // whose image (presence byte and first block offset) is `image`, or read
  // from the file when `image` is null. Null when the table has no blob file
  // or the field is no blob field.
  TBlob* FetchBlob(int field, int32_t record, const uint8_t* image);
  // SaveBlobs: number of fields whose offset or presence changed in `image`.
  int SaveBlobs(int32_t record, uint8_t* image);
  void FreeBlobs(const uint8_t* image);
  void ResetBlobs();
  // Called by blob compaction: the value of `field` in `record` moved.
  void UpdateBlobPointer(int32_t record, int32_t field, int32_t offset);

  // ---- filtering (the dataset's Filter and OnFilterRecord) ----
  void SetFilterCallbacks(TRecordFilter expression, TRecordFilter onFilterRecord);
  void SetActiveFilters(bool onFilterRecordActive, bool expressionActive);
  void SetFiltering(bool on);
  bool Filtering() const { return filtering_; }
  void FilteredFirst();
  void FilteredLast();
  void FilteredNext();
  void FilteredPrior();
  // Puts the cursor on a record that passes the filters (after a change).
  void Resync();

  // ---- text conversion (range values, default values) ----
  // Converts `text` into field n of `image`; an empty text leaves it null.
  // Throws EMTBError or EConvertError.
  void TextToField(const std::string& text, int n, uint8_t* image, int maxLength = -1) const;

  // ---- comparisons ----
  int CompareKeys(int index, const uint8_t* a, const uint8_t* b) override;
  int ComparePrefix(int index, const uint8_t* key, const uint8_t* prefix) override;
  void ReadKeyRecord(int32_t record, uint8_t* target) override { ReadRecord(record, target); }
  int32_t KeyRecordLength() const override { return RecordLength(); }
  void MakePrefix(int index, const uint8_t* image, uint8_t* prefix) const;
  void LowPattern(int index, uint8_t* image) const;
  void HighPattern(int index, uint8_t* image) const;

  // ---- transactions (called by TMiniTableTransaction) ----
  // While set, changes are held until the transaction commits them.
  void SetTransaction(TMiniTableTransaction* transaction) { transaction_ = transaction; }
  TMiniTableTransaction* Transaction() const { return transaction_; }
  TableJournal& Journal() { return journal_; }
  // Writes, as part of the change held, what CloseTableFiles writes (status,
  // free-record and free-node chains, blob compaction), so that a close
  // right after the commit has nothing left to write.
  void WriteClosingState();
  // Drops the held changes and reloads the table from its files, the cursor
  // back on its record where it can be; a close before the next change then
  // writes nothing, leaving the files as they were.
  void DropChanges();

  // ---- damage ----
  // Rebuilds every index of the table from its data file (and the free-record
  // chain and status from a scan of it) as one change: the remedy for an
  // open that failed with kOpenIndexBad. Opens the table itself, writable and
  // without the check of its indexes, and closes it again. Throws
  // EViduDoDBError when the table cannot be opened or two records hold the
  // same primary key (nothing is written then).
  void RebuildIndexes(const std::string& definitionFile);

  // ---- inspection (tests, hftool) ----
  const TableStatus& Status() const { return status_; }
  TMiniTableIndex& Indexes() { return indexes_; }
  TBlobFile& BlobFile() { return blobFile_; }
  int32_t RangeFirst() const { return rangeFirst_; }
  int32_t RangeLast() const { return rangeLast_; }
  // Result of the data-file compaction run by OpenTableFiles: 1 or -1.
  int CompactDataFile();

 private:
  int OpenSteps(const std::string& name, uint32_t mode, int retries);
  // Opens the definition file as `om` asks, with retries while it is in use.
  int OpenDefinitionFile(const std::string& name, OpenMode om, int retries);
  // Plays back the journal of an interrupted change, when there is one.
  int SettleJournal(const std::string& name, OpenMode om, int retries);
  // Throws EViduDoDBError (the index-corruption text, naming the table, the
  // index and what disagrees) when an index does not list every live record
  // exactly once in key order.
  void CheckIndexes();
  void RebuildFromRecords();
  void RebuildFromRecordsAsOneChange();
  // Runs one change and commits it; on failure puts everything back.
  template <typename Body>
  void Change(Body body);
  // Reopens the table after a failed change and goes back to `record`.
  void ReloadAfterFailedChange(int32_t record);
  void AppendRecord();
  void PostRecord();
  void DeleteRecord();
  void EmptyAllRecords();
  int CompareField(const TFieldDef& f, const uint8_t* a, const uint8_t* b, bool caseInsensitive,
                   int limit) const;
  int CompareIndexFields(int index, const uint8_t* a, const uint8_t* b) const;
  TIndex& Sel() { return indexes_.Item(sel_); }
  void SetFullRange(int n);
  void LoadCurrent();
  void MarkEmpty();
  // No record left in the range: its bounds (work buffers 1 and 2) go back
  // to the patterns they came from (3 and 4), and the cursor marks empty.
  void MarkRangeEmpty();
  // The cursor of a walk that must leave it where it was: the record, its
  // position and ends, and the selected index's own cursor.
  struct SavedPosition {
    int32_t current, absPos;
    bool bof, eof;
  };
  SavedPosition SavePosition();
  // Puts the saved cursor back (the index's quietly); the record is not read.
  void RestorePosition(const SavedPosition& saved);
  void CheckRangeEmpty();
  void WriteStatus();
  void PositionOn(const uint8_t* image);
  int32_t SearchAtOrAfter(TIndex& x, const uint8_t* key);
  int32_t SearchAtOrBefore(TIndex& x, const uint8_t* key);
  void AdjustRangeAfterInsert(int32_t n, const uint8_t* image);
  void RecomputeRangeAfterRemoval(int32_t c, bool wasFirst, bool wasLast);
  void RecoverCursor();
  bool InRange(const uint8_t* image);
  void InsertIntoIndex(int i, int32_t record, const uint8_t* image, bool search = true);
  void SetRangeKey(const std::vector<std::string>& values, int lastField, bool low);
  bool LocateMatches(const std::vector<int>& fields, const uint8_t* key, const uint8_t* rec, bool ci,
                     int partialLength) const;
  void UnfilteredFirst();
  void UnfilteredLast();
  void UnfilteredEnd(bool last);
  void UnfilteredNext();
  void UnfilteredPrior();
  bool FilteredMove(bool forward, bool testCurrent, bool move);
  bool PassesFilter(int32_t n, const uint8_t* image);
  void FullPass(bool force);
  void FilterAfterChange(int32_t n, const uint8_t* image, bool reevaluate);

  bool open_ = false;
  bool statusLoaded_ = false;
  bool readOnly_ = true;
  bool rebuilding_ = false;
  bool closingStateWritten_ = false;              // by WriteClosingState, since the last change
  TMiniTableTransaction* transaction_ = nullptr;  // holding the changes, when set  // the open of
                                                  // RebuildIndexes: indexes not checked, free records scanned
  std::string name_;
  uint32_t mode_ = 0;
  std::string openFailure_;
  std::unique_ptr<File> defFile_;
  TableJournal journal_;  // the files of the open table, holding the change in progress
  TableDefinition def_;
  TMiniTableIndex indexes_;
  TBlobFile blobFile_;
  std::vector<std::unique_ptr<TBlob>> blobs_;  // one per blob field
  std::vector<int> blobOfField_;               // field -> index in blobs_, or -1
  TableStatus status_;

  int sel_ = 0;
  int32_t current_ = -1;
  bool bof_ = true;
  bool eof_ = true;
  int32_t rangeFirst_ = -1;
  int32_t rangeLast_ = -1;
  int32_t rangeStart_ = 1;
  int32_t absPos_ = 1;
  int32_t rangeCount_ = 0;

  bool filtering_ = false;
  bool found_ = false;
  TFilterList filter_;
  std::vector<uint8_t> scratch_;
};

}  // namespace hf
