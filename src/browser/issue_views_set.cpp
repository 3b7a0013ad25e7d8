#include "browser/issue_views_set.h"

#include <vector>

#include "common/ascii_case.h"
#include "platform/file.h"

namespace hf {

const char* ViewTableName(IssueKind kind) {
  switch (kind) {
    case IssueKind::kPc:
      return "News.mti";
    case IssueKind::kWalk:
      return "walks.mti";
    case IssueKind::kConsole:
      return "kons.mti";
  }
  return "";
}

std::optional<std::string> FindFileIgnoringCase(const std::string& dir, const std::string& name) {
  std::string exact = dir + "/" + name;
  if (FileExists(exact)) return exact;
  std::vector<DirectoryEntry> entries;
  if (!ListDirectory(dir, &entries)) return std::nullopt;
  for (const DirectoryEntry& e : entries)
    if (!e.isDirectory && AsciiEqualsIgnoringCase(e.name, name)) return dir + "/" + e.name;
  return std::nullopt;
}

IssueViewsSet IssueViewsSet::Open(const std::string& dir) {
  IssueViewsSet set;
  for (const IssueCollection& c : IssueCollections()) {
    std::string shown = dir + "/" + ViewTableName(c.kind);
    std::optional<std::string> path = FindFileIgnoringCase(dir, c.tableFile);
    if (!path) throw EIssueTableError("The issue table " + shown + " is missing.");
    auto table = std::make_unique<TMiniTable>();
    table->SetTableName(*path);
    table->SetReadOnly(true);
    try {
      table->Open();
    } catch (const std::exception& e) {
      throw EIssueTableError("The issue table " + *path + " cannot be opened:\n" + e.what());
    }
    set.views_[static_cast<size_t>(c.kind)] = std::move(table);
  }
  return set;
}

std::array<TDataSet*, 3> IssueViewsSet::All() const {
  return {views_[0].get(), views_[1].get(), views_[2].get()};
}

}  // namespace hf
