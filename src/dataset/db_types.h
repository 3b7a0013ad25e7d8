// The vocabulary of the dataset framework: field types, dataset states, fetch
// modes and results, bookmark flags, locate and filter options, data events,
// and the framework's database error.
//
// The ordinals of TFieldType are stored in table files of the table engine, so
// the order of the enumeration is fixed; never insert a value in the middle.
//
// Native field data (what GetFieldData and SetFieldData exchange between a
// field and its dataset, see DataSizeOf):
//   string        Size + 1 bytes, zero-terminated code-page characters
//   smallint/word 2 bytes; integer/autoinc 4 bytes; largeint 8 bytes
//   boolean       2 bytes, nonzero is true
//   float/currency/bcd 8-byte double
//   date          4-byte day number, 1 = 0001-01-01
//   time          4-byte milliseconds since midnight
//   datetime      8-byte double: day number * 86400000 + milliseconds
//   blob types    no data (they travel through blob streams)
//   widestring    (Size + 1) * 2 bytes of zero-terminated UTF-16
#pragma once

#include <cstdint>
#include <string>

#include "common/date_time.h"
#include "common/exception.h"

namespace hf {

// The framework's database error; dataset components raise it unless an
// engine names its own exception class.
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

// Raised to end an operation silently (a handler asked to abort).
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
};

enum class TFieldType : uint8_t {
  ftUnknown,      // 0
  ftString,       // 1
  ftSmallint,     // 2
  ftInteger,      // 3
  ftWord,         // 4
  ftBoolean,      // 5
  ftFloat,        // 6
  ftCurrency,     // 7
  ftBCD,          // 8
  ftDate,         // 9
  ftTime,         // 10
  ftDateTime,     // 11
  ftBytes,        // 12
  ftVarBytes,     // 13
  ftAutoInc,      // 14
  ftBlob,         // 15
  ftMemo,         // 16
  ftGraphic,      // 17
  ftFmtMemo,      // 18
  ftParadoxOle,   // 19
  ftDBaseOle,     // 20
  ftTypedBinary,  // 21
  ftCursor,       // 22
  ftFixedChar,    // 23
  ftWideString,   // 24
  ftLargeint,     // 25
};

const char* FieldTypeName(TFieldType type);
bool IsBlobType(TFieldType type);
// Bytes of native data for a field of `type` and declared `size`.
int DataSizeOf(TFieldType type, int size);

enum class TDataSetState {
  dsInactive,      // closed
  dsBrowse,        // open, no pending change
  dsEdit,          // the active record is being changed
  dsInsert,        // a new record is being built
  dsSetKey,        // range or key values are being assigned
  dsCalcFields,    // calculated fields of one buffer are being computed
  dsFilter,        // a filter is looking at one record image
  dsNewValue,      // reading the new values of a record
  dsOldValue,      // reading the stored values of the record being changed
  dsCurValue,      // reading the current stored values
  dsBlockRead,     // reading without data events
  dsInternalCalc,  // internal calculated fields
  dsOpening,       // inside Open, before browse
  dsRowRead,       // ReadRow: fields read the row buffer
};

bool IsEditState(TDataSetState s);  // edit or insert

enum class TGetMode { gmCurrent, gmNext, gmPrior };
enum class TGetResult { grOK, grBOF, grEOF, grError };

// Where a buffer stands relative to the cursor.
enum class TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };

enum class TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc };

enum class TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

enum class TDataAction { daFail, daAbort, daRetry };

// Events the dataset sends to its data sources and their links.
enum class TDataEvent {
  deFieldChange,      // a field of the active record changed (info: the field)
  deRecordChange,     // the active record changed as a whole
  deDataSetChange,    // the buffers were refilled
  deDataSetScroll,    // the window scrolled (info: distance)
  deLayoutChange,     // fields were added, removed or changed
  deUpdateRecord,     // controls must write their pending values
  deUpdateState,      // the state changed
  deCheckBrowseMode,  // a change is about to leave edit or insert state
  deFocusControl,     // a control should take the focus (info: the field)
  // Events for views that follow rows (a grid model); info is a 0-based row
  // of the dataset's current order. They come besides the events above.
  deRowInserted,   // a row was inserted at row `info`
  deRowRemoved,    // the row at `info` was removed
  deRowChanged,    // the values of the row at `info` changed in place
  deCurrentMoved,  // the current record is now row `info` (-1 unknown)
  deRowsReset,     // any row may have changed (open, close, filter, index, refresh)
};

// Small option sets, one flag per option.
struct TLocateOptions {
  bool loCaseInsensitive = false;
  bool loPartialKey = false;
};

struct TFilterOptions {
  bool foCaseInsensitive = false;
  bool foNoPartialCompare = false;
  bool operator==(const TFilterOptions&) const = default;
};

// Days from 0001-01-01 (day 1) to 1899-12-30, the origin of TDateTime.
inline constexpr int kDateDelta = 693594;
inline constexpr double kMSecsPerDay = 86400000.0;

// Conversions between TDateTime and the native forms of date, time and
// date-time fields. A value whose date lies outside years 1 to 9999 raises
// EConvertError.
int32_t DateTimeToNativeDate(TDateTime value);
int32_t DateTimeToNativeTime(TDateTime value);
double DateTimeToNativeDateTime(TDateTime value);
TDateTime NativeDateToDateTime(int32_t dayNumber);
TDateTime NativeTimeToDateTime(int32_t milliseconds);
TDateTime NativeDateTimeToDateTime(double milliseconds);

}  // namespace hf
