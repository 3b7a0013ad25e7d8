// The texts the program composes from an entry: the saved and printed text
// (with its footer), the mail attachment (with its own footer) and the mail
// body. Kept in one place so that the viewers, the export, the printing and
// the mail agree on footers and line ends.
//
//   saved file:  RTF of the viewer's lines and the six export footer lines,
//                one paragraph each, in the default font
//   attachment:  the entry's plain text lines and the six attachment footer
//                lines, code-page bytes, every line ended by CR LF
//   mail body:   five pieces joined by single LF, no LF at the end
//
// The product's web address is the setting ProductSiteUrl; callers pass it.
// Free functions; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hf {

class CodePage;
class RtfWriter;

inline constexpr std::string_view kExportRule = "___________________________";             // 27 underscores
inline constexpr std::string_view kAttachmentRule = "__________________________________";  // 34 underscores

std::vector<std::string> ExportFooterLines(std::string_view productSiteUrl);
std::vector<std::string> AttachmentFooterLines(std::string_view productSiteUrl);

// The composed text of save and print: the lines of the viewer's plain text
// (UTF-8), then the export footer, joined by CR LF. An empty viewer text
// gives the footer alone.
std::string ExportText(std::string_view viewerText, std::string_view productSiteUrl);

// The saved file: ExportText as a rich-text document.
std::string ExportDocument(std::string_view viewerText, std::string_view productSiteUrl,
                           const RtfWriter& writer);

// The attachment file's bytes: the entry's Text field (code-page bytes; a
// rich-text document is reduced to its plain text, characters the code page
// lacks becoming '?'), then the attachment footer, each line followed by
// CR LF.
std::string AttachmentText(std::string_view entryText, std::string_view productSiteUrl,
                           const CodePage& codePage);

// The mail's note text.
std::string MailBody(std::string_view productSiteUrl);

}  // namespace hf
