/*
 * Converts between the raw bytes of a field in a record image and a Variant. GetFieldValue and
 * SetFieldValue are mirror images: both find the field at the layout's offset, treat the null flag
 * in the record's trailer as deciding over the bytes, and switch on the field's type code. A
 * change to how one of them holds a type has to be made in the other too, or records already
 * stored would read back differently.
 */
#include "tableengine/record_values.h"

#include <cmath>
#include <cstring>

#include "common/byte_order.h"
#include "common/code_page.h"
#include "common/exception.h"

namespace hf {

namespace {
constexpr double kMsPerDay = 86400000.0;
}

Variant GetFieldValue(const TRecordLayout& layout, const std::vector<TFieldHeader>& fields,
                      const uint8_t* image, size_t field) {
  if (layout.IsNull(image, field)) return Variant();
  const TFieldHeader& f = fields[field];
  const uint8_t* p = image + layout.FieldOffset(field);
  // A negative size from a header counts as 0, as in TRecordLayout; cast directly to size_t it
  // would become a huge length.
  size_t size = size_t(std::max(f.size, 0));
  switch (TblFieldType(f.dataType)) {
    case TblFieldType::kString:
      return Variant(
          std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), size)));
    case TblFieldType::kWideString: {
      std::string text;
      // Reads two-byte units up to the first zero unit or the end of the field; an odd last byte
      // is never read. A character the system code page lacks becomes '?'.
      for (size_t i = 0; i + 1 < size; i += 2) {
        char16_t c = char16_t(GetU16(p + i));
        if (c == 0) break;
        auto b = SystemCodePage().Encode(c);
        text.push_back(b ? char(*b) : '?');
      }
      return Variant(text);
    }
    case TblFieldType::kSmallint:
      return Variant(int32_t(GetI16(p)));
    case TblFieldType::kInteger:
    case TblFieldType::kAutoInc:
      return Variant(GetI32(p));
    case TblFieldType::kWord:
      return Variant(int32_t(GetU16(p)));
    case TblFieldType::kBoolean:
      return Variant(p[0] != 0);
    case TblFieldType::kFloat:
    case TblFieldType::kCurrency:
      return Variant(GetF64(p));
    case TblFieldType::kBCD:
      return Variant(double(GetI64(p)) / 10000.0);
    case TblFieldType::kLargeint:
      return Variant(GetI64(p));
    case TblFieldType::kDate: {
      int32_t day = GetI32(p);
      if (day <= 0) return Variant();
      // Day 693595 gives 1.0, which is 1899-12-31.
      return Variant::FromDateTime(double(day - kTblDateDelta));
    }
    case TblFieldType::kTime:
      return Variant::FromDateTime(double(GetI32(p)) / kMsPerDay);
    case TblFieldType::kDateTime:
      return Variant::FromDateTime(GetF64(p) / kMsPerDay - kTblDateDelta);
    case TblFieldType::kBytes:
      return Variant(std::string(reinterpret_cast<const char*>(p), size));
    default:
      return Variant();
  }
}

void SetFieldValue(const TRecordLayout& layout, const std::vector<TFieldHeader>& fields, uint8_t* image,
                   size_t field, const Variant& value) {
  const TFieldHeader& f = fields[field];
  uint8_t* p = image + layout.FieldOffset(field);
  size_t size = size_t(std::max(f.size, 0));
  // Clearing first means a shorter text leaves no tail of the longer one before it, gives texts
  // their terminating zero, and zeroes the upper four bytes of dates and times, which fill only
  // half of their eight.
  std::memset(p, 0, size);
  if (value.IsNull()) {
    layout.SetNull(image, field, true);
    return;
  }
  layout.SetNull(image, field, false);
  switch (TblFieldType(f.dataType)) {
    case TblFieldType::kString: {
      std::string text = value.AsString();
      if (text.size() + 1 > size) throw EConvertError("Text too long for field " + f.name);
      std::memcpy(p, text.data(), text.size());
      break;
    }
    case TblFieldType::kWideString: {
      std::string text = value.AsString();
      // Two bytes per character plus a two-byte terminator: a field of 22 bytes takes 10
      // characters, since 11 would need 24.
      if ((text.size() + 1) * 2 > size) throw EConvertError("Text too long for field " + f.name);
      for (size_t i = 0; i < text.size(); ++i)
        PutU16(p + 2 * i, uint16_t(SystemCodePage().Decode(uint8_t(text[i]))));
      break;
    }
    case TblFieldType::kSmallint:
      PutI16(p, int16_t(value.AsInteger()));
      break;
    case TblFieldType::kInteger:
    case TblFieldType::kAutoInc:
      PutI32(p, value.AsInteger());
      break;
    case TblFieldType::kWord:
      PutU16(p, uint16_t(value.AsInteger()));
      break;
    case TblFieldType::kBoolean:
      PutU16(p, value.AsBoolean() ? 1 : 0);
      break;
    case TblFieldType::kFloat:
    case TblFieldType::kCurrency:
      PutF64(p, value.AsFloat());
      break;
    case TblFieldType::kBCD:
      // 12.5 is stored as 125000; rounding keeps a product just below a whole count from losing
      // one.
      PutI64(p, int64_t(std::llround(value.AsFloat() * 10000.0)));
      break;
    case TblFieldType::kLargeint:
      PutI64(p, value.AsInt64());
      break;
    case TblFieldType::kDate:
      PutI32(p, int32_t(std::floor(value.AsDateTime())) + kTblDateDelta);
      break;
    case TblFieldType::kTime: {
      double v = value.AsDateTime();
      // Only the fraction of the day is kept: 2.25 gives 0.25, stored as 21600000.
      PutI32(p, int32_t(std::llround((v - std::floor(v)) * kMsPerDay)));
      break;
    }
    case TblFieldType::kDateTime:
      PutF64(p, std::round((value.AsDateTime() + kTblDateDelta) * kMsPerDay));
      break;
    case TblFieldType::kBytes: {
      std::string bytes = value.AsString();
      // A longer value is cut to the field without an error; a shorter one keeps the zeros set
      // above as padding, and reading returns them as part of the value.
      std::memcpy(p, bytes.data(), std::min(bytes.size(), size));
      break;
    }
    default:
      throw EConvertError("Field " + f.name + " has no value in the record");
  }
}

}  // namespace hf
