// DOdarEvuzivo: reading and writing field values in record buffers, and
// blob values through their streams.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/byte_order.h"
#include "tableengine/edb_blob_stream.h"
#include "tableengine/edb_table.h"
#include "tableengine/tbl_exception.h"

namespace hf {

namespace {

constexpr double kMsPerDay = 86400000.0;

}  // namespace

// --- Field data ----------------------------------------------------------------------------

TRecordBuffer DOdarEvuzivo::BufferForState() {
  switch (State()) {
    case TDataSetState::dsBrowse:
      // Without records there is nothing to read, and the null buffer makes GetFieldData report
      // the field as null.
      return IsEmpty() ? nullptr : ActiveBuffer();
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsNewValue:
      return ActiveBuffer();
    case TDataSetState::dsSetKey:
      return keyBuffer_.data();
    case TDataSetState::dsCalcFields:
      return CalcBuffer();
    case TDataSetState::dsRowRead:
      return RowBuffer();
    case TDataSetState::dsFilter:
      return filterBuffer_.data();
    // The old value is read again from the table by row id into a buffer of its own, so changes
    // pending in the active buffer don't show in it. A row that can't be found in the table has no
    // old value.
    case TDataSetState::dsOldValue: {
      TRecordBuffer b = ActiveBuffer();
      if (!b || !table_ || IsEmpty()) return nullptr;
      int32_t recNo = RecNoOfRowId(BufferRowId(b));
      if (recNo < 0) return nullptr;
      FillBuffer(oldBuffer_.data(), recNo);
      return oldBuffer_.data();
    }
    default:
      return nullptr;
  }
}

// False means null. The buffer may be a null pointer when the caller only wants to know whether
// there is a value.
bool DOdarEvuzivo::GetFieldData(TField& field, void* buffer) {
  TRecordBuffer b = BufferForState();
  if (!b || !table_) return false;
  // Fields numbered zero or below live in the calculated area: one flag byte, zero for null,
  // followed by DataSize() bytes of value.
  if (field.FieldNo() <= 0) {
    const uint8_t* slot = CalcArea(b) + field.Offset();
    if (slot[0] == 0) return false;
    if (buffer) std::memcpy(buffer, slot + 1, size_t(field.DataSize()));
    return true;
  }
  const TRecordLayout& layout = table_->Layout();
  // Field numbers start at 1, and the number just past the table's own fields stands for the row
  // identifier. With three table fields, FieldNo 4 gives f = 3 and is answered from the row id.
  size_t f = size_t(field.FieldNo() - 1);
  if (f == table_->Fields().size()) {  // the row identifier
    if (buffer) PutI32(static_cast<uint8_t*>(buffer), layout.RowId(b));
    return true;
  }
  if (f > table_->Fields().size() || layout.IsNull(b, f)) return false;
  const TFieldHeader& h = table_->Fields()[f];
  const uint8_t* p = b + layout.FieldOffset(f);
  auto* out = static_cast<uint8_t*>(buffer);
  switch (TblFieldType(h.dataType)) {
    case TblFieldType::kBlob:
    case TblFieldType::kMemo:
    case TblFieldType::kGraphic:
    case TblFieldType::kFmtMemo:
      // Only the presence of a value is reported here and the buffer is left untouched; the
      // contents come through CreateBlobStream.
      return true;
    case TblFieldType::kDate:
      if (GetI32(p) <= 0) return false;
      if (out) PutI32(out, GetI32(p));
      return true;
    case TblFieldType::kDateTime:
      // The value is a count of milliseconds, and one of less than a whole day counts as null:
      // 43200000 / 86400000 is 0.5, which truncates to 0. SetFieldData applies the same test when
      // storing.
      if (std::trunc(GetF64(p) / kMsPerDay) == 0) return false;
      if (out) PutF64(out, GetF64(p));
      return true;
    case TblFieldType::kBCD:
      // Stored as a whole number of ten-thousandths: 125000 reads as 12.5.
      if (out) PutF64(out, double(GetI64(p)) / 10000.0);
      return true;
    default:
      if (out) {
        size_t n = std::min(size_t(field.DataSize()), size_t(h.size));
        std::memset(out, 0, size_t(field.DataSize()));
        std::memcpy(out, p, n);
        // The last byte copied is forced to zero so that a value filling its whole field still
        // ends. A wide string needs two zero bytes for that, hence the extra line below.
        if (IsStringFieldType(h.dataType) && n > 0) out[n - 1] = 0;
        if (TblFieldType(h.dataType) == TblFieldType::kWideString && n > 1) out[n - 2] = 0;
      }
      return true;
  }
}

void DOdarEvuzivo::SetFieldData(TField& field, const void* buffer) {
  TDataSetState s = State();
  if (!IsEditState(s) && s != TDataSetState::dsSetKey && s != TDataSetState::dsCalcFields &&
      s != TDataSetState::dsFilter && s != TDataSetState::dsNewValue && s != TDataSetState::dsInternalCalc)
    throw ETblException(kTblNotEditing, Name);
  // A search key can only be given for fields of the current index.
  if (s == TDataSetState::dsSetKey && !GetIsIndexField(field))
    throw ETblException(kTblFieldNotIndexed, Name, field.FieldName());
  TRecordBuffer b = BufferForState();
  if (!b || !table_) throw ETblException(kTblNotEditing, Name);
  const auto* in = static_cast<const uint8_t*>(buffer);
  if (field.FieldNo() <= 0) {
    uint8_t* slot = CalcArea(b) + field.Offset();
    slot[0] = in ? 1 : 0;
    std::memset(slot + 1, 0, size_t(field.DataSize()));
    if (in) std::memcpy(slot + 1, in, size_t(field.DataSize()));
  } else {
    // Validation comes before the record image is touched, so an exception from it leaves the old
    // value in place.
    field.Validate(buffer);
    const TRecordLayout& layout = table_->Layout();
    size_t f = size_t(field.FieldNo() - 1);
    if (f == table_->Fields().size()) {
      if (in) layout.SetRowId(b, GetI32(in));
    } else {
      const TFieldHeader& h = table_->Fields()[f];
      TblFieldType type = TblFieldType(h.dataType);
      uint8_t* p = b + layout.FieldOffset(f);
      // An empty string, a date of zero or less and a date-time within day zero are stored as
      // null, so an empty string can't be told from null afterwards.
      bool null = in == nullptr || (type == TblFieldType::kString && in[0] == 0) ||
                  (type == TblFieldType::kWideString && in[0] == 0 && in[1] == 0) ||
                  (type == TblFieldType::kDate && GetI32(in) <= 0) ||
                  (type == TblFieldType::kDateTime && std::trunc(GetF64(in) / kMsPerDay) == 0);
      if (IsBlobFieldType(h.dataType)) {
        // The only assignment a blob field takes is null. While editing, that leaves an empty
        // entry in blobCache_, which WriteCachedBlobs later writes as an empty, null value.
        if (in) throw EDatabaseError("Blob values are written through blob streams");
        if (IsEditState(s)) blobCache_[int(f)].clear();
      } else {
        // The whole field is cleared first, so nothing of a longer old value remains behind a
        // shorter new one. The string cases below rely on it for their terminator, as they copy
        // only the characters.
        std::memset(p, 0, size_t(h.size));
      }
      layout.SetNull(b, f, null);
      if (!null && !IsBlobFieldType(h.dataType)) {
        switch (type) {
          case TblFieldType::kString:
            // Longer text is cut without an error: a field of size 11 keeps ten bytes and the zero
            // after them.
            std::memcpy(p, in, strnlen(reinterpret_cast<const char*>(in), size_t(h.size) - 1));
            break;
          case TblFieldType::kWideString: {
            size_t length = 0;
            // The room bounds the search for the terminator, so a source without one isn't read
            // past the field's data size.
            size_t room = size_t(field.DataSize()) / 2;  // characters the field's data can hold
            while (length < room && GetU16(in + 2 * length) != 0) ++length;
            // Unlike the plain string above, a wide string that is too long raises an error. With
            // a size of 12 bytes five characters fit, (5 + 1) * 2 = 12, while six need 14. The
            // null flag and the cleared field have already been set by then.
            if ((length + 1) * 2 > size_t(h.size)) {
              char source[16];
              std::snprintf(source, sizeof source, "%08lX",
                            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(in) & 0xFFFFFFFFu));
              throw EDatabaseError(
                  "DOdarEvuzivo.SetFieldData error - Cannot set wide string field, FieldNo = " +
                  std::to_string(field.FieldNo()) + ", MaxSize = " + std::to_string(h.size - 2) +
                  ", Size = " + std::to_string(length * 2) +
                  ", Offset = " + std::to_string(layout.FieldOffset(f)) + ", Source = " + source);
            }
            std::memcpy(p, in, length * 2);
            break;
          }
          case TblFieldType::kBCD:
            // Digits past the fourth decimal are rounded away: 1.23456 is stored as 12346 and
            // reads back as 1.2346.
            PutI64(p, int64_t(std::llround(GetF64(in) * 10000.0)));
            break;
          case TblFieldType::kDate:
          case TblFieldType::kTime:
            PutI32(p, GetI32(in));
            break;
          default:
            std::memcpy(p, in, std::min(size_t(field.DataSize()), size_t(h.size)));
        }
      }
    }
  }
  // Values set while calculating, filtering or in the new-value state raise no change event;
  // setting a field to null in the other states does.
  if (s != TDataSetState::dsCalcFields && s != TDataSetState::dsFilter && s != TDataSetState::dsNewValue)
    DataEvent(TDataEvent::deFieldChange, &field);
}

