// TDataSet: opening and closing, the dataset states, the events to data
// sources, bookmarks, and what derived datasets override for searching and blobs.
#include "dataset/data_set.h"

#include <algorithm>

#include "dataset/data_source.h"

namespace hf {

TDataSet::TDataSet() = default;

TDataSet::~TDataSet() {
  // Components close themselves in their own destructor (InternalClose is
  // theirs); here only what the framework owns is released.
  for (TDataSource* s : std::vector<TDataSource*>(dataSources_)) s->SetDataSet(nullptr);
}

// --- Opening and closing ------------------------------------------------------

void TDataSet::SetActive(bool on) {
  if (on == Active()) return;
  if (on) {
    if (BeforeOpen) BeforeOpen(*this);
    OpenCursor();
    // OpenCursor leaves the state at dsInactive, so this counts as a change and the data sources
    // are told.
    SetState(TDataSetState::dsBrowse);
    NotifyRowsReset();
    if (AfterOpen) AfterOpen(*this);
    if (!IsEmpty()) DoAfterScroll();
  } else {
    if (BeforeClose) BeforeClose(*this);
    // The sources hear of the closing while the buffers still exist; CloseCursor frees them
    // afterwards.
    SetState(TDataSetState::dsInactive);
    CloseCursor();
    NotifyRowsReset();
    if (AfterClose) AfterClose(*this);
  }
}

// Opens the cursor and fills a window of record buffers as large as the greediest data link asks
// for, at least one. If any step fails, the buffers are freed and the dataset is inactive again.
void TDataSet::OpenCursor() {
  state_ = TDataSetState::dsOpening;
  try {
    InternalOpen();
    int wanted = 1;
    for (TDataSource* s : dataSources_)
      for (TDataLink* l : s->Links()) wanted = std::max(wanted, l->BufferCount());
    AllocateBuffers(wanted);
    ClearBuffers();
    // Assigned directly, not through SetState, so that no source is notified while the first
    // records are being fetched.
    state_ = TDataSetState::dsBrowse;
    while (recordCount_ < bufferCount_ && GetNextRecord()) {
    }
    bof_ = true;
    eof_ = recordCount_ == 0;
  } catch (...) {
    state_ = TDataSetState::dsInactive;
    FreeBuffers();
    // A second exception from closing a half-opened cursor is swallowed, so that the caller gets
    // the one that made the opening fail.
    try {
      InternalClose();
    } catch (...) {
    }
    throw;
  }
  state_ = TDataSetState::dsInactive;  // SetState announces browse
}

void TDataSet::CloseCursor() {
  FreeBuffers();
  InternalClose();
  bof_ = eof_ = true;
  modified_ = false;
}

// Allocates one buffer more than count, plus the separate row buffer: for count 10, eleven in
// buffers_ and rowBuffer_. FreeBuffers resets bufferCount_, so the count is stored after that
// call.
void TDataSet::AllocateBuffers(int count) {
  FreeBuffers();
  bufferCount_ = count;
  buffers_.reserve(size_t(count) + 1);
  for (int i = 0; i <= count; ++i) buffers_.push_back(AllocRecordBuffer());
  rowBuffer_ = AllocRecordBuffer();
}

void TDataSet::FreeBuffers() {
  for (TRecordBuffer& b : buffers_) FreeRecordBuffer(b);
  buffers_.clear();
  if (rowBuffer_) FreeRecordBuffer(rowBuffer_);
  rowBuffer_ = nullptr;
  bufferCount_ = 0;
  recordCount_ = 0;
  activeRecord_ = 0;
  currentRecord_ = -1;
  calcBuffer_ = nullptr;
}

// Forgets the records in the window but keeps the buffers allocated.
void TDataSet::ClearBuffers() {
  recordCount_ = 0;
  activeRecord_ = 0;
  currentRecord_ = -1;
}

void TDataSet::UpdateBufferCount() {
  int wanted = 1;
  for (TDataSource* s : dataSources_)
    for (TDataLink* l : s->Links()) wanted = std::max(wanted, l->BufferCount());
  if (!Active() || buffers_.empty() || wanted == bufferCount_) return;
  if (state_ != TDataSetState::dsBrowse) return;  // applied after the pending change
  bool hadRecords = recordCount_ > 0;
  // Done while the active buffer is still at its index, before the loops below add or remove
  // buffers.
  if (hadRecords) UpdateCursorPos();
  while (bufferCount_ < wanted) {
    buffers_.push_back(AllocRecordBuffer());
    ++bufferCount_;
  }
  while (bufferCount_ > wanted) {
    // Keep the active buffer: release one that is not it.
    int victim = activeRecord_ == bufferCount_ ? 0 : bufferCount_;
    FreeRecordBuffer(buffers_[size_t(victim)]);
    buffers_.erase(buffers_.begin() + victim);
    // Removing buffer 0 moves the others down by one, so the active index follows its buffer.
    if (victim < activeRecord_) --activeRecord_;
    --bufferCount_;
  }
  recordCount_ = std::min(recordCount_, bufferCount_);
  activeRecord_ = std::min(activeRecord_, std::max(0, recordCount_ - 1));
  if (hadRecords) Resync(ResyncMode::kDefault);
}

// Setting the present state again sends no event and keeps modified_; a real change clears it
// before the sources are told.
void TDataSet::SetState(TDataSetState state) {
  if (state_ == state) return;
  state_ = state;
  modified_ = false;
  DataEvent(TDataEvent::deUpdateState);
}

// Switches the state silently, leaving modified_ alone. Each call needs a RestoreState with the
// returned value, also when an exception passes, as in FieldValuesIn.
TDataSetState TDataSet::SetTempState(TDataSetState state) {
  TDataSetState saved = state_;
  state_ = state;
  return saved;
}

void TDataSet::RestoreState(TDataSetState state) {
  state_ = state;
}

// Reads the fields as they appear in another state. One field gives its plain value; any other
// number gives a list of values in field order.
Variant TDataSet::FieldValuesIn(TDataSetState state, const std::string& fieldNames) {
  TDataSetState saved = SetTempState(state);
  Variant result;
  try {
    std::vector<TField*> fields = GetFieldList(fieldNames);
    if (fields.size() == 1) {
      result = fields[0]->AsVariant();
    } else {
      std::vector<Variant> values;
      for (TField* f : fields) values.push_back(f->AsVariant());
      result = Variant(std::move(values));
    }
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  return result;
}

void TDataSet::CheckActive() const {
  if (!Active()) throw EDatabaseError("Cannot perform this operation on a closed dataset");
}

void TDataSet::CheckInactive() const {
  if (Active()) throw EDatabaseError("Cannot perform this operation on an open dataset");
}

void TDataSet::CheckEditState() const {
  if (!IsEditState(state_)) throw EDatabaseError("Dataset not in edit or insert mode");
}

TRecordBuffer TDataSet::ActiveBuffer() const {
  if (buffers_.empty()) return nullptr;
  return buffers_[size_t(activeRecord_)];
}

// Returns the old index so that the caller can put it back. An index outside the window is
// ignored, though 0 is accepted even when there are no records.
int TDataSet::SetActiveRecordIndex(int index) {
  int old = activeRecord_;
  if (index >= 0 && index < std::max(recordCount_, 1)) activeRecord_ = index;
  return old;
}

// --- Events to data sources ----------------------------------------------------------

void TDataSet::DataEvent(TDataEvent event, TField* field, int info) {
  // The order matters: calculated fields are brought up to date before the field's Change and
  // before the sources are told, so both find current values. In dsSetKey the first two steps are
  // skipped, but the sources still get the event.
  if (event == TDataEvent::deFieldChange && field) {
    if (field->FieldKind() == TFieldKind::fkData || field->FieldKind() == TFieldKind::fkInternalCalc)
      modified_ = true;
    if (state_ != TDataSetState::dsSetKey) {
      if (calcFieldsSize_ != 0 && AutoCalcFields && field->FieldKind() == TFieldKind::fkData)
        GetCalcFields(ActiveBuffer());
      field->Change();
    }
  }
  // Runs over a copy, so a source that registers or unregisters during the event does not upset
  // the loop.
  for (TDataSource* s : std::vector<TDataSource*>(dataSources_)) s->DataEvent(event, field, info);
}

void TDataSet::RegisterDataSource(TDataSource* source) {
  if (std::find(dataSources_.begin(), dataSources_.end(), source) == dataSources_.end())
    dataSources_.push_back(source);
}

void TDataSet::UnregisterDataSource(TDataSource* source) {
  dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), source), dataSources_.end());
}

