// The text sources of the bundled sample issue (data/issue/*.txt) and the
// three collections of an issue.
//
// Source format (UTF-8), one file per collection:
//   #### <title>
//   Date: YYYY-MM-DD
//   Seite: <page number>
//   System: <console>        console cheats only
//   art: <kind of entry>     console cheats only
//   Format: rtf              optional: the body is a rich-text document
//   <empty line>
//   <body lines, up to the next line that starts with "#### ">
//
// Parsed entries hold code-page text (titles and bodies are converted from
// UTF-8; characters the code page lacks become "?") with CR LF line ends, as
// the issue's memo texts are stored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/date_time.h"

namespace hf::tool {

enum class IssueKind { kPc, kWalk, kConsole };

struct IssueCollection {
  IssueKind kind;
  const char* option;      // the --kind word: "pc", "walk", "console"
  const char* tableFile;   // "news.mti", "walks.mti", "kons.mti"
  const char* sourceFile;  // "news.txt", "walks.txt", "kons.txt"
};

const std::vector<IssueCollection>& IssueCollections();
// Throws UsageError for an unknown --kind word.
const IssueCollection& IssueCollectionByOption(const std::string& option);

struct IssueEntry {
  std::string title;  // code page
  TDateTime date = 0;
  int page = 0;
  std::string system;  // console cheats
  std::string art;     // console cheats
  bool richText = false;
  std::string text;  // code page, CR LF line ends
};

// Throws hf::Exception "<name>:<line>: <what>" for a malformed source.
std::vector<IssueEntry> ParseIssueSource(std::string_view utf8, const std::string& name);

}  // namespace hf::tool
