/*
 * Builds each text as a list of lines and turns it into one string through JoinLines, where the
 * line end and the presence of a final one are chosen. Saved and attached texts run the entry
 * through SplitLines first, so mixed line breaks come out as CR LF, and then append their footer.
 * The export works on UTF-8, the attachment on code-page bytes.
 */
#include "platform/richtext/composed_text.h"

#include "common/code_page.h"
#include "platform/richtext/rich_text_document.h"
#include "platform/richtext/rtf_reader.h"
#include "platform/richtext/rtf_writer.h"

namespace hf {
namespace {

// With CR LF, "a" and "b" give "a\r\nb", and "a\r\nb\r\n" when afterLast is set. An empty list
// gives an empty string either way.
std::string JoinLines(const std::vector<std::string>& lines, std::string_view separator, bool afterLast) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += separator;
    text += lines[i];
  }
  if (afterLast && !lines.empty()) text += separator;
  return text;
}

}  // namespace

std::vector<std::string> ExportFooterLines(std::string_view productSiteUrl) {
  return {" ",
          std::string(kExportRule),
          " ",
          "Taken from HintForge",
          std::string(productSiteUrl),
          std::string(kExportRule)};
}

std::vector<std::string> AttachmentFooterLines(std::string_view productSiteUrl) {
  return {" ",
          std::string(kAttachmentRule),
          " ",
          "Taken from HintForge-DataBase 2010",
          std::string(productSiteUrl),
          std::string(kAttachmentRule)};
}

std::string ExportText(std::string_view viewerText, std::string_view productSiteUrl) {
  // A break at the very end of the viewer text adds no line, so the footer follows directly
  // without an extra blank one.
  std::vector<std::string> lines = SplitLines(viewerText);
  for (std::string& line : ExportFooterLines(productSiteUrl)) lines.push_back(std::move(line));
  return JoinLines(lines, "\r\n", false);
}

std::string ExportDocument(std::string_view viewerText, std::string_view productSiteUrl,
                           const RtfWriter& writer) {
  return writer.WritePlainText(ExportText(viewerText, productSiteUrl));
}

std::string AttachmentText(std::string_view entryText, std::string_view productSiteUrl,
                           const CodePage& codePage) {
  std::string plain(entryText);
  // The reader's text is UTF-8 while a plain entry is already in code-page bytes, so only this
  // branch converts; the footer is then appended to bytes of one encoding.
  if (IsRichText(entryText)) plain = codePage.FromUtf8(RtfReader(codePage).Read(entryText).text);
  std::vector<std::string> lines = SplitLines(plain);
  for (std::string& line : AttachmentFooterLines(productSiteUrl)) lines.push_back(std::move(line));
  return JoinLines(lines, "\r\n", true);
}

std::string MailBody(std::string_view productSiteUrl) {
  return JoinLines(
      {"Hi i found this Cheat", "on HintForge-DataBase 2010", std::string(productSiteUrl), "   ", "   "},
      "\n", false);
}

}  // namespace hf
