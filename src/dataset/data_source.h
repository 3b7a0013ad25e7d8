// TDataSource and data links: how a grid, a viewer or a detail dataset
// follows the current record of a dataset.
//
// A TDataSource points at one dataset and passes the dataset's data events to
// the links attached to it. A TDataLink is attached to one data source; its
// virtual handlers run when the dataset opens or closes, scrolls, changes the
// active record or a field, or changes state. BufferCount asks the dataset
// for that many records in its window (a grid showing ten rows sets 10);
// ActiveRecord is the active record's row within the link's part of the
// window.
//
// TMasterDataLink is the master side of a master-detail link: it resolves
// its FieldNames in the master dataset and calls OnMasterChange whenever the
// master's current record or one of those fields changes, and OnMasterDisable
// when the master closes or the link is disabled.
//
// Sources and links detach themselves when destroyed. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dataset/data_set.h"

namespace hf {

class TDataLink;

class TDataSource {
 public:
  TDataSource() = default;
  explicit TDataSource(TDataSet* dataSet) { SetDataSet(dataSet); }
  ~TDataSource();
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  TDataSet* DataSet() const { return dataSet_; }
  // Raises "Circular datalinks are not allowed" when `dataSet` is mastered
  // (directly or not) by this source.
  void SetDataSet(TDataSet* dataSet);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  TDataSetState State() const;

  std::function<void(TDataSource&, TField*)> OnDataChange;
  std::function<void(TDataSource&)> OnStateChange;
  std::function<void(TDataSource&)> OnUpdateData;

  // Called by the dataset.
  void DataEvent(TDataEvent event, TField* field, int info);
  const std::vector<TDataLink*>& Links() const { return links_; }
  void AddLink(TDataLink* link);
  void RemoveLink(TDataLink* link);

 private:
  void NotifyLinksActive();

  TDataSet* dataSet_ = nullptr;
  bool enabled_ = true;
  TDataSetState lastState_ = TDataSetState::dsInactive;
  std::vector<TDataLink*> links_;
};

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const { return dataSource_ ? dataSource_->DataSet() : nullptr; }
  // True while the source is enabled and its dataset is open.
  bool Active() const { return active_; }
  bool Editing() const { return editing_; }
  int BufferCount() const { return bufferCount_; }
  void SetBufferCount(int count);
  // The active record's row within this link's part of the window.
  int ActiveRecord() const;
  // Makes row `row` of this link's part of the window the dataset's active
  // record (reading another row); RecordCount() rows are valid.
  void SetActiveRecord(int row);
  int RecordCount() const;
  bool Edit();  // puts the dataset into edit state; true when editing

  // Called by the data source.
  void DataEvent(TDataEvent event, TField* field, int info);
  void UpdateActive();

 protected:
  virtual void ActiveChanged() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int distance) { DataSetChanged(); }
  virtual void RecordChanged(TField* field) {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void UpdateData() {}
  virtual void CheckBrowseMode() {}
  virtual void FocusControl(TField* field) {}
  // deRowInserted, deRowRemoved, deRowChanged, deCurrentMoved and
  // deRowsReset with their row (db_types.h); a grid model follows these and
  // reads rows with TDataSet::ReadRow.
  virtual void RowEvent(TDataEvent event, int row) {}

 private:
  void UpdateRange();

  TDataSource* dataSource_ = nullptr;
  bool active_ = false;
  bool editing_ = false;
  int bufferCount_ = 1;
  int firstRecord_ = 0;  // window index of this link's first row
};

class TMasterDataLink : public TDataLink {
 public:
  explicit TMasterDataLink(TDataSet* detail) : detail_(detail) {}

  TDataSet* Detail() const { return detail_; }
  const std::string& FieldNames() const { return fieldNames_; }
  // Resolves the names in the master when it is open.
  void SetFieldNames(const std::string& names);
  // The master's fields named by FieldNames (empty while inactive).
  const std::vector<TField*>& Fields() const { return fields_; }

  std::function<void()> OnMasterChange;
  std::function<void()> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;

 private:
  void ResolveFields();

  TDataSet* detail_;
  std::string fieldNames_;
  std::vector<TField*> fields_;
};

}  // namespace hf
