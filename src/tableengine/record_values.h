// Field values of a record image as variants, for the tools and the dataset
// side: how each field type of the table engine is held in the record (see
// table_format.h for the bytes).
//
//   date        first 4 bytes: day number, day 1 = 0001-01-01 (0 or less: no date)
//   time        first 4 bytes: milliseconds since midnight
//   date-time   double: day number * 86400000 + milliseconds
//   BCD         8 bytes as the dataset framework hands them over; this engine
//               reads and writes them as a signed 64-bit count of
//               ten-thousandths and orders them by that count
//
// Date values convert to and from TDateTime (days since 1899-12-30, which is
// day number 693594). Blob fields have no value in the record and are not
// handled here. A null value sets the field's null flag and zeroes its bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "common/variant.h"
#include "tableengine/table_format.h"

namespace hf {

inline constexpr int32_t kTblDateDelta = 693594;

Variant GetFieldValue(const TRecordLayout& layout, const std::vector<TFieldHeader>& fields,
                      const uint8_t* image, size_t field);
// Throws EConvertError when the value does not fit the field.
void SetFieldValue(const TRecordLayout& layout, const std::vector<TFieldHeader>& fields, uint8_t* image,
                   size_t field, const Variant& value);

}  // namespace hf
