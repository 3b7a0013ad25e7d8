// The text sources of the bundled sample issue (data/issue/*.txt), from which
// the build writes the issue's tables (issue_writer.h).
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

namespace hf {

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

}  // namespace hf
