/*
 * Turns a sample issue's text source into entries in a single pass over its lines. A title line
 * closes the entry before it and opens the next, header lines fill that entry's fields, and the
 * first empty line switches to collecting body lines. An error ends the whole parse with the
 * source name and line number, so no partial list is returned.
 */
#include "issue/issue_source.h"

#include "common/code_page.h"
#include "common/exception.h"
#include "common/variant.h"

namespace hf {

std::vector<IssueEntry> ParseIssueSource(std::string_view utf8, const std::string& name) {
  const CodePage& cp = SystemCodePage();
  std::vector<IssueEntry> entries;
  IssueEntry* entry = nullptr;
  bool inHeader = false;
  std::vector<std::string> body;
  // Stores the collected body in the current entry, without its trailing empty lines. It has to
  // run before entries grows, because growth may move the elements and leave the entry pointer
  // dangling.
  auto finish = [&] {
    if (!entry) return;
    while (!body.empty() && body.back().empty()) body.pop_back();
    std::string text;
    for (size_t i = 0; i < body.size(); ++i) {
      if (i) text += "\r\n";
      text += body[i];
    }
    entry->text = cp.FromUtf8(text);
    body.clear();
  };
  size_t pos = 0;
  int lineNo = 0;
  while (pos < utf8.size()) {
    size_t end = utf8.find('\n', pos);
    if (end == std::string_view::npos) end = utf8.size();
    std::string line(utf8.substr(pos, end - pos));
    pos = end + 1;
    ++lineNo;
    // Lets sources with CR LF and with LF line ends parse alike.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto fail = [&](const std::string& what) {
      throw Exception(name + ":" + std::to_string(lineNo) + ": " + what);
    };
    if (line.rfind("#### ", 0) == 0) {
      finish();
      entries.emplace_back();
      entry = &entries.back();
      entry->title = cp.FromUtf8(line.substr(5));
      if (entry->title.empty()) fail("empty title");
      // Measured after conversion to the code page, because the Titel field is declared with size
      // 81.
      if (entry->title.size() > 80) fail("title longer than 80 characters");
      inHeader = true;
      continue;
    }
    if (!entry) {
      if (line.empty()) continue;
      fail("text before the first entry");
    }
    if (inHeader) {
      if (line.empty()) {
        inHeader = false;
        continue;
      }
      size_t colon = line.find(": ");
      if (colon == std::string::npos) fail("header line without 'Name: value'");
      std::string key = line.substr(0, colon), value = line.substr(colon + 2);
      try {
        if (key == "Date")
          entry->date = IsoToDateTime(value);
        else if (key == "Seite")
          entry->page = int(TextToInt64(value));
        else if (key == "System")
          entry->system = cp.FromUtf8(value);
        else if (key == "art")
          entry->art = cp.FromUtf8(value);
        else if (key == "Format" && value == "rtf")
          entry->richText = true;
        else
          fail("unknown header '" + key + "'");
      } catch (const EConvertError& e) {
        // Adds the source name and line to a conversion error, which knows neither.
        fail(e.Message());
      }
      continue;
    }
    body.push_back(line);
  }
  // No title line follows the last entry, so its body is stored here.
  finish();
  return entries;
}

}  // namespace hf
