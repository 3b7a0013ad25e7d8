/*
 * Stores dataset rows as byte images in a vector and supplies the operations through which
 * TDataSet reads, moves and changes them. Opening computes the image layout from the definitions;
 * GetRecord then copies images into record buffers, and InternalPost copies them back. Field
 * access goes through BufferForState, which picks a buffer by dataset state, so filters and
 * searches copy a row into filterBuffer_ and switch to dsFilter while they read it. Navigation,
 * editing and deletion share cursor_, a row index, whereas buffers and bookmarks identify a row by
 * its id, which survives index shifts.
 */
#include "mem_data_set.h"

#include <algorithm>
#include <cstring>

#include "common/ascii_case.h"
#include "common/byte_order.h"
#include "dataset/typed_fields.h"

namespace hf::test {
namespace {

// Bytes taken by the row id, both in a record buffer and as the whole content of a bookmark.
constexpr size_t kIdSize = 4;

}  // namespace

// A blob stream over one memo value: reads the pooled value of the record
// the state selects; a written value goes back into the pool and the record
// when the stream is destroyed.
class MemBlobStream : public TMemoryStream {
 public:
  MemBlobStream(TMemDataSet& ds, TField& field, TBlobStreamMode mode) : ds_(ds), field_(field) {
    TRecordBuffer b = ds.BufferForState();
    if (!b) throw EDatabaseError("Blob data cannot be accessed");
    if (mode != TBlobStreamMode::bmRead) {
      if (field.ReadOnly()) throw EDatabaseError("Field '" + field.DisplayName() + "' cannot be modified");
      if (!IsEditState(ds.State())) throw EDatabaseError("Dataset not in edit or insert mode");
    }
    uint8_t* slot = b + ds.FieldOffset(field.FieldNo());
    // The slot holds a presence byte and then the pool index. Write mode skips the preload, so the
    // new value replaces the old one instead of extending it.
    if (slot[0] && mode != TBlobStreamMode::bmWrite) WriteText(ds.blobPool_[GetU32(slot + 1)]);
    Seek(0, SeekOrigin::kBegin);
    // Assigned after the preload, so loading the old text does not count as a change. Write mode
    // starts out as written: closing such a stream without writing anything makes the field null.
    written_ = mode == TBlobStreamMode::bmWrite;
  }
  // The value reaches the record buffer only here, so the stream has to be destroyed before Post
  // for the memo to be stored with the row.
  ~MemBlobStream() override {
    if (!written_) return;
    // A destructor is noexcept by default, so an exception leaving it would end the program.
    try {
      TRecordBuffer b = ds_.BufferForState();
      uint8_t* slot = b + ds_.FieldOffset(field_.FieldNo());
      if (Bytes().empty()) {
        slot[0] = 0;
      } else {
        // Adds a new pool entry and leaves the old one alone, because the stored row still refers
        // to the old index until Post, and keeps it if the edit is cancelled.
        ds_.blobPool_.push_back(Text());
        slot[0] = 1;
        PutU32(slot + 1, uint32_t(ds_.blobPool_.size() - 1));
      }
      static_cast<TBlobField&>(field_).SetModified(true);
      ds_.DataEvent(TDataEvent::deFieldChange, &field_);
    } catch (...) {
    }
  }
  int64_t Write(const void* buffer, int64_t count) override {
    written_ = true;
    return TMemoryStream::Write(buffer, count);
  }

