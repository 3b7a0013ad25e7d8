/*
 * Describes the three collections in one static list and derives from it the table paths, the
 * schemas and the read-only opening of a table. Creating uses the exact name from IssueTablePath,
 * while opening searches the folder without regard to letter case.
 */
#include "issue/issue_tables.h"

#include <optional>

#include "platform/file.h"

namespace hf {

const std::vector<IssueCollection>& IssueCollections() {
  // The rows must stay in the order of IssueKind, because IssueCollectionOf uses the enum value as
  // an index.
  static const std::vector<IssueCollection> collections = {
      {IssueKind::kPc, "news.mti", "News.mti", "news.txt", "PC-Cheats"},
      {IssueKind::kWalk, "walks.mti", "walks.mti", "walks.txt", "Walkthroughs"},
      {IssueKind::kConsole, "kons.mti", "kons.mti", "kons.txt", "Console Cheats"},
  };
  return collections;
}

const IssueCollection& IssueCollectionOf(IssueKind kind) {
  return IssueCollections()[static_cast<size_t>(kind)];
}

std::string IssueTablePath(const std::string& dir, const IssueCollection& c) {
  return dir + "/" + c.tableFile;
}

TableSchema IssueSchema(IssueKind kind) {
  TableSchema s;
  s.version = 4.0;
  s.blobBlockSize = 512;
  s.fields = {{"Titel", 'S', 81}, {"Text", 'M'}, {"Date", 'D'}, {"Seite", 'I'}};
  // The two console fields come last, so the four common fields keep the same positions in all
  // three tables.
  if (kind == IssueKind::kConsole) {
    s.fields.push_back({"System", 'S', 31});
    s.fields.push_back({"art", 'S', 31});
    // The same game may appear for several consoles.
    s.indexes = {
        {"TitelSystem", {"Titel", "System"}, 1}, {"System", {"System"}, 0}, {"TitelNoCase", {"Titel"}, 4}};
  } else {
    s.indexes = {{"Titel", {"Titel"}, 1}, {"TitelNoCase", {"Titel"}, 4}};
  }
  return s;
}

std::unique_ptr<TMiniTable> OpenIssueTable(const std::string& dir, const IssueCollection& c) {
  std::optional<std::string> path = FindFileIgnoringCase(dir, c.tableFile);
  if (!path) throw EIssueTableError("The issue table " + dir + "/" + c.viewTableName + " is missing.");
  auto t = std::make_unique<TMiniTable>();
  t->SetTableName(*path);
  // Must be set before Open, which would otherwise open the table for writing.
  t->SetReadOnly(true);
  try {
    t->Open();
  } catch (const std::exception& e) {
    // Rewraps whatever the engine throws, so callers need to catch only one type.
    throw EIssueTableError("The issue table " + *path + " cannot be opened:\n" + e.what());
  }
  return t;
}

}  // namespace hf
