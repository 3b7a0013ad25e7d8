/*
 * Passes a dataset's events on to links, and keeps a link's picture of the dataset current. An
 * event enters TDataSource::DataEvent, goes to the links and then to the source's own handlers;
 * TDataLink::DataEvent turns it into a virtual call. A link caches whether it is active and
 * editing, refreshed by UpdateActive, and which part of the shared record window it shows, kept by
 * UpdateRange. Sources and links hold plain pointers to each other, so both destructors undo the
 * attachment. TMasterDataLink narrows the events to those that matter to a detail dataset.
 */
#include "dataset/data_source.h"

#include <algorithm>

namespace hf {

// --- TDataSource ----------------------------------------------------------------

TDataSource::~TDataSource() {
  // SetDataSource(nullptr) calls RemoveLink, which erases from links_, so the loop runs over a
  // copy.
  for (TDataLink* l : std::vector<TDataLink*>(links_)) l->SetDataSource(nullptr);
  if (dataSet_) dataSet_->UnregisterDataSource(this);
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  if (dataSet) {
    // The new dataset must not be mastered (directly or not) by this source.
    int guard = 0;
    // Walks up the chain of masters from the new dataset; meeting this source there would make it
    // follow itself. The guard ends the walk after 1000 steps in case the chain loops without
    // passing through this source.
    for (TDataSource* s = dataSet->GetDataSource(); s && guard++ < 1000;
         s = s->DataSet() ? s->DataSet()->GetDataSource() : nullptr)
      if (s == this) throw EDatabaseError("Circular datalinks are not allowed");
  }
  if (dataSet_) dataSet_->UnregisterDataSource(this);
  dataSet_ = dataSet;
  if (dataSet_) dataSet_->RegisterDataSource(this);
  // Recorded here so that a later state event from the new dataset is passed on only if the state
  // really differs.
  lastState_ = State();
  NotifyLinksActive();
  if (dataSet_) dataSet_->UpdateBufferCount();
}

void TDataSource::SetEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  NotifyLinksActive();
}

TDataSetState TDataSource::State() const {
  return dataSet_ && enabled_ ? dataSet_->State() : TDataSetState::dsInactive;
}

void TDataSource::NotifyLinksActive() {
  for (TDataLink* l : std::vector<TDataLink*>(links_)) l->UpdateActive();
}

void TDataSource::AddLink(TDataLink* link) {
  if (std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
  if (dataSet_) dataSet_->UpdateBufferCount();
}

void TDataSource::RemoveLink(TDataLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
  if (dataSet_) dataSet_->UpdateBufferCount();
}

void TDataSource::DataEvent(TDataEvent event, TField* field, int info) {
  // lastState_ is updated even while the source is disabled, when State() reports dsInactive. A
  // repeated state stops here, before links and OnStateChange.
  if (event == TDataEvent::deUpdateState) {
    TDataSetState now = State();
    if (now == lastState_) return;
    lastState_ = now;
  }
  if (!enabled_) return;
  for (TDataLink* l : std::vector<TDataLink*>(links_)) l->DataEvent(event, field, info);
  switch (event) {
    case TDataEvent::deUpdateState:
      if (OnStateChange) OnStateChange(*this);
      break;
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
    case TDataEvent::deDataSetChange:
    case TDataEvent::deDataSetScroll:
    case TDataEvent::deLayoutChange:
      if (OnDataChange) OnDataChange(*this, field);
      break;
    case TDataEvent::deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default:
      break;
  }
}

// --- TDataLink --------------------------------------------------------------------

TDataLink::~TDataLink() {
  if (dataSource_) dataSource_->RemoveLink(this);
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == dataSource_) return;
  if (dataSource_) dataSource_->RemoveLink(this);
  dataSource_ = source;
  if (dataSource_) dataSource_->AddLink(this);
  // Comes last, so that ActiveChanged runs with the new source already in place.
  UpdateActive();
}

void TDataLink::UpdateActive() {
  TDataSet* ds = DataSet();
  bool now = dataSource_ && dataSource_->Enabled() && ds && ds->Active();
  // dsSetKey counts as editing here although IsEditState leaves it out, since values are assigned
  // in that state too.
  bool nowEditing = now && (IsEditState(ds->State()) || ds->State() == TDataSetState::dsSetKey);
  if (now != active_) {
    // The flag and the range are set before the handler runs, because ActiveChanged may read both.
    active_ = now;
    firstRecord_ = 0;
    if (active_) UpdateRange();
    ActiveChanged();
  }
  if (nowEditing != editing_) {
    editing_ = nowEditing;
    EditingChanged();
  }
}

