// DOdarEvuzivo: changing records: insert, edit, post, cancel and delete,
// with the key checks and the place of a changed record in the visible list.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "tableengine/edb_session.h"
#include "tableengine/edb_table.h"

namespace hf {

namespace {

std::string KeyViolation(const char* operation, const std::string& table, const std::string& index) {
  return std::string("DOdarEvuzIvo.") + operation + " - key violation.\r\nTable name = \"" + table +
         "\".\r\nUnique index name = \"" + index + "\".";
}

}  // namespace

// --- Changing records -------------------------------------------------------------------------

void DOdarEvuzivo::InternalInitRecord(TRecordBuffer buffer) {
  // The whole buffer is zeroed first because the image fills only its first recordSize_ bytes; the
  // bookmark, its flag and the calculated fields behind it would otherwise keep the values of an
  // earlier record.
  std::memset(buffer, 0, size_t(bufferSize_));
  std::vector<uint8_t> image = table_->NewRecordImage();
  std::memcpy(buffer, image.data(), recordSize_);
  // This row identifier is provisional: CheckKeys replaces it if another record has taken it by
  // the time of the post. It goes both into the image and into the bookmark slot.
  int32_t rowId = table_->NextRowId();
  table_->Layout().SetRowId(buffer, rowId);
  PutI32(buffer + recordSize_, rowId);
  blobCache_.clear();
}

void DOdarEvuzivo::InternalInsert() {
  inserting_ = true;
}

void DOdarEvuzivo::InternalEdit() {
  // Whatever is in blobCache_ at Post sets null flags and is written, so an edit must not start
  // with values cached for another record.
  blobCache_.clear();
}

void DOdarEvuzivo::InternalCancel() {
  blobCache_.clear();
  inserting_ = false;
}

// Looks up the image's key in each unique index, and in primary ones unless uniqueOnly, and throws
// when a record with another row identifier holds it. A changed record that finds itself is no
// violation. With stored keys 3, 5, 8 and an image key of 5 the search ends at place 1, and only
// that record is compared further.
void DOdarEvuzivo::CheckKeys(const uint8_t* constImage, bool inserting, bool uniqueOnly,
                             const char* operation) {
  // The const is dropped because a clash on the row identifier index writes a new identifier into
  // the caller's image. InternalPost and InternalAddRecord pass their own copy and store it
  // afterwards, so they pick up the change.
  auto* image = const_cast<uint8_t*>(constImage);
  TTableIndexes& indexes = table_->Indexes();
  const TKeyComparer& cmp = indexes.Comparer();
  const TRecordLayout& layout = table_->Layout();
  for (size_t i = 0; i < indexes.Count(); ++i) {
    const TblIndexDef& def = indexes.Def(i);
    uint8_t wanted = uniqueOnly ? ixUnique : uint8_t(ixUnique | ixPrimary);
    if ((def.options & wanted) == 0) continue;
    // The binary search below needs the array in key order.
    if (!indexes.Sorted(i)) indexes.SortIndex(i, false);
    const TRecordNumberArray& a = indexes.Array(i);
    size_t lo = 0, hi = a.size();
    while (lo < hi) {
      size_t mid = lo + (hi - lo) / 2;
      if (cmp.Compare(table_->RecordPtr(a[mid]), image, def) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    bool rowIdIndex = def.KeyCount() == 1 && def.fieldNos[0] < 0;
    for (size_t p = lo; p < a.size(); ++p) {
      const uint8_t* other = table_->RecordPtr(a[p]);
      if (cmp.Compare(other, image, def) != 0) break;
      // A taken row identifier is no user error on an insert, so the image gets the next one
      // instead of a key violation.
      if (inserting && rowIdIndex) {
        layout.SetRowId(image, table_->NextRowId());
        break;
      }
      if (layout.RowId(other) != layout.RowId(image))
        throw EDatabaseError(KeyViolation(operation, table_->TableName(), def.name));
    }
  }
}

void DOdarEvuzivo::PlaceRecord(int32_t recNo, int32_t enginePosition, int oldPosition) {
  // An append that lands at the end keeps the position map; anything else
  // shifts it.
  bool keepPositions = positionsValid_ && oldPosition < 0;
  InvalidatePositions();
  PlaceInList(recNo, enginePosition, oldPosition);
  // The map survives only if the record is shown and last. With 10 records of which 6 are shown,
  // an appended record 10 that passes lands at position 6: the map grows to 11 entries and entry
  // 10 becomes 6. A record hidden by the filter leaves the map invalid.
  if (keepPositions && !visible_.empty() && visible_.back() == recNo &&
      position_ == int(visible_.size()) - 1) {
    positionOf_.resize(size_t(table_->RecordCount()), -1);
    positionOf_[size_t(recNo)] = position_;
    positionsValid_ = true;
  }
}

void DOdarEvuzivo::PlaceInList(int32_t recNo, int32_t enginePosition, int oldPosition) {
  std::vector<uint8_t> image = table_->GetRecord(recNo);
  // The old entry goes first: the stored record already has its new key, and leaving it at its old
  // place could break the order the search below relies on. A position that no longer holds this
  // record counts as not shown.
  if (oldPosition >= 0 && oldPosition < int(visible_.size()) && visible_[size_t(oldPosition)] == recNo)
    visible_.Erase(size_t(oldPosition));
  else if (oldPosition >= 0)
    oldPosition = -1;
  // Without a filter, link or range the list matches the index, so the engine's position fits
  // directly. Otherwise that position also counts hidden records and the place is searched for.
  if (!LimitsVisibleList()) {
    int p = std::clamp(enginePosition, 0, int(visible_.size()));
    visible_.Insert(size_t(p), recNo);
    position_ = p;
    cursorRowId_ = table_->Layout().RowId(image.data());
    return;
  }
  if (!PassesConditions(recNo, image.data())) {
    // A record changed so that it is no longer shown leaves the cursor on its successor, or on the
    // new last one: position 4 of five rows becomes min(4, 3) = 3. A hidden insert does not move
    // the cursor.
    position_ = oldPosition >= 0 ? std::min(oldPosition, int(visible_.size()) - 1) : position_;
    cursorRowId_ = position_ >= 0 && position_ < int(visible_.size())
                       ? table_->Layout().RowId(table_->RecordPtr(visible_[size_t(position_)]))
                       : -1;
    return;
  }
  const TblIndexDef& def = table_->Indexes().Def(size_t(currentIndex_));
  const TKeyComparer& cmp = table_->Indexes().Comparer();
  size_t lo = 0, hi = visible_.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    // Equal keys count as smaller, so the record goes behind them: 5 into 3, 5, 5, 8 lands at
    // position 3.
    if (cmp.Compare(table_->RecordPtr(visible_[mid]), image.data(), def) <= 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  visible_.Insert(lo, recNo);
  position_ = int(lo);
  cursorRowId_ = table_->Layout().RowId(image.data());
}

void DOdarEvuzivo::AppendImage(uint8_t* image) {
  // Record numbers start at 0, so the count before the add is the new record's number.
  int32_t recNo = table_->RecordCount();
  if (table_->HasBlobFields()) {
    table_->aaAddBLOBRecord();
    WriteCachedBlobs(image, recNo);
  }
  int32_t position = table_->AddRecord(image, currentIndex_);
  PlaceRecord(recNo, position, -1);
}

std::vector<uint8_t> DOdarEvuzivo::ImageToWrite(const uint8_t* buffer) const {
  std::vector<uint8_t> image(buffer, buffer + recordSize_);
  const TRecordLayout& layout = table_->Layout();
  // Runs before the required check, so a required blob field that was emptied is refused too. Blob
  // fields not in the cache keep their flags.
  for (const auto& [f, value] : blobCache_) layout.SetNull(image.data(), size_t(f), value.empty());
  const auto& fields = table_->Fields();
  for (size_t f = 0; f < fields.size(); ++f)
    if (fields[f].required && layout.IsNull(image.data(), f))
      throw EDatabaseError("Field '" + fields[f].name + "' must have a value");
  return image;
}

void DOdarEvuzivo::InternalPost() {
  CriticalSectionLock lock(TblSessionLock());
  if (IsReadOnlyTable()) throw EDatabaseError("Error in DOdarEvuzIvo.InternalPost - table is read only.");
  if (!table_) throw EDatabaseError("Error in DOdarEvuzIvo.InternalPost - table is not open.");
  TDataSetState s = State();
  if (!IsEditState(s)) throw EDatabaseError("Error in DOdarEvuzIvo.InternalPost - invalid state.");
  RefreshIfChanged();
  CompleteVisibleList();  // the records are tested before they change
  std::vector<uint8_t> image = ImageToWrite(ActiveBuffer());
  bool inserting = s == TDataSetState::dsInsert;
  CheckKeys(image.data(), inserting, false, "InternalPost");
  int32_t rowId = table_->Layout().RowId(image.data());
  table_->SetAutoFlush(false);
  try {
    if (inserting) {
      AppendImage(image.data());
    } else {
      // Record numbers change when records are deleted, so the record is found again by its row
      // identifier.
      int32_t recNo = RecNoOfRowId(rowId);
      if (recNo < 0)
        throw EDatabaseError(
            "Error in DOdarEvuzIvo.aaWriteBLOBValue - error while detecting physical position, tPos = " +
            std::to_string(position_));
      // Must come before ChangeRecord, since the position may be searched by the key still stored.
      int oldPosition = PositionOfRowId(rowId, position_);
      WriteCachedBlobs(image.data(), recNo);
      int32_t enginePosition = table_->ChangeRecord(image.data(), currentIndex_, recNo);
      PlaceRecord(recNo, enginePosition, oldPosition);
    }
  } catch (...) {
    table_->SetAutoFlush(true);
    changeCounter_ = table_->Header().changeCounter;
    throw;
  }
  table_->SetAutoFlush(true);
  inserting_ = false;
  blobCache_.clear();
  // Taking over the counter keeps the next RefreshIfChanged from rebuilding the list for this
  // dataset's own change.
  changeCounter_ = table_->Header().changeCounter;
}

void DOdarEvuzivo::InternalAddRecord(TRecordBuffer buffer, bool /*append*/) {
  CriticalSectionLock lock(TblSessionLock());
  if (buffer == nullptr)
    throw EDatabaseError("Error in DOdarEvuzIvo.InternalAddRecord - 0 pointer to Buffer.");
  if (IsReadOnlyTable())
    throw EDatabaseError("Error in DOdarEvuzIvo.InternalAddRecord - table is read only.");
  CheckOpenTable("GetRecord");
  RefreshIfChanged();
  CompleteVisibleList();  // the records are tested before they change
  std::vector<uint8_t> image = ImageToWrite(buffer);
  // Unlike InternalPost, this checks only indexes marked ixUnique.
  CheckKeys(image.data(), true, true, "InternalAddRecord");
  table_->SetAutoFlush(false);
  try {
    AppendImage(image.data());
  } catch (...) {
    table_->SetAutoFlush(true);
    changeCounter_ = table_->Header().changeCounter;
    throw;
  }
  table_->SetAutoFlush(true);
  blobCache_.clear();
  changeCounter_ = table_->Header().changeCounter;
}

void DOdarEvuzivo::InternalDelete() {
  CriticalSectionLock lock(TblSessionLock());
  if (IsReadOnlyTable()) throw EDatabaseError("Error in DOdarEvuzIvo.InternalDelete - table is read only.");
  if (!table_) throw EDatabaseError("Error in DOdarEvuzIvo.InternalDelete - table is not open.");
  RefreshIfChanged();
  // Pending entries are record numbers, and the delete renumbers the last record, so they are
  // tested beforehand.
  CompleteVisibleList();
  if (visible_.empty()) throw EDatabaseError("Error in DOdarEvuzIvo.InternalDelete - no records in table.");
  int32_t rowId = BufferRowId(ActiveBuffer());
  int32_t recNo = RecNoOfRowId(rowId);
  if (recNo < 0) throw EDatabaseError("Error in DOdarEvuzIvo.InternalDelete - no records in table.");
  int p = PositionOfRowId(rowId, position_);
  int32_t last = table_->RecordCount() - 1;
  if (table_->HasBlobFields()) table_->aaDeleteBLOBRecord(recNo);
  table_->aaDeleteRecord(currentIndex_, recNo);
  // The last record moved into the deleted one's place.
  if (recNo != last) visible_.ReplaceValue(last, recNo);
  if (p >= 0) visible_.Erase(size_t(p));
  InvalidatePositions();
  // The cursor moves to the following record, or to the new last one; a p of -1 becomes 0.
  position_ = visible_.empty() ? -1 : std::clamp(p, 0, int(visible_.size()) - 1);
  cursorRowId_ = position_ >= 0 ? table_->Layout().RowId(table_->RecordPtr(visible_[size_t(position_)])) : -1;
  blobCache_.clear();
  changeCounter_ = table_->Header().changeCounter;
}

}  // namespace hf
