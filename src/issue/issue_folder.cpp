/*
 * Picks the issue's folder by the presence of the PC table alone; the other two tables are not
 * checked here. Folder order decides, and an empty list throws.
 */
#include "issue/issue_folder.h"

#include "issue/issue_tables.h"
#include "platform/file.h"

namespace hf {

std::string FindIssueFolder(const std::vector<std::string>& folders) {
  const char* table = IssueCollectionOf(IssueKind::kPc).tableFile;
  for (const std::string& folder : folders)
    if (FindFileIgnoringCase(folder, table)) return folder;
  std::string message = std::string("The issue tables were not found (") + table + "). Looked in:";
  for (const std::string& folder : folders) message += "\n" + folder;
  throw EIssueTableError(message);
}

}  // namespace hf
