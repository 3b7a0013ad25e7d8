// A small in-memory dataset used to drive the framework in tests: rows kept
// in a vector in insertion order, filtering through OnFilterRecord, a master
// link on one field, bookmarks holding a row id, and memo values kept in a
// pool that the record image points into.
//
// Record image: per field one presence byte followed by the field's native
// data. Record buffer: image | calculated area | row id (4) | bookmark flag (1).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dataset/data_set.h"
#include "dataset/data_source.h"

namespace hf::test {

class TMemDataSet : public TDataSet {
 public:
  TMemDataSet();
  ~TMemDataSet() override;

  // Definitions (while closed).
  void AddFieldDef(const std::string& name, TFieldType type, int size = 0, bool required = false);
  bool readOnly = false;
  bool failOpen = false;  // InternalOpen raises after creating fields

  // Master-detail: this dataset shows only rows whose DetailField equals the
  // master's MasterFields value.
  void SetMasterSource(TDataSource* source);
  TDataSource* GetDataSource() const override { return masterLink_.DataSource(); }
  std::string masterFields;
  std::string detailField;

  bool Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) override;
  Variant Lookup(const std::string& keyFields, const Variant& keyValues,
                 const std::string& resultFields) override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;
  std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode) override;
  bool GetFieldData(TField& field, void* buffer) override;
  void SetFieldData(TField& field, const void* buffer) override;

  // Stored rows, for checks.
  size_t StoredCount() const { return rows_.size(); }
  // Operations the framework called, in order (names of the overrides).
  std::vector<std::string> calls;
  int allocatedBuffers = 0;

 protected:
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return open_; }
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
  void InternalGotoBookmark(const uint8_t* bookmark) override;
  void GetBookmarkData(TRecordBuffer buffer, uint8_t* data) override;
  void SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  int GetRecordCount() override;
  int GetRecNo() override;
  void SetRecNoValue(int n) override;
  bool GetCanModify() override { return !readOnly; }
  void ClearCalcFields(TRecordBuffer buffer) override;
  bool FindRecord(bool restart, bool goForward) override;
  void DoOnNewRecord() override;

 private:
  struct Row {
    int32_t id;
    std::vector<uint8_t> image;
  };
  friend class MemBlobStream;

  int FieldOffset(int fieldNo) const { return offsets_[size_t(fieldNo - 1)]; }
  TRecordBuffer BufferForState();
  bool Visible(size_t index, bool useFilter);
  int IndexOfId(int32_t id) const;
  int32_t BufferId(TRecordBuffer b) const;
  void MasterChanged();

  std::vector<DataFieldDef> defs_;
  std::vector<int> offsets_;
  int imageSize_ = 0;
  int bufferSize_ = 0;
  std::vector<Row> rows_;
  int32_t nextId_ = 1;
  long cursor_ = -1;  // row index; -1 before the first, rows_.size() after the last
  bool open_ = false;
  bool applyFilter_ = true;  // FindRecord evaluates the filter while not Filtered
  std::vector<uint8_t> filterBuffer_;
  std::vector<uint8_t> oldBuffer_;
  std::vector<std::string> blobPool_;
  TMasterDataLink masterLink_;
  Variant masterValue_;
  bool masterActive_ = false;
};

}  // namespace hf::test
