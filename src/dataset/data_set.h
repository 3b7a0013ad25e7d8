// TDataSet: the base of every table component (the table-file component and
// the table engine's component derive from it).
//
// The framework owns the dataset's state, its window of record buffers, its
// fields, field and index definitions, the Before/After events and its data
// sources; the component that derives from it owns the storage and answers
// the overridable operations below. The framework calls them in these
// situations:
//
//   Open     InternalOpen (the component builds field definitions, creates
//            or binds fields with CreateFields/BindFields, sets the bookmark
//            size and calculated-field size), then AllocRecordBuffer for
//            every buffer of the window, the spare buffer and the row buffer,
//            then GetRecord(gmNext) until the window is full or the end is
//            reached.
//   Close    InternalClose, then FreeRecordBuffer for every buffer.
//   First    InternalFirst, then GetRecord(gmNext) to fill the window.
//   Last     InternalLast, then GetRecord(gmPrior).
//   Next / Prior / MoveBy
//            GetRecord(gmNext / gmPrior) after placing the cursor on the
//            window's last / first buffer (InternalSetToRecord for a buffer
//            whose bookmark flag is bfCurrent, InternalFirst for bfBOF,
//            InternalLast for bfEOF).
//   Resync   (after Post, Delete, Cancel, GotoBookmark, Locate)
//            GetRecord(gmCurrent), falling back to gmNext and gmPrior, then
//            fills the window around that record.
//   Edit     InternalEdit.
//   Insert / Append
//            InternalInitRecord (through InitRecord), ClearCalcFields,
//            SetBookmarkFlag, SetBookmarkData (Insert), InternalInsert,
//            DoOnNewRecord.
//   Post     InternalPost; Cancel: InternalCancel; Delete: InternalDelete.
//   AppendRecord / InsertRecord
//            InternalInitRecord, then InternalAddRecord with the filled buffer.
//   Refresh  InternalRefresh, then Resync.
//   GetBookmark / GotoBookmark
//            GetBookmarkData; InternalGotoBookmark, then Resync.
//   ReadRow  GetRecordAt into the row buffer, then the calculated fields.
//   RecordCount / RecNo / SetRecNo
//            GetRecordCount / GetRecNo / SetRecNoValue.
//   Filter, Filtered, FilterOptions, OnFilterRecord
//            SetFilterText, SetFilteredValue, SetFilterOptionsValue,
//            SetOnFilterRecordValue (the component applies them).
//   Field reads and writes call GetFieldData / SetFieldData with native data.
//
// Every operation that stores or finds data is pure or raises "Operation
// not supported", so a component cannot drop a change by forgetting one.
//
// Which record buffer a field reads depends on State() (browse: the active
// buffer; calculated fields: CalcBuffer(); a row read: RowBuffer(); filter,
// key, old-value and the other temporary states: buffers the component
// keeps). Components use SetTempState / RestoreState to evaluate fields on
// such buffers.
//
// Change events for views (see TDataEvent): every move of the current record
// sends deCurrentMoved; a post, delete or direct append sends deRowInserted,
// deRowRemoved or deRowChanged at the row it touched when the component
// counts its rows in order (IsSequenced), else deRowsReset; opening,
// closing, Refresh and a component's rebuild of its rows (filter, index,
// range, master change) send deRowsReset.
//
// Errors are EDatabaseError with the framework's message texts; a failed
// Open leaves the dataset closed. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/variant.h"
#include "dataset/db_types.h"
#include "dataset/field.h"
#include "dataset/field_defs.h"
#include "dataset/stream.h"

namespace hf {

class TDataSource;

using TRecordBuffer = uint8_t*;
using TBookmark = std::vector<uint8_t>;

class TDataSet {
 public:
  using Event = std::function<void(TDataSet&)>;
  using FilterRecordEvent = std::function<void(TDataSet&, bool& accept)>;
  using ErrorEvent = std::function<void(TDataSet&, const EDatabaseError&, TDataAction&)>;

  TDataSet();
  virtual ~TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  std::string Name;
  int Tag = 0;

  // --- Opening and closing -------------------------------------------------
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool Active() const { return state_ != TDataSetState::dsInactive; }
  void SetActive(bool on);
  TDataSetState State() const { return state_; }

