// ETblException: the table engine's error with a native error code.
//
// The session layer, the database components and the index definitions raise
// it. Its text is the message of the code's entry in the engine's message
// table, formatted with the given argument, prefixed with the raising
// component's name and ": " when that component has a name, and ended by
// " - Native error: " and the code as five digits:
//
//   throw ETblException(kTblDuplicateSessionName, "Session1", "Default");
//   // "Session1: Duplicate session name 'Default' - Native error: 01075"
//
// Errors of the table data manager whose texts stand on their own are plain
// hf::Exception objects, not this class.
#pragma once

#include <string>
#include <string_view>

#include "common/exception.h"

namespace hf {

// Native codes of the messages this engine raises.
inline constexpr int kTblIndexFieldNotFound = 1067;     // "Cannot add index. Field '%s' not found"
inline constexpr int kTblInvalidSessionName = 1072;     // "Invalid session name '%s'"
inline constexpr int kTblSessionActive = 1073;          // operation on an active session
inline constexpr int kTblAutoSessionNameOn = 1074;      // SessionName while AutoSessionName is on
inline constexpr int kTblDuplicateSessionName = 1075;   // "Duplicate session name '%s'"
inline constexpr int kTblSessionNameMissing = 1076;     // "Session name missing"
inline constexpr int kTblNotInitialized = 1077;         // "Table Engine is not initialized"
inline constexpr int kTblAutoSessionNameShared = 1078;  // two sessions on one owner
inline constexpr int kTblAutoSessionNameOther = 1079;   // the other session has AutoSessionName
inline constexpr int kTblDatabaseOpen = 1080;           // operation on an open database
inline constexpr int kTblDatabaseNameMissing = 1081;    // "Database name missing"
inline constexpr int kTblHandleOtherSession = 1084;     // manager of a different session
inline constexpr int kTblNotEditing = 1085;             // "Dataset not in edit or insert mode"
inline constexpr int kTblFieldNotIndexed = 1086;        // "Field '%s' is not indexed and cannot be modified"

// The size of the engine's message table (codes 0 to 342).
inline constexpr int kTblMessageCount = 343;

// The message-table text of a native code, with "%s" where the argument goes;
// empty for codes whose texts belong to the SQL engine and are not carried.
std::string_view TblMessageText(int nativeCode);

// ETblException: the table engine's ("Tbl") error carrying a native error code.
class ETblException : public Exception {
 public:
  // `componentName` may be empty; `argument` replaces the "%s" of the text.
  ETblException(int nativeCode, std::string_view componentName = {}, std::string_view argument = {});

  int NativeCode() const { return nativeCode_; }
  // The index of the message in the engine's message table (the code itself).
  int MessageIndex() const { return nativeCode_; }

  static std::string FormatMessage(int nativeCode, std::string_view componentName, std::string_view argument);

 private:
  int nativeCode_;
};

}  // namespace hf
