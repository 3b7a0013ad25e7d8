// TMiniTable: reading and writing field values in record buffers, and blob
// values through their streams.
#include <algorithm>
#include <cstring>
#include <memory>

#include "common/byte_order.h"
#include "common/real48.h"
#include "minitable/blob_stream.h"
#include "minitable/mini_table.h"

namespace hf {

// --- Field data ------------------------------------------------------------------------------

bool TMiniTable::GetFieldData(TField& field, void* buffer) {
  TRecordBuffer b = BufferForState();
  if (!b) return false;
  if (field.FieldNo() > 0) {
    // Field numbers count from 1, while the presence bytes at the start of the image and
    // fieldInfo_ count from 0.
    int n = field.FieldNo() - 1;
    if (b[n] == 0) return false;
    // Without a target the caller only asks whether the field has a value.
    if (!buffer) return true;
    const FieldInfoResult& info = fieldInfo_[size_t(n)];
    auto* target = static_cast<uint8_t*>(buffer);
    int dataSize = field.DataSize();
    // Clearing first pads a short value with zeros and leaves a defined result when a conversion
    // below fails.
    std::memset(target, 0, size_t(dataSize));
    const uint8_t* value = b + info.offset;
    switch (field.DataType()) {
      case TFieldType::ftString:
        // The smaller size bounds the copy. With 10 stored bytes and a DataSize of 11, 10 bytes
        // are copied and byte 10 becomes the terminator.
        std::memcpy(target, value, size_t(std::min(info.size, dataSize)));
        target[dataSize - 1] = 0;
        break;
      case TFieldType::ftDate:
      case TFieldType::ftTime:
      case TFieldType::ftDateTime: {
        // Dates and times are all stored as a double; only the form handed to the field differs by
        // type.
        double days = GetF64(value);
        try {
          if (field.DataType() == TFieldType::ftDate)
            PutI32(target, DateTimeToNativeDate(days));
          else if (field.DataType() == TFieldType::ftTime)
            PutI32(target, DateTimeToNativeTime(days));
          else
            PutF64(target, DateTimeToNativeDateTime(days));
        } catch (const EConvertError&) {
          // A stored value outside the calendar reads as day 0.
        }
        break;
      }
      default:
        // Type R is a 6-byte Real48, which must be widened to a double rather than copied byte by
        // byte.
        if (info.type == 'R') {
          Real48 r;
          std::memcpy(r.data(), value, kReal48Size);
          PutF64(target, Real48ToDouble(r));
        } else if (!field.IsBlob()) {
          std::memcpy(target, value, size_t(std::min(dataSize, info.size)));
        }
    }
    return true;
  }
  // A calculated field has a slot behind the record: one presence byte, then the value.
  const uint8_t* slot = b + recordLength_ + 1 + field.Offset();
  if (slot[0] == 0) return false;
  if (buffer) std::memcpy(buffer, slot + 1, size_t(field.DataSize()));
  return true;
}

void TMiniTable::SetFieldData(TField& field, const void* buffer) {
  TDataSetState s = State();
  if (!IsEditState(s) && s != TDataSetState::dsSetKey && s != TDataSetState::dsCalcFields &&
      s != TDataSetState::dsFilter && s != TDataSetState::dsNewValue && s != TDataSetState::dsInternalCalc)
    throw EDatabaseError("Dataset not in edit or insert mode");
  if (s == TDataSetState::dsSetKey) {
    // With no index fields selected, any stored field may be a key; otherwise only those of the
    // index. Calculated fields never qualify.
    bool indexed = field.FieldNo() > 0 && (iface_.SelectedIndexFieldCount() == 0 || GetIsIndexField(field));
    if (!indexed)
      throw EDatabaseError("Field '" + field.DisplayName() + "' is not indexed and cannot be modified");
  }
  TRecordBuffer b = BufferForState();
  if (!b) throw EDatabaseError("Dataset not in edit or insert mode");
  if (field.FieldNo() <= 0) {
    uint8_t* slot = b + recordLength_ + 1 + field.Offset();
    slot[0] = buffer ? 1 : 0;
    // Clears the old value even when the new one is null.
    std::memset(slot + 1, 0, size_t(field.DataSize()));
    if (buffer) std::memcpy(slot + 1, buffer, size_t(field.DataSize()));
  } else {
    if (s == TDataSetState::dsCalcFields) throw EDatabaseError("Dataset not in edit or insert mode");
    // Runs before the buffer is touched, so an exception from it leaves the old value in place.
    field.Validate(buffer);
    int n = field.FieldNo() - 1;
    const FieldInfoResult& info = fieldInfo_[size_t(n)];
    uint8_t* value = b + info.offset;
    const auto* source = static_cast<const uint8_t*>(buffer);
    // An empty string is stored as null, so the two cannot be told apart when read back.
    bool isNull = !source || (field.DataType() == TFieldType::ftString && source[0] == 0);
    // Removes the tail of a longer old value: without it, "Lee" written over "Johnson" would leave
    // stray bytes after the terminator.
    std::memset(value, 0, size_t(info.size));
    if (isNull) {
      b[n] = 0;
    } else {
      switch (field.DataType()) {
        case TFieldType::ftString:
          std::memcpy(value, source, size_t(std::min(info.size, field.DataSize())));
          // The last byte is kept for the terminator, so a stored size of 10 holds at most 9
          // characters.
          value[info.size - 1] = 0;
          break;
        case TFieldType::ftDate:
          PutF64(value, NativeDateToDateTime(GetI32(source)));
          break;
        case TFieldType::ftTime:
          PutF64(value, NativeTimeToDateTime(GetI32(source)));
          break;
        case TFieldType::ftDateTime: {
          double days = 0;
          try {
            days = NativeDateTimeToDateTime(GetF64(source));
            // The result is dropped; the call is made for its exception. A value that cannot be
            // converted back is stored as day 0, so a later read does not meet it.
            DateTimeToNativeDateTime(days);  // in the calendar?
          } catch (const EConvertError&) {
            days = 0;
          }
          PutF64(value, days);
          break;
        }
        default:
          if (info.type == 'R') {
            Real48 r = DoubleToReal48(GetF64(source));
            std::memcpy(value, r.data(), kReal48Size);
          } else {
            std::memcpy(value, source, size_t(std::min(info.size, field.DataSize())));
          }
      }
      // LocateRecord tests for exactly 1 in this byte.
      b[n] = 1;
    }
  }
  // Calculated values are filled in while a record is being read, so they do not announce a
  // change.
  if (s != TDataSetState::dsCalcFields) DataEvent(TDataEvent::deFieldChange, &field);
}

Variant TMiniTable::GetStateFieldValue(TDataSetState state, TField& field) {
  if (state == TDataSetState::dsOldValue && iface_.IsOpen()) {
    // The old value comes from the engine's current record, not the edited buffer. BufferForState
    // hands out tempBuffer_ in this state, and clearing it all keeps calculated fields null.
    std::memset(tempBuffer_.data(), 0, tempBuffer_.size());
    iface_.GetCurrentImage(tempBuffer_.data());
  }
  return TDataSet::GetStateFieldValue(state, field);
}

std::unique_ptr<TStream> TMiniTable::CreateBlobStream(TField& field, TBlobStreamMode mode) {
  return std::make_unique<TBlobStream>(field, mode);
}

}  // namespace hf