  // --- Navigation ----------------------------------------------------------
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves up to `distance` records (negative: backwards); returns the number
  // of records moved.
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return Active() && recordCount_ == 0 && state_ != TDataSetState::dsInsert; }
  int RecordCount() {
    CheckActive();
    return GetRecordCount();
  }
  int RecNo() {
    CheckActive();
    return GetRecNo();
  }
  void SetRecNo(int n) {
    CheckActive();
    SetRecNoValue(n);
  }
  // Re-reads the window around the current record.
  void Refresh();
  // Reads row `row` (0-based, in the dataset's current order, filter and
  // range) into the row buffer and runs `read` while field reads come from
  // that row (state dsRowRead). The current record does not move, a pending
  // edit or insert stays pending, and no event is sent. Returns false,
  // without calling `read`, when there is no such row. Fields must not be
  // written inside `read`.
  bool ReadRow(int row, const std::function<void()>& read);

  // --- Changing records ----------------------------------------------------
  void Edit();
  void Insert();
  void Append();
  void Post();
  void Cancel();
  void Delete();
  // Posts a pending change (or cancels an unmodified insert).
  void CheckBrowseMode();
  // Adds a record with the given values in field order (null skips) in one
  // step: the component's InternalAddRecord stores it, without Post.
  void AppendRecord(const std::vector<Variant>& values) { AddRecord(values, true); }
  void InsertRecord(const std::vector<Variant>& values) { AddRecord(values, false); }
  bool Modified() const { return modified_; }
  bool CanModify() { return GetCanModify(); }
  // Writes the pending values of data-aware controls into the record.
  void UpdateRecord();

  // --- Fields --------------------------------------------------------------
  // Adds a persistent field (bound by name at open). Only while closed.
  TField& AddField(std::unique_ptr<TField> field);
  // Removes and destroys a persistent field. Only while closed.
  void RemoveField(TField& field);
  int FieldCount() const { return int(fields_.size()); }
  TField& Field(int index) const { return *fields_[size_t(index)]; }
  const std::vector<TField*>& Fields() const { return fieldList_; }
  TField* FindField(const std::string& fieldName) const;
  // Raises "Field 'x' not found".
  TField& FieldByName(const std::string& fieldName) const;
  TField* FieldByNumber(int fieldNo) const;
  // Resolves "a;b" to fields; raises for an unknown name.
  std::vector<TField*> GetFieldList(const std::string& fieldNames) const;
  bool DefaultFields() const { return defaultFields_; }
  TFieldDefs& FieldDefs() { return fieldDefs_; }
  TIndexDefs& IndexDefs() { return indexDefs_; }
  void GetFieldNames(std::vector<std::string>& names) const;
  // Reads the field definitions without opening (InitFieldDefs).
  void UpdateFieldDefs() { InitFieldDefs(); }