 private:
  TMemDataSet& ds_;
  TField& field_;
  bool written_ = false;
};

TMemDataSet::TMemDataSet() : masterLink_(this) {
  // Both callbacks capture this, so the object has to stay at its address while the link can call
  // them.
  masterLink_.OnMasterChange = [this] { MasterChanged(); };
  masterLink_.OnMasterDisable = [this] {
    // Without a master the detail condition no longer applies, and First reloads from the wider
    // set of rows.
    masterActive_ = false;
    if (Active()) First();
  };
}

// Closes here because virtual calls made from the base destructor would no longer reach the
// overrides in this class.
TMemDataSet::~TMemDataSet() {
  try {
    Close();
  } catch (...) {
  }
}

void TMemDataSet::AddFieldDef(const std::string& name, TFieldType type, int size, bool required) {
  // Offsets and buffer sizes are computed at open, so the definitions must not change while the
  // dataset is open.
  CheckInactive();
  DataFieldDef d;
  d.name = name;
  d.dataType = type;
  d.size = size;
  d.required = required;
  // Numbers start at 1: field 1 uses offsets_[0]. Field access treats a number above 0 as a stored
  // field and anything else as a calculated one.
  d.fieldNo = int(defs_.size()) + 1;
  defs_.push_back(d);
}

void TMemDataSet::SetMasterSource(TDataSource* source) {
  // Checked before the link is touched, so a refused source leaves the present one in place.
  if (SourceLeadsHere(source)) throw EDatabaseError("Circular datalinks are not allowed");
  masterLink_.SetFieldNames(masterFields);
  masterLink_.SetDataSource(source);
}

void TMemDataSet::MasterChanged() {
  // Only the first master field takes part in the comparison, even if masterFields names several.
  masterActive_ = masterLink_.Active() && !masterLink_.Fields().empty();
  if (masterActive_) masterValue_ = masterLink_.Fields()[0]->AsVariant();
  if (Active()) First();
}

// --- Opening ---------------------------------------------------------------------

void TMemDataSet::InternalInitFieldDefs() {
  // Cleared first, so that opening again does not add each definition twice.
  FieldDefs().Clear();
  for (const DataFieldDef& d : defs_) FieldDefs().Add(d.name, d.dataType, d.size, d.required);
}

void TMemDataSet::InternalOpen() {
  calls.push_back("InternalOpen");
  InternalInitFieldDefs();
  if (DefaultFields() || FieldCount() == 0) CreateFields();
  BindFields(true);
  SetBookmarkSize(int(kIdSize));
  offsets_.clear();
  imageSize_ = 0;
  // Each field takes one presence byte plus its data, and a blob takes 4 data bytes for its pool
  // index. A memo at offset 0 therefore puts the next field at offset 5.
  for (const DataFieldDef& d : defs_) {
    offsets_.push_back(imageSize_);
    int data = IsBlobType(d.dataType) ? 4 : DataSizeOf(d.dataType, d.size);
    imageSize_ += 1 + data;
  }
  // Computed once the fields exist, since CalcFieldsSize is part of the sum; the final 1 is the
  // bookmark flag byte.
  bufferSize_ = imageSize_ + CalcFieldsSize() + int(kIdSize) + 1;
  filterBuffer_.assign(size_t(bufferSize_), 0);
  oldBuffer_.assign(size_t(bufferSize_), 0);
  // Rows survive a close. Definitions are only ever added at the end, so old offsets stay valid,
  // and the zero bytes added here make a new field null in existing rows.
  for (Row& r : rows_) r.image.resize(size_t(imageSize_));
  cursor_ = -1;
  open_ = true;
  // Raised when the fields are bound and open_ is already set, so a test meets a half-finished
  // open.
  if (failOpen) throw EDatabaseError("open failed on purpose");
  masterLink_.SetFieldNames(masterFields);
  // Fetches the master's current value, so the detail condition is in place before records are
  // read.
  MasterChanged();
}

void TMemDataSet::InternalClose() {
  calls.push_back("InternalClose");
  BindFields(false);
  DestroyFields();
  open_ = false;
}

TRecordBuffer TMemDataSet::AllocRecordBuffer() {
  ++allocatedBuffers;
  // The trailing parentheses zero the buffer, which makes every presence byte read as null. The
  // size comes from InternalOpen, so that has to run first.
  return new uint8_t[size_t(bufferSize_)]();
}

void TMemDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  // Lowered once per release, so a test can compare the counter with zero to find buffers that
  // were not returned.
  --allocatedBuffers;
  delete[] buffer;
  buffer = nullptr;
}

// --- Navigation ---------------------------------------------------------------------

