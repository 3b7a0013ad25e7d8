// TMiniTable: the dataset component over one table of the table-file engine.
// The browser and the updater reach table files only through it: Open, Close,
// First, Next, Eof, RecordCount, RecNo, FieldByName, Edit, Append, Post,
// Locate on one or two fields, EmptyTable.
//
// It owns one TmtbIFace (reused across opens), the TExprFilter of its Filter
// text, the index definitions and a master data link. The dataset framework
// calls the overridden operations below; each one says what it does with the
// engine.
//
// Record buffer (one per buffered row, zero-filled, R + 1 + C + 16 bytes; R
// is the record length, C the calculated-field size):
//
//   offset        size  content
//   0             R     record image exactly as in the data file
//   R             1     spare
//   R + 1         C     calculated and lookup fields: per field a not-null
//                       byte and the value, at the field's offset
//   R + 1 + C     4     record position: 1-based within the range, -1 new
//   R + 5 + C     1     edit flag: 0 none, 1 being edited, 2 deleted
//   R + 6 + C     1     bookmark flag of the framework
//   R + 7 + C     2     spare
//   R + 9 + C     8     bookmark: the record number twice (two int32)
//
// Besides the window's buffers it keeps a filter buffer (record image while
// filters and Locate assign field values), low and high key buffers and a
// temporary buffer for old values, each of the same size.
//
// Errors are EDatabaseError unless an engine exception class is named. A
// failed open leaves the dataset closed. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dataset/data_set.h"
#include "dataset/data_source.h"
#include "minitable/filter_expression.h"
#include "minitable/mtb_iface.h"

namespace hf {

class TMiniTable : public TDataSet {
 public:
  TMiniTable();
  ~TMiniTable() override;

  // --- Published properties ---------------------------------------------
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on);
  const std::string& TableName() const { return tableName_; }
  // Only while closed; a different name clears IndexName.
  void SetTableName(const std::string& name);
  const std::string& IndexName() const { return indexName_; }
  // Empty selects index 0; an unknown name raises "<name> is not a valid
  // index name" (while open at once, else at open).
  void SetIndexName(const std::string& name);
  const std::string& MasterFields() const { return masterFields_; }
  void SetMasterFields(const std::string& fields);
  TDataSource* MasterSource() const { return masterLink_.DataSource(); }
  // Raises "Circular datalinks are not allowed" for a source that leads back
  // to this dataset.
  void SetMasterSource(TDataSource* source);
  std::string About = "V5.2";
  // Retries, 200 ms apart, while the definition file is locked.
  int OpenRetryCount = 0;

  // --- Operations ------------------------------------------------------
  // Posts a pending edit, removes every record and its text, goes to the
  // (empty) first record.
  void EmptyTable();
  bool Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) override;
  Variant Lookup(const std::string& keyFields, const Variant& keyValues,
                 const std::string& resultFields) override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;
  std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode) override;
  TDataSource* GetDataSource() const override { return masterLink_.DataSource(); }
  void GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) override;
  bool GetIsIndexField(TField& field) override;
  void UpdateIndexDefs() override;
  bool GetFieldData(TField& field, void* buffer) override;
  void SetFieldData(TField& field, const void* buffer) override;
  Variant GetStateFieldValue(TDataSetState state, TField& field) override;

  // The record buffer that field access uses in the current state (null
  // when there is none); used by the blob stream.
  TRecordBuffer BufferForState();
  // Record number held by a buffer's bookmark.
  int32_t BufferRecordNumber(TRecordBuffer buffer) const;
  TmtbIFace& Engine() { return iface_; }

 protected:
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return iface_.IsOpen(); }
  void InternalInitFieldDefs() override;
  bool GetRecordAt(int row, TRecordBuffer buffer) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalRefresh() override {}
  void InternalGotoBookmark(const uint8_t* bookmark) override;
  void GetBookmarkData(TRecordBuffer buffer, uint8_t* data) override;
  void SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  int GetRecordCount() override;
  int GetRecNo() override;
  void SetRecNoValue(int n) override;
  bool IsSequenced() override { return !Filtered(); }
  bool GetCanModify() override;
  void ClearCalcFields(TRecordBuffer buffer) override;
  void DoOnNewRecord() override;
  bool FindRecord(bool restart, bool goForward) override;
  void SetFilterText(const std::string& text) override;
  void SetFilteredValue(bool on) override;
  void SetFilterOptionsValue(TFilterOptions options) override;
  void SetOnFilterRecordValue(FilterRecordEvent handler) override;

 private:
  enum class Navigation { kNone, kFirst, kLast };

  // Offsets inside a record buffer.
  int PositionOffset() const { return recordLength_ + 1 + CalcFieldsSize(); }
  int EditFlagOffset() const { return PositionOffset() + 4; }
  int BookmarkFlagOffset() const { return PositionOffset() + 5; }
  int BookmarkOffset() const { return PositionOffset() + 8; }
  int32_t BufferPosition(TRecordBuffer b) const;

  void BuildFieldDefs();
  void CheckAndConfigureFields();
  void SelectIndexByName(const std::string& name);
  bool ExpressionActive() const { return expr_.Active(); }
  void ActivateExpression(bool on);
  // Engine filtering off, active filters told again, on when either is active.
  void RefreshFiltering();
  bool ExpressionCallback(const uint8_t* image);
  bool RecordCallback(const uint8_t* image);
  void MasterChanged();
  void MasterDisabled();
  bool LocateRecord(const std::string& keyFields, const Variant& keyValues, TLocateOptions options,
                    bool moveCursor);

  // The dataset's fields as the filter expression sees them: by name, and
  // their values in the filter buffer.
  class FilterFields : public TFilterFieldSource {
   public:
    explicit FilterFields(TMiniTable& table) : table_(table) {}
    FilterField FindField(const std::string& name) override;
    Variant FieldValue(int id) override;

   private:
    TMiniTable& table_;
  };

  TmtbIFace iface_;
  TExprFilter expr_;
  FilterFields filterFields_{*this};
  TMasterDataLink masterLink_;
  bool readOnly_ = false;
  std::string tableName_;
  std::string indexName_;
  std::string masterFields_;
  std::vector<FieldInfoResult> fieldInfo_;  // offset, letter and size per table field
  int recordLength_ = 0;
  int bufferSize_ = 0;
  std::vector<uint8_t> filterBuffer_;
  std::vector<uint8_t> lowKeyBuffer_;
  std::vector<uint8_t> highKeyBuffer_;
  std::vector<uint8_t> tempBuffer_;
  int savedPosition_ = -1;
  Navigation lastNavigation_ = Navigation::kNone;
  bool writable_ = false;
  bool onFilterAssigned_ = false;
  bool firstFetch_ = false;
};

}  // namespace hf