// --- Blobs ----------------------------------------------------------------------------------

std::unique_ptr<TStream> DOdarEvuzivo::CreateBlobStream(TField& field, TBlobStreamMode mode) {
  if (mode != TBlobStreamMode::bmRead && IsReadOnlyTable())
    throw EDatabaseError("Error in DOdarEvuzivo.CreateBlobStream - Dataset is read only!");
  return std::make_unique<TEdbBlobStream>(*this, field, mode);
}

std::vector<uint8_t>& DOdarEvuzivo::CachedBlob(TField& field, bool forWrite) {
  int f = field.FieldNo() - 1;
  bool editing = IsEditState(State());
  auto it = blobCache_.find(f);
  // While editing, the cached value is the one being worked on and must be kept, since loading it
  // again would lose what has been written so far.
  if (it != blobCache_.end() && editing) return it->second;
  std::vector<uint8_t> value;
  TRecordBuffer b = BufferForState();
  // The value starts out empty for writing, for a new record, and for a field that is null;
  // otherwise it is loaded from the stored record found by row id.
  if (!forWrite && b && table_ && State() != TDataSetState::dsInsert && f >= 0 &&
      size_t(f) < table_->Fields().size() && !table_->Layout().IsNull(b, size_t(f))) {
    int32_t recNo = RecNoOfRowId(BufferRowId(b));
    if (recNo >= 0) value = table_->ReadBLOBValue(f, recNo);
  }
  std::vector<uint8_t>& slot = blobCache_[f];
  // Outside editing the entry is replaced on each call, because it may still hold the blob of
  // another record.
  slot = std::move(value);
  return slot;
}

void DOdarEvuzivo::CloseBlob(TField& field) {
  TRecordBuffer b = ActiveBuffer();
  int f = field.FieldNo() - 1;
  if (!b || !table_ || !IsEditState(State())) return;
  auto it = blobCache_.find(f);
  // Brings the null flag in the active buffer into line with the cached value, so an emptied blob
  // reads as null before the record is posted. A field with no cached value keeps its flag.
  if (it != blobCache_.end()) table_->Layout().SetNull(b, size_t(f), it->second.empty());
}

void DOdarEvuzivo::WriteCachedBlobs(uint8_t* image, int32_t recNo) {
  for (auto& [f, value] : blobCache_) {
    table_->WriteBLOBValue(value, f, recNo);
    // The flag changes only in the image passed in, which isn't stored here. The cache isn't
    // emptied here either.
    table_->Layout().SetNull(image, size_t(f), value.empty());
  }
}

}  // namespace hf
