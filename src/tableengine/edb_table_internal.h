// What the files of DOdarEvuzivo share and nothing else needs: the size of
// a bookmark, the bytes a record buffer holds after the record, and the text
// a key value is searched by.
#pragma once

#include <cstddef>
#include <string>

#include "common/date_time.h"
#include "common/variant.h"
#include "dataset/db_types.h"

namespace hf {

inline constexpr int kBookmarkSize = 8;
inline constexpr size_t kBufferExtra = 8;  // bookmark row id, flag, 3 unused
// Delphi's variant type number of an array of variants.
inline constexpr int kVarArrayOfVariant = 0x200C;

// The text a key value is searched by.
inline std::string KeyText(const Variant& v) {
  switch (v.Type()) {
    case VarType::kInteger:
    case VarType::kInt64:
      return std::to_string(v.AsInt64());
    case VarType::kFloat:
      return FloatToText(v.AsFloat());
    case VarType::kDateTime:
      return DateTimeToIso(v.AsDateTime());
    case VarType::kBoolean:
      return v.AsBoolean() ? "true" : "false";
    case VarType::kText:
      return v.AsString();
    default:
      throw EDatabaseError("DOdarEvuzivo.PrepareAndLocate - Unsupported variant type " +
                           std::to_string(kVarArrayOfVariant));
  }
}

}  // namespace hf
