/*
 * Chooses how to write the date: null first, then by the column's own type.
 */
#include "updater/issue_date.h"

namespace hf {

void WriteIssueDate(TField& issueDate, TField& column) {
  if (issueDate.IsNull())
    column.Clear();
  else if (column.DataType() == TFieldType::ftFloat)
    column.SetAsFloat(issueDate.AsDateTime());
  else
    column.SetAsDateTime(issueDate.AsDateTime());
}

}  // namespace hf