bool TDataSet::SourceLeadsHere(const TDataSource* source) const {
  // Walks from dataset to master dataset through their data sources. The limit of 1000 steps ends
  // the walk if the chain runs in a circle that does not include this dataset.
  int guard = 0;
  const TDataSet* ds = source ? source->DataSet() : nullptr;
  while (ds && guard++ < 1000) {
    if (ds == this) return true;
    TDataSource* up = ds->GetDataSource();
    ds = up ? up->DataSet() : nullptr;
  }
  return false;
}

// --- Bookmarks, searching, blobs -------------------------------------------------------

TBookmark TDataSet::GetBookmark() {
  CheckActive();
  TRecordBuffer b = ActiveBuffer();
  // An empty bookmark is returned when there is no record or the active buffer is not flagged
  // bfCurrent; GotoBookmark ignores such a bookmark.
  if (recordCount_ == 0 || !b || GetBookmarkFlag(b) != TBookmarkFlag::bfCurrent) return {};
  TBookmark bm(size_t(bookmarkSize_), 0);
  GetBookmarkData(b, bm.data());
  return bm;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark.data());
  // The cursor has moved but the window still holds the old records, so it is synchronized before
  // AfterScroll runs.
  Resync(ResyncMode::kExactCenter);
  DoAfterScroll();
}

bool TDataSet::Locate(const std::string&, const Variant&, TLocateOptions) {
  throw EDatabaseError("Operation not supported");
}

Variant TDataSet::Lookup(const std::string&, const Variant&, const std::string&) {
  throw EDatabaseError("Operation not supported");
}

bool TDataSet::FindRecord(bool, bool) {
  throw EDatabaseError("Operation not supported");
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField& field, TBlobStreamMode) {
  throw EDatabaseError("Blob data cannot be accessed");
}

// Must be called from within a catch block: the bare throw picks up the exception being handled
// and would end the program if there were none. A std::exception goes to OnException, or is
// dropped when no handler is set; other types pass on to the caller.
void TDataSet::InternalHandleException() {
  try {
    throw;
  } catch (const std::exception& e) {
    if (OnException) OnException(e);
  }
}

}  // namespace hf
