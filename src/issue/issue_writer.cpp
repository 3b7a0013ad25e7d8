/*
 * Creates an empty table from the collection's schema, then reopens it through the engine and
 * posts one record per entry.
 */
#include "issue/issue_writer.h"

#include "minitable/mini_table.h"
#include "minitable/table_writer.h"

namespace hf {

int WriteIssueTable(const std::string& dir, const IssueCollection& c,
                    const std::vector<IssueEntry>& entries) {
  const std::string path = IssueTablePath(dir, c);
  CreateTable(path, IssueSchema(c.kind));
  TMiniTable t;
  t.SetTableName(path);
  t.Open();
  for (const IssueEntry& e : entries) {
    t.Append();
    t.FieldByName("Titel").SetAsString(e.title);
    t.FieldByName("Text").SetAsString(e.text);
    t.FieldByName("Date").SetAsDateTime(e.date);
    t.FieldByName("Seite").SetAsInteger(e.page);
    // Only the console schema has these two fields, so they must not be looked up for the other
    // kinds.
    if (c.kind == IssueKind::kConsole) {
      t.FieldByName("System").SetAsString(e.system);
      t.FieldByName("art").SetAsString(e.art);
    }
    t.Post();
  }
  // The count is taken while the table is still open.
  int count = t.RecordCount();
  t.Close();
  return count;
}

}  // namespace hf