void TDataLink::SetBufferCount(int count) {
  count = std::max(1, count);
  if (count == bufferCount_) return;
  bufferCount_ = count;
  // The dataset adjusts its window first, since UpdateRange works from the window's row count.
  if (TDataSet* ds = DataSet()) ds->UpdateBufferCount();
  if (active_) UpdateRange();
}

// Slides this link's part just far enough to contain the active record. With 10 rows from 0 and
// active record 12, firstRecord_ becomes 3. If the window holds only 12 records, a start of 5 is
// pulled back to 2, so that rows aren't left blank at the end.
void TDataLink::UpdateRange() {
  TDataSet* ds = DataSet();
  if (!ds) return;
  int active = ds->ActiveRecord();
  int count = ds->WindowRecordCount();
  int first = firstRecord_;
  if (active < first) first = active;
  if (active >= first + bufferCount_) first = active - bufferCount_ + 1;
  first = std::min(first, std::max(0, count - bufferCount_));
  firstRecord_ = std::max(0, first);
}

int TDataLink::ActiveRecord() const {
  TDataSet* ds = DataSet();
  return ds ? ds->ActiveRecord() - firstRecord_ : 0;
}

void TDataLink::SetActiveRecord(int row) {
  if (TDataSet* ds = DataSet()) ds->SetActiveRecordIndex(firstRecord_ + row);
}

int TDataLink::RecordCount() const {
  TDataSet* ds = DataSet();
  if (!ds || !active_) return 0;
  return std::max(0, std::min(ds->WindowRecordCount() - firstRecord_, bufferCount_));
}

bool TDataLink::Edit() {
  if (!active_) return false;
  // editing_ is set only in UpdateActive, so after this call the answer is true only if Edit led
  // to a state event that reached this link.
  if (!editing_) DataSet()->Edit();
  return editing_;
}

void TDataLink::DataEvent(TDataEvent event, TField* field, int info) {
  // Handled before the active_ test, because this event can turn an inactive link active.
  if (event == TDataEvent::deUpdateState) {
    UpdateActive();
    return;
  }
  if (!active_) return;
  switch (event) {
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
      RecordChanged(field);
      break;
    case TDataEvent::deDataSetChange:
      UpdateRange();
      DataSetChanged();
      break;
    case TDataEvent::deDataSetScroll:
      // After a scroll of 2 the records stand two indexes lower, so a start of 5 becomes 3 and
      // still names the same record until UpdateRange adjusts it.
      firstRecord_ -= info;
      UpdateRange();
      DataSetScrolled(info);
      break;
    case TDataEvent::deLayoutChange:
      LayoutChanged();
      break;
    case TDataEvent::deUpdateRecord:
      UpdateData();
      break;
    case TDataEvent::deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case TDataEvent::deFocusControl:
      FocusControl(field);
      break;
    case TDataEvent::deRowInserted:
    case TDataEvent::deRowRemoved:
    case TDataEvent::deRowChanged:
    case TDataEvent::deCurrentMoved:
    case TDataEvent::deRowsReset:
      RowEvent(event, info);
      break;
    default:
      break;
  }
}

// --- TMasterDataLink -----------------------------------------------------------

void TMasterDataLink::SetFieldNames(const std::string& names) {
  fieldNames_ = names;
  ResolveFields();
}

void TMasterDataLink::ResolveFields() {
  // The old pointers are dropped first, so a closed master leaves no fields behind.
  fields_.clear();
  if (Active() && DataSet()) fields_ = DataSet()->GetFieldList(fieldNames_);
}

void TMasterDataLink::ActiveChanged() {
  ResolveFields();
  if (Active()) {
    if (OnMasterChange) OnMasterChange();
  } else if (OnMasterDisable) {
    OnMasterDisable();
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (detail_ && detail_->Active()) detail_->CheckBrowseMode();
}

void TMasterDataLink::LayoutChanged() {
  // Unlike the inherited handler this doesn't go on to RecordChanged, so a layout change alone
  // doesn't call OnMasterChange.
  ResolveFields();
}

void TMasterDataLink::RecordChanged(TField* field) {
  // A null field means the whole record changed, which is also how the inherited DataSetChanged
  // reports refills and scrolls. A named field counts only if it is one of the resolved fields.
  if (field && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
  if (OnMasterChange) OnMasterChange();
}

}  // namespace hf
