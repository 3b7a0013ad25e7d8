/*
 * Turns a native error code into the full message text of an ETblException. The constructor calls
 * FormatMessage, which looks up the pattern with TblMessageText and adds the component name, the
 * argument and the code.
 */
#include "tableengine/tbl_exception.h"

#include <cstdio>

namespace hf {

std::string_view TblMessageText(int nativeCode) {
  switch (nativeCode) {
    case 1067:
      return "Cannot add index. Field '%s' not found";
    case 1072:
      return "Invalid session name '%s'";
    case 1073:
      return "Cannot perform this operation on an active session";
    case 1074:
      return "Cannot modify SessionName while AutoSessionName is enabled";
    case 1075:
      return "Duplicate session name '%s'";
    case 1076:
      return "Session name missing";
    case 1077:
      return "Table Engine is not initialized";
    case 1078:
      return "Cannot enable AutoSessionName property with more than one session on a form or data-module";
    case 1079:
      return "Cannot add a session to the form or data-module while session '%s' has AutoSessionName enabled";
    case 1080:
      return "Cannot perform this operation on an open database";
    case 1081:
      return "Database name missing";
    case 1084:
      return "Database handle owned by a different session";
    case 1085:
      return "Dataset not in edit or insert mode";
    case 1086:
      return "Field '%s' is not indexed and cannot be modified";
    default:
      // An empty view marks an unknown code; FormatMessage then uses a general text and drops the
      // argument.
      return {};
  }
}

// Code 1067 with component "Table1" and argument "Age" gives "Table1: Cannot add index. Field
// 'Age' not found - Native error: 01067".
std::string ETblException::FormatMessage(int nativeCode, std::string_view componentName,
                                         std::string_view argument) {
  std::string_view pattern = TblMessageText(nativeCode);
  std::string text;
  if (!componentName.empty()) {
    text.append(componentName);
    text.append(": ");
  }
  if (pattern.empty()) {
    text.append("Table engine error");
  } else {
    // The pattern is spliced by hand, so percent signs in the argument stay plain text. Only the
    // first "%s" is replaced, and a pattern without one ignores the argument.
    size_t at = pattern.find("%s");
    if (at == std::string_view::npos) {
      text.append(pattern);
    } else {
      text.append(pattern.substr(0, at));
      text.append(argument);
      text.append(pattern.substr(at + 2));
    }
  }
  char code[16];
  // Pads to at least five digits; the longest int, 11 characters with its sign, still fits in 16
  // bytes.
  std::snprintf(code, sizeof code, "%05d", nativeCode);
  text.append(" - Native error: ");
  text.append(code);
  return text;
}

// FormatMessage runs before the base class is built, so it must not use the object's members.
ETblException::ETblException(int nativeCode, std::string_view componentName, std::string_view argument)
    : Exception(FormatMessage(nativeCode, componentName, argument)), nativeCode_(nativeCode) {}

}  // namespace hf
