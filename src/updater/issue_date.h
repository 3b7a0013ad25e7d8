// The issue entry's Date as the transfers write it into an edition's date
// columns, for both kinds of edition.
#pragma once

#include "dataset/field.h"

namespace hf {

// Writes the issue entry's `issueDate` into `column`: as a date-time, or as
// its day count where the column is a float ("FDate", "ADate", ...). An
// entry without a date leaves the column empty rather than writing
// 30 December 1899, a date nobody gave; it still compares as older than
// every dated entry.
void WriteIssueDate(TField& issueDate, TField& column);

}  // namespace hf
