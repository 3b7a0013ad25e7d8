// The monthly issue's three collections and the tables that hold them: PC
// cheats in "news.mti", PC walkthroughs in "walks.mti", console cheats in
// "kons.mti", beside the program. The start screen, the views, the updater and
// the command-line tool all reach the issue through this table of collections,
// and all open its tables through OpenIssueTable: the issue is read, never
// written, so it may be installed where the user cannot write.
//
//   for (const IssueCollection& c : IssueCollections()) {
//     std::unique_ptr<TMiniTable> t = OpenIssueTable(dir, c);  // throws EIssueTableError
//     ...
//   }
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/exception.h"
#include "minitable/mini_table.h"
#include "minitable/table_writer.h"

namespace hf {

enum class IssueKind {
  kPc,       // PC cheats
  kWalk,     // PC walkthroughs
  kConsole,  // console cheats: the same title may appear once per System
};

// A table of the issue that is missing or cannot be opened; the message names
// the file and the cause.
class EIssueTableError : public Exception {
 public:
  using Exception::Exception;
};

struct IssueCollection {
  IssueKind kind;
  const char* tableFile;        // "news.mti", "walks.mti", "kons.mti"
  const char* viewTableName;    // the name the main window asks for: "News.mti", "walks.mti", "kons.mti"
  const char* sourceFile;       // the text source of the bundled sample issue (issue_source.h)
  const char* statisticsLabel;  // the start screen's row: "PC-Cheats", "Walkthroughs", "Console Cheats"
};

// The three collections in the order the start screen counts them, which is
// the order of IssueKind.
const std::vector<IssueCollection>& IssueCollections();
const IssueCollection& IssueCollectionOf(IssueKind kind);

// The table of `c` in the directory `dir`, as the issue writer names it.
std::string IssueTablePath(const std::string& dir, const IssueCollection& c);

// The issue's tables as they ship (FormatLevel 40): Titel, Text, Date and
// Seite, and for console cheats System and art; unique on the title (title and
// system for console cheats) with a case-insensitive title index beside it.
TableSchema IssueSchema(IssueKind kind);

// Opens the table of `c` in `dir` read-only, shared with other readers, and
// positioned on its first record. The program was written for a file system
// that ignores letter case, so the table is found in `dir` whatever the case
// of its name on disk. Nothing of the issue's files is written, not even a
// status byte. Throws EIssueTableError naming the file: missing, or the
// engine's reason why it cannot be opened.
std::unique_ptr<TMiniTable> OpenIssueTable(const std::string& dir, const IssueCollection& c);

}  // namespace hf