  // --- Bookmarks -----------------------------------------------------------
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark) = 0;
  // <0, 0 or >0 by the order of the two bookmarked records.
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b) = 0;
  int BookmarkSize() const { return bookmarkSize_; }

  // --- Searching and filtering --------------------------------------------
  // Locate, Lookup and the Find operations raise "Operation not supported"
  // unless the component implements them.
  virtual bool Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options);
  virtual Variant Lookup(const std::string& keyFields, const Variant& keyValues,
                         const std::string& resultFields);
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool Found() const { return found_; }
  const std::string& Filter() const { return filterText_; }
  void SetFilter(const std::string& text) { SetFilterText(text); }
  bool Filtered() const { return filtered_; }
  void SetFiltered(bool on) { SetFilteredValue(on); }
  TFilterOptions FilterOptions() const { return filterOptions_; }
  void SetFilterOptions(TFilterOptions options) { SetFilterOptionsValue(options); }
  const FilterRecordEvent& OnFilterRecord() const { return onFilterRecord_; }
  void SetOnFilterRecord(FilterRecordEvent handler) { SetOnFilterRecordValue(std::move(handler)); }

  // --- Blobs ---------------------------------------------------------------
  virtual std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode);

  // --- Data sources and master-detail -------------------------------------
  // True when following `source` to its dataset and on through the masters
  // of each dataset reaches this dataset (a link from it would be circular).
  bool SourceLeadsHere(const TDataSource* source) const;
  virtual TDataSource* GetDataSource() const { return nullptr; }
  // Whether `field` is a key field of the selected index (component-defined).
  virtual bool GetIsIndexField(TField& field) { return false; }
  // Rebuilds IndexDefs from the underlying table (component-defined).
  virtual void UpdateIndexDefs() {}
  // Master and detail fields for master-detail links (component-defined).
  virtual void GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) {}

  // --- Events --------------------------------------------------------------
  bool AutoCalcFields = true;
  Event BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  Event BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  Event BeforePost, AfterPost, BeforeCancel, AfterCancel;
  Event BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  Event OnCalcFields, OnNewRecord;
  ErrorEvent OnDeleteError, OnEditError, OnPostError;
  // The application's exception handler: receives errors that a component
  // reports instead of raising (filter callbacks, blob stream destruction).
  // Without one they are dropped.
  std::function<void(const std::exception&)> OnException;
  // Passes the exception being handled (call it inside a catch block) to the
  // component's InternalHandleException.
  void HandleException() { InternalHandleException(); }

  // --- Used by fields and data links ----------------------------------------
  // Native data of `field` in the buffer of the current state; false when
  // null. A null `buffer` only asks whether the field has a value.
  virtual bool GetFieldData(TField& field, void* buffer) = 0;
  // Stores native data (nullptr: null) into the buffer of the current state.
  virtual void SetFieldData(TField& field, const void* buffer) = 0;
  // Value of `field` in a temporary state (old value, new value).
  virtual Variant GetStateFieldValue(TDataSetState state, TField& field);
  void DataEvent(TDataEvent event, TField* field = nullptr, int info = 0);
  // The window as data links see it.
  int BufferCount() const { return bufferCount_; }
  int ActiveRecord() const { return activeRecord_; }
  int WindowRecordCount() const { return recordCount_; }
  // Makes buffer `index` of the window the active one (data links reading
  // other rows); returns the previous index.
  int SetActiveRecordIndex(int index);
  void RegisterDataSource(TDataSource* source);
  void UnregisterDataSource(TDataSource* source);
  // Recomputes the buffer window size from the data links.
  void UpdateBufferCount();

  // Enters a temporary state for evaluating fields on a component buffer;
  // returns the state to restore.
  TDataSetState SetTempState(TDataSetState state);
  void RestoreState(TDataSetState state);
  // What Lookup returns: the values of `fieldNames` (";"-separated) read in
  // the temporary state `state` (the component has filled that state's
  // buffer): one field's value, or an array of the values in the order named.
  Variant FieldValuesIn(TDataSetState state, const std::string& fieldNames);

 protected:
  // --- Overridable operations ---------------------------------------------
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalInitFieldDefs() {}
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalSetToRecord(TRecordBuffer buffer) {}
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  // Stores the active buffer (edit: the record it was read from; insert: a
  // new record). Raises to keep the dataset in its edit or insert state.
  virtual void InternalPost() = 0;
  virtual void InternalCancel() {}
  // Removes the record the cursor stands on.
  virtual void InternalDelete() = 0;
  // Stores `buffer` as a new record (AppendRecord / InsertRecord).
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append) = 0;
  virtual void InternalRefresh() {}
  // Places the cursor on the bookmarked record (or raises).
  virtual void InternalGotoBookmark(const uint8_t* bookmark) = 0;
  // Copies row `row` (0-based, as ReadRow) into `buffer` without moving the
  // cursor or changing anything the dataset shows; false when there is no
  // such row. The framework computes the calculated fields afterwards.
  virtual bool GetRecordAt(int row, TRecordBuffer buffer) = 0;
  // Passes the exception being handled (call it inside a catch block) to
  // OnException.
  virtual void InternalHandleException();
  virtual void GetBookmarkData(TRecordBuffer buffer, uint8_t* data) = 0;
  virtual void SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
  virtual int GetRecordCount() = 0;
  // 1-based position of the active record, 0 or less when unknown.
  virtual int GetRecNo() = 0;
  virtual void SetRecNoValue(int n) = 0;
  // True when GetRecNo and GetRecordCount count the rows the dataset shows
  // (row change events then name their row).
  virtual bool IsSequenced() { return true; }
  virtual bool GetCanModify() { return true; }
  virtual void ClearCalcFields(TRecordBuffer buffer) {}
  virtual void DoOnNewRecord();
  virtual bool FindRecord(bool restart, bool goForward);
  virtual void SetFilterText(const std::string& text) { filterText_ = text; }
  virtual void SetFilteredValue(bool on) { filtered_ = on; }
  virtual void SetFilterOptionsValue(TFilterOptions options) { filterOptions_ = options; }
  virtual void SetOnFilterRecordValue(FilterRecordEvent handler) { onFilterRecord_ = std::move(handler); }
  // Framework step between InternalOpen and the first fetch; components call
  // these helpers from InternalOpen.
  void InitFieldDefs();
  // Creates one default field per field definition.
  void CreateFields();
  void DestroyFields();
  // Assigns field numbers to persistent data fields (by name, without case)
  // and lays out the calculated-field area. Raises for a field that has no
  // definition or whose type differs from its definition.
  void BindFields(bool binding);
  void SetBookmarkSize(int size) { bookmarkSize_ = size; }
  int CalcFieldsSize() const { return calcFieldsSize_; }

  // --- Helpers for components ---------------------------------------------
  // Changes the state and announces it (components enter dsSetKey this way).
  void SetState(TDataSetState state);
  void CheckActive() const;
  void CheckInactive() const;
  TRecordBuffer ActiveBuffer() const;
  TRecordBuffer CalcBuffer() const { return calcBuffer_; }
  // The buffer ReadRow fills (field reads in state dsRowRead).
  TRecordBuffer RowBuffer() const { return rowBuffer_; }
  // Tells views that the rows shown may all have changed (the component
  // rebuilt its list: filter, index, range or master change).
  void NotifyRowsReset() { DataEvent(TDataEvent::deRowsReset); }
  // The record of the window that the cursor stands on (InternalSetToRecord).
  void UpdateCursorPos();
  // Forgets which buffer the cursor stands on.
  void CursorPosChanged() { currentRecord_ = -1; }
  enum class ResyncMode { kDefault, kExact, kCenter, kExactCenter };
  void Resync(ResyncMode mode);
  // Computes calculated and lookup fields of `buffer`.
  void GetCalcFields(TRecordBuffer buffer);
  void InitRecord(TRecordBuffer buffer);
  void SetFound(bool on) { found_ = on; }
  void SetModified(bool on) { modified_ = on; }
  void DoBeforeScroll() {
    if (BeforeScroll) BeforeScroll(*this);
  }
  // Sends deCurrentMoved, then runs AfterScroll.
  void DoAfterScroll();
  // Raises "Dataset not in edit or insert mode" unless editing or inserting.
  void CheckEditState() const;
  bool IsFilteredView() const { return filtered_; }
  const std::vector<TDataSource*>& DataSources() const { return dataSources_; }
  // Fields' Modified flags of blob fields are cleared after post and cancel.
  void ClearBlobModified();

 private:
  void OpenCursor();
  void CloseCursor();
  void AllocateBuffers(int count);
  void FreeBuffers();
  void ClearBuffers();
  void SetCurrentRecord(int index);
  bool GetNextRecord();
  bool GetPriorRecord();
  int FillNext(int count);
  int FillPrior(int count);
  void MoveBuffer(int from, int to);
  void CheckRequiredFields();
  void CalculateFields(TRecordBuffer buffer);
  void BeginInsertAppend();
  void AddRecord(const std::vector<Variant>& values, bool append);
  void EndInsertAppend();
  bool HandleError(const ErrorEvent& handler, const EDatabaseError& e);
  struct RowSnapshot {
    int count = -1;
    int recNo = 0;
  };
  RowSnapshot SnapshotRows();
  // The row events of a stored insert, edit or delete, from the rows before.
  void NotifyRowChanges(const RowSnapshot& before, TDataSetState change);
  void NotifyCurrentMoved();

  TDataSetState state_ = TDataSetState::dsInactive;
  TDataSetState savedState_ = TDataSetState::dsInactive;  // before a temporary state
  std::vector<TRecordBuffer> buffers_;                    // window plus one spare buffer at the end
  int bufferCount_ = 0;                                   // buffers in the window
  int recordCount_ = 0;                                   // filled buffers of the window
  int activeRecord_ = 0;                                  // index of the active buffer
  int currentRecord_ = -1;                                // buffer the cursor stands on, −1 unknown
  int scrollShift_ = 0;                                   // rows the window contents moved during one MoveBy
  TRecordBuffer calcBuffer_ = nullptr;
  TRecordBuffer rowBuffer_ = nullptr;  // ReadRow's buffer, allocated with the window
  bool bof_ = true;
  bool eof_ = true;
  bool modified_ = false;
  bool found_ = false;
  bool defaultFields_ = false;
  int bookmarkSize_ = 0;
  int calcFieldsSize_ = 0;
  std::vector<std::unique_ptr<TField>> fields_;
  std::vector<TField*> fieldList_;
  std::vector<TField*> boundByName_;  // persistent fields numbered by BindFields
  TFieldDefs fieldDefs_;
  TIndexDefs indexDefs_;
  std::vector<TDataSource*> dataSources_;
  std::string filterText_;
  bool filtered_ = false;
  TFilterOptions filterOptions_;
  FilterRecordEvent onFilterRecord_;
};

}  // namespace hf
