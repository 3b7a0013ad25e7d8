// The exception classes of the table-file storage engine.
//
// Every failure inside the engine is one of these, carrying the message text
// the user sees ("I/O error on mtd file", "Internal error in blob access", ...).
// Expected failures of OpenTableFiles are result codes instead (see
// TmtbDBEng::OpenTableFiles).
#pragma once

#include "common/exception.h"

namespace hf {

// EViduDoDBError: the table-file engine's table-level error (its name is the engine's own).
class EViduDoDBError : public Exception {
 public:
  using Exception::Exception;
};

// EViduDoRecMgrError: the table-file engine's error of the data file and record slots (TmtbRecMgr).
class EViduDoRecMgrError : public Exception {
 public:
  using Exception::Exception;
};

// Blob file errors of TBlobFile.
class EBlobError : public Exception {
 public:
  using Exception::Exception;
};

// A primary key that exists already.
class EDuplicateKeyError : public EViduDoDBError {
 public:
  using EViduDoDBError::EViduDoDBError;
};

// EMTBError: the table-file engine's ("MTB") error converting text to a field value.
class EMTBError : public Exception {
 public:
  using Exception::Exception;
};

// The message texts, in one place.
namespace mtb_text {
inline constexpr const char* kMtdIo = "I/O error on mtd file";
inline constexpr const char* kCacheInvalid = "Internal error - record cache is invalid";
inline constexpr const char* kBlobAccess = "Internal error in blob access";
inline constexpr const char* kIndexCorrupt = "Index structure may be corrupted. Suggest rebuild";
inline constexpr const char* kTableCorrupt = "Internal error in table - table may be corrupted";
inline constexpr const char* kTableOps = "Internal error in table operations";
inline constexpr const char* kRangeEmpty = "Current range is empty";
inline constexpr const char* kKeyViolation = "Key violation due to duplicate record.";
inline constexpr const char* kSuggestRebuild = "The table may be corrupted. Suggest rebuild";
inline constexpr const char* kFilterOps = "Internal error in filter operations";
inline constexpr const char* kConvertRange = "Unable to convert array to field values";
}  // namespace mtb_text

}  // namespace hf