bool TMemDataSet::Visible(size_t index, bool useFilter) {
  // The master condition applies whatever useFilter says. With a master value of 7, a row holding
  // 8 stays hidden even in an unfiltered dataset.
  if (masterActive_ && !detailField.empty()) {
    TField& f = FieldByName(detailField);
    std::memcpy(filterBuffer_.data(), rows_[index].image.data(), size_t(imageSize_));
    TDataSetState saved = SetTempState(TDataSetState::dsFilter);
    Variant v = f.AsVariant();
    RestoreState(saved);
    if (!(v == masterValue_)) return false;
  }
  if (!useFilter || !OnFilterRecord()) return true;
  std::memcpy(filterBuffer_.data(), rows_[index].image.data(), size_t(imageSize_));
  TDataSetState saved = SetTempState(TDataSetState::dsFilter);
  // Rows are accepted by default, so a handler only has to act on those it rejects.
  bool accept = true;
  try {
    OnFilterRecord()(*this, accept);
  } catch (...) {
    // Without this a throwing handler would leave the dataset in dsFilter, and later field reads
    // would come from filterBuffer_.
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  return accept;
}

TGetResult TMemDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool /*doCheck*/) {
  calls.push_back(mode == TGetMode::gmNext    ? "GetRecord(next)"
                  : mode == TGetMode::gmPrior ? "GetRecord(prior)"
                                              : "GetRecord(current)");
  // A false applyFilter_ forces the filter on, which is how FindRecord filters a dataset that is
  // not Filtered.
  bool filter = Filtered() || !applyFilter_;
  long n = long(rows_.size());
  switch (mode) {
    case TGetMode::gmNext: {
      long i = cursor_ + 1;
      while (i < n && !Visible(size_t(i), filter)) ++i;
      if (i >= n) {
        // Parks the cursor just past the last row, so a following gmPrior starts with the last
        // row.
        cursor_ = n;
        return TGetResult::grEOF;
      }
      cursor_ = i;
      break;
    }
    case TGetMode::gmPrior: {
      // Clamped to the row count: with three rows and cursor_ at 3, the search begins at index 2.
      long i = std::min(cursor_, n) - 1;
      while (i >= 0 && !Visible(size_t(i), filter)) --i;
      if (i < 0) {
        cursor_ = -1;
        return TGetResult::grBOF;
      }
      cursor_ = i;
      break;
    }
    case TGetMode::gmCurrent:
      // Does not move the cursor. A row that has stopped passing the filter is reported as an
      // error, and no neighbour is tried.
      if (cursor_ < 0 || cursor_ >= n || !Visible(size_t(cursor_), filter)) return TGetResult::grError;
      break;
  }
  std::memcpy(buffer, rows_[size_t(cursor_)].image.data(), size_t(imageSize_));
  PutI32(buffer + imageSize_ + CalcFieldsSize(), rows_[size_t(cursor_)].id);
  buffer[bufferSize_ - 1] = uint8_t(TBookmarkFlag::bfCurrent);
  // Runs last, when the image, id and flag are all in the buffer for the calculation to use.
  GetCalcFields(buffer);
  return TGetResult::grOK;
}

bool TMemDataSet::GetRecordAt(int row, TRecordBuffer buffer) {
  calls.push_back("GetRecordAt");
  // Counts visible rows from 0, and ++n is reached only for those. If row is 1 and index 1 is
  // hidden, index 0 gives n = 0 and index 2 gives n = 1, so index 2 is copied. cursor_ stays where
  // it was.
  int n = -1;
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (!Visible(i, Filtered()) || ++n != row) continue;
    std::memcpy(buffer, rows_[i].image.data(), size_t(imageSize_));
    PutI32(buffer + imageSize_ + CalcFieldsSize(), rows_[i].id);
    buffer[bufferSize_ - 1] = uint8_t(TBookmarkFlag::bfCurrent);
    return true;
  }
  return false;
}

void TMemDataSet::InternalFirst() {
  calls.push_back("InternalFirst");
  cursor_ = -1;
}

void TMemDataSet::InternalLast() {
  calls.push_back("InternalLast");
  cursor_ = long(rows_.size());
}

int32_t TMemDataSet::BufferId(TRecordBuffer b) const {
  return GetI32(b + imageSize_ + CalcFieldsSize());
}

// Ids come from a counter that only goes up, so the id of a deleted row never finds a later one;
// the -1 of a new record finds nothing either.
int TMemDataSet::IndexOfId(int32_t id) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].id == id) return int(i);
  return -1;
}

void TMemDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  int i = IndexOfId(BufferId(buffer));
  // An unknown id, such as that of a record not yet stored, leaves the cursor unchanged.
  if (i >= 0) cursor_ = i;
}

int TMemDataSet::GetRecordCount() {
  int count = 0;
  for (size_t i = 0; i < rows_.size(); ++i)
    if (Visible(i, Filtered())) ++count;
  return count;
}

int TMemDataSet::GetRecNo() {
  TRecordBuffer b = ActiveBuffer();
  // Positions count visible rows from 1, and -1 means there is none: an empty dataset, a record
  // being inserted, or a row the filter now hides.
  if (!b || IsEmpty() || State() == TDataSetState::dsInsert) return -1;
  int id = BufferId(b), n = 0;
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (!Visible(i, Filtered())) continue;
    ++n;
    if (rows_[i].id == id) return n;
  }
  return -1;
}

void TMemDataSet::SetRecNoValue(int n) {
  // Turned into a relative move: going from record 2 to record 5 is MoveBy(3).
  MoveBy(n - RecNo());
}

// --- Bookmarks ------------------------------------------------------------------------

void TMemDataSet::GetBookmarkData(TRecordBuffer buffer, uint8_t* data) {
  std::memcpy(data, buffer + imageSize_ + CalcFieldsSize(), kIdSize);
}

void TMemDataSet::SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) {
  std::memcpy(buffer + imageSize_ + CalcFieldsSize(), data, kIdSize);
}

TBookmarkFlag TMemDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  return TBookmarkFlag(buffer[bufferSize_ - 1]);
}

void TMemDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[bufferSize_ - 1] = uint8_t(flag);
}

void TMemDataSet::InternalGotoBookmark(const uint8_t* bookmark) {
  int i = IndexOfId(GetI32(bookmark));
  if (i < 0) throw EDatabaseError("The bookmarked record is unavailable or deleted");
  cursor_ = i;
}

bool TMemDataSet::BookmarkValid(const TBookmark& bookmark) {
  // The size test comes first, so GetI32 is not run on a bookmark of the wrong length.
  return bookmark.size() == kIdSize && IndexOfId(GetI32(bookmark.data())) >= 0;
}

int TMemDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  // An empty bookmark sorts after any other, and two empty ones are equal.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  // Compares current positions, not ids, because InternalAddRecord can put a row with a higher id
  // ahead of older ones.
  int ia = IndexOfId(GetI32(a.data())), ib = IndexOfId(GetI32(b.data()));
  return ia < ib ? -1 : ia > ib ? 1 : 0;
}

// --- Changing records --------------------------------------------------------------

void TMemDataSet::InternalInitRecord(TRecordBuffer buffer) {
  // Zeroed presence bytes make all fields null, and the id -1 marks a record that has no stored
  // row yet.
  std::memset(buffer, 0, size_t(bufferSize_));
  PutI32(buffer + imageSize_ + CalcFieldsSize(), -1);
}

void TMemDataSet::DoOnNewRecord() {
  // Presets the link value before the base class continues; a new row without it would fail the
  // master test in Visible and drop out of view.
  if (masterActive_ && !detailField.empty() && !masterValue_.IsNull())
    FieldByName(detailField).SetAsVariant(masterValue_);
  TDataSet::DoOnNewRecord();
}

void TMemDataSet::InternalEdit() {
  calls.push_back("InternalEdit");
  std::memcpy(oldBuffer_.data(), rows_[size_t(cursor_)].image.data(), size_t(imageSize_));
}

void TMemDataSet::InternalPost() {
  calls.push_back("InternalPost");
  TRecordBuffer b = ActiveBuffer();
  if (State() == TDataSetState::dsEdit) {
    // Replaces the image and keeps the id, so existing bookmarks still find the row. The
    // calculated area is not stored.
    rows_[size_t(cursor_)].image.assign(b, b + imageSize_);
  } else {
    // A posted insert goes to the end of the vector, wherever the cursor stood.
    rows_.push_back({nextId_++, std::vector<uint8_t>(b, b + imageSize_)});
    cursor_ = long(rows_.size()) - 1;
  }
}

void TMemDataSet::InternalAddRecord(TRecordBuffer buffer, bool append) {
  calls.push_back("InternalAddRecord");
  // Inserts before the current row unless appending or off the rows. With four rows and cursor_ at
  // 1, the new row takes index 1 and the old one moves to 2.
  long at = append || cursor_ < 0 || cursor_ > long(rows_.size()) ? long(rows_.size()) : cursor_;
  rows_.insert(rows_.begin() + at, {nextId_++, std::vector<uint8_t>(buffer, buffer + imageSize_)});
  cursor_ = at;
}

// Nothing to undo: edits live in the record buffer, and the stored row changes only in
// InternalPost.
void TMemDataSet::InternalCancel() {
  calls.push_back("InternalCancel");
}

void TMemDataSet::InternalDelete() {
  calls.push_back("InternalDelete");
  // Later rows move down by one, so the unchanged cursor_ now denotes the row after the deleted
  // one, or the end.
  rows_.erase(rows_.begin() + cursor_);
}

// --- Field data ------------------------------------------------------------------------

TRecordBuffer TMemDataSet::BufferForState() {
  switch (State()) {
    case TDataSetState::dsBrowse:
      // With no record there is no buffer, and GetFieldData then reports every field as null.
      return IsEmpty() ? nullptr : ActiveBuffer();
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
      return ActiveBuffer();
    case TDataSetState::dsCalcFields:
      return CalcBuffer();
    case TDataSetState::dsRowRead:
      return RowBuffer();
    case TDataSetState::dsFilter:
      return filterBuffer_.data();
    case TDataSetState::dsOldValue:
      // The stored row still has the values from before the edit, so it serves as the source of
      // old values until Post.
      if (cursor_ >= 0 && cursor_ < long(rows_.size()))
        std::memcpy(oldBuffer_.data(), rows_[size_t(cursor_)].image.data(), size_t(imageSize_));
      return oldBuffer_.data();
    default:
      return nullptr;
  }
}

bool TMemDataSet::GetFieldData(TField& field, void* buffer) {
  TRecordBuffer b = BufferForState();
  if (!b) return false;
  if (field.FieldNo() > 0) {
    const uint8_t* slot = b + FieldOffset(field.FieldNo());
    if (!slot[0]) return false;
    // A null buffer only asks whether there is a value. For blobs nothing is copied, as the slot
    // holds a pool index and the text is read through a stream.
    if (buffer && !field.IsBlob()) std::memcpy(buffer, slot + 1, size_t(field.DataSize()));
    return true;
  }
  // Calculated fields lie behind the image and use the same layout of presence byte and data.
  const uint8_t* slot = b + imageSize_ + field.Offset();
  if (!slot[0]) return false;
  if (buffer) std::memcpy(buffer, slot + 1, size_t(field.DataSize()));
  return true;
}

void TMemDataSet::SetFieldData(TField& field, const void* buffer) {
  TDataSetState s = State();
  if (!IsEditState(s) && s != TDataSetState::dsCalcFields && s != TDataSetState::dsFilter &&
      s != TDataSetState::dsSetKey && s != TDataSetState::dsNewValue)
    throw EDatabaseError("Dataset not in edit or insert mode");
  TRecordBuffer b = BufferForState();
  uint8_t* slot;
  if (field.FieldNo() > 0) {
    if (s == TDataSetState::dsCalcFields) throw EDatabaseError("Dataset not in edit or insert mode");
    // Validated before the slot is touched, so a refused value leaves the old one intact.
    field.Validate(buffer);
    slot = b + FieldOffset(field.FieldNo());
  } else {
    slot = b + imageSize_ + field.Offset();
  }
  // Empty text counts as null for string fields, so the two cannot be told apart after a write.
  bool isNull =
      !buffer || (field.DataType() == TFieldType::ftString && *static_cast<const char*>(buffer) == 0);
  std::memset(slot + 1, 0, size_t(field.DataSize()));
  slot[0] = isNull ? 0 : 1;
  // Copies the full DataSize, so the caller's buffer must be at least that long even for a short
  // string.
  if (!isNull) std::memcpy(slot + 1, buffer, size_t(field.DataSize()));
  if (s != TDataSetState::dsCalcFields && s != TDataSetState::dsFilter)
    DataEvent(TDataEvent::deFieldChange, &field);
}

void TMemDataSet::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(buffer + imageSize_, 0, size_t(CalcFieldsSize()));
}

std::unique_ptr<TStream> TMemDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
  // The stream keeps references to this dataset and the field, so it must not outlive either.
  return std::make_unique<MemBlobStream>(*this, field, mode);
}

// --- Searching ----------------------------------------------------------------------------

namespace {

bool Matches(const Variant& have, const Variant& want, TLocateOptions o) {
  // Null matches only null, and is settled first so that it never matches a stored zero.
  if (want.IsNull() || have.IsNull()) return want.IsNull() && have.IsNull();
  // The wanted value's type picks the comparison: any non-text value is compared as a
  // floating-point number, so integer 7 finds 7.0.
  if (want.Type() != VarType::kText) return have.AsFloat() == want.AsFloat();
  std::string a = have.AsString(), b = want.AsString();
  if (o.loCaseInsensitive) a = AsciiUpper(a), b = AsciiUpper(b);
  // True when the stored text begins with the wanted text: "ab" finds "abc", but "abc" does not
  // find "ab".
  if (o.loPartialKey) return a.compare(0, b.size(), b) == 0;
  return a == b;
}

}  // namespace

bool TMemDataSet::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
  CheckBrowseMode();
  std::vector<TField*> fields = GetFieldList(keyFields);
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (!Visible(i, Filtered())) continue;
    std::memcpy(filterBuffer_.data(), rows_[i].image.data(), size_t(imageSize_));
    TDataSetState saved = SetTempState(TDataSetState::dsFilter);
    bool all = true;
    for (size_t k = 0; k < fields.size() && all; ++k) {
      // A single key field takes the value itself; several take an array with one element per
      // field, in the order of keyFields.
      const Variant& want = fields.size() == 1 ? keyValues : keyValues.AsArray()[k];
      all = Matches(fields[k]->AsVariant(), want, options);
    }
    // Restored before any movement, so the scroll events and Resync do not run in dsFilter.
    RestoreState(saved);
    if (all) {
      DoBeforeScroll();
      // Set directly, after which Resync reloads the record buffers around the new row. A failed
      // search never gets here and leaves the position alone.
      cursor_ = long(i);
      Resync(ResyncMode::kExactCenter);
      DoAfterScroll();
      return true;
    }
  }
  return false;
}

Variant TMemDataSet::Lookup(const std::string& keyFields, const Variant& keyValues,
                            const std::string& resultFields) {
  std::vector<TField*> fields = GetFieldList(keyFields);
  // Unlike Locate, this looks at all stored rows, ignoring the filter and master link, and does
  // not move the cursor.
  for (size_t i = 0; i < rows_.size(); ++i) {
    std::memcpy(filterBuffer_.data(), rows_[i].image.data(), size_t(imageSize_));
    TDataSetState saved = SetTempState(TDataSetState::dsFilter);
    bool all = true;
    for (size_t k = 0; k < fields.size() && all; ++k) {
      const Variant& want = fields.size() == 1 ? keyValues : keyValues.AsArray()[k];
      all = Matches(fields[k]->AsVariant(), want, {});
    }
    Variant result;
    // Read before RestoreState, while field access still points at the matching row in
    // filterBuffer_.
    if (all) result = FieldByName(resultFields).AsVariant();
    RestoreState(saved);
    if (all) return result;
  }
  return {};
}

bool TMemDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  SetFound(false);
  applyFilter_ = false;  // the filter holds for this move even when not Filtered
  bool found = false;
  try {
    if (restart)
      goForward ? First() : Last();
    else
      found = (goForward ? MoveBy(1) : MoveBy(-1)) != 0;
    // First and Last return no success value, so a restart counts as found if any record is left
    // in view.
    if (restart) found = !IsEmpty();
  } catch (...) {
    // Reset on both ways out; otherwise later moves would stay filtered in a dataset that is not
    // Filtered.
    applyFilter_ = true;
    throw;
  }
  applyFilter_ = true;
  SetFound(found);
  return found;
}

}  // namespace hf::test
