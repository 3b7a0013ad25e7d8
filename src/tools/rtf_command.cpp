// hftool rtf: reading and writing rich text by hand.
//
//   hftool rtf totext FILE [--json]    plain text of a rich-text (or plain) file
//   hftool rtf fromtext FILE [--utf8]  the file's text as a rich-text document
//
// FILE holds code-page bytes, as entry texts do; fromtext --utf8 takes UTF-8
// instead. totext prints the lines of the plain text in UTF-8, each ended by
// LF; with --json it prints one JSON line with the text, the paragraphs and
// their runs.
#include <iostream>

#include "common/code_page.h"
#include "common/exception.h"
#include "platform/file.h"
#include "platform/richtext/rich_text_document.h"
#include "platform/richtext/rtf_writer.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/output.h"

namespace hf::tool {
namespace {

std::string ReadWholeFile(const std::string& path) {
  FileError error = FileError::kNone;
  std::unique_ptr<File> file =
      File::Open(path, FileAccess::kRead, FileShare::kDenyNone, FileCreation::kOpenExisting, &error);
  if (!file) throw Exception("Cannot open file " + path + ": " + FileErrorText(error));
  std::string bytes;
  char buffer[65536];
  for (;;) {
    int64_t n = file->Read(buffer, sizeof buffer);
    if (n < 0) throw Exception("Cannot read file " + path + ": " + FileErrorText(file->LastError()));
    if (n == 0) break;
    bytes.append(buffer, size_t(n));
  }
  return bytes;
}

const char* AlignmentName(ParagraphAlignment alignment) {
  switch (alignment) {
    case ParagraphAlignment::kCenter:
      return "center";
    case ParagraphAlignment::kRight:
      return "right";
    case ParagraphAlignment::kJustify:
      return "justify";
    case ParagraphAlignment::kLeft:
      break;
  }
  return "left";
}

Json RunJson(const TextRun& run) {
  Json j{{"text", run.text}, {"font", run.format.font}, {"size", run.format.sizeHalfPoints / 2.0}};
  if (run.format.bold) j["bold"] = true;
  if (run.format.italic) j["italic"] = true;
  if (run.format.underline) j["underline"] = true;
  if (run.format.strike) j["strike"] = true;
  if (run.format.color) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", run.format.color->red, run.format.color->green,
                  run.format.color->blue);
    j["color"] = hex;
  }
  return j;
}

int ToText(const Words& words) {
  CommandLine args(words, {}, {"--json"});
  args.ExpectPositionals(2, 2);
  RichTextDocument doc = ViewerDocument(ReadWholeFile(args.Positional(1)));
  if (args.Flag("--json")) {
    Json paragraphs = Json::array();
    for (const RichParagraph& p : doc.paragraphs) {
      Json runs = Json::array();
      for (const TextRun& run : p.runs) runs.push_back(RunJson(run));
      paragraphs.push_back(Json{{"alignment", AlignmentName(p.alignment)}, {"runs", runs}});
    }
    PrintJsonLine(Json{{"text", doc.text}, {"paragraphs", paragraphs}});
    return 0;
  }
  for (const std::string& line : SplitLines(doc.text)) std::cout << line << '\n';
  return 0;
}

int FromText(const Words& words) {
  CommandLine args(words, {}, {"--utf8"});
  args.ExpectPositionals(2, 2);
  std::string bytes = ReadWholeFile(args.Positional(1));
  std::string utf8 = args.Flag("--utf8") ? bytes : SystemCodePage().ToUtf8(bytes);
  std::cout << WriteRichText(utf8);
  return 0;
}

}  // namespace

int RunRtfCommand(const Words& words) {
  if (words.empty() || words[0] == "--help") {
    std::cout << "usage: hftool rtf totext FILE [--json]\n"
                 "       hftool rtf fromtext FILE [--utf8]\n"
                 "\n"
                 "totext prints the plain text of FILE (a rich-text document, or plain text in\n"
                 "the code page) in UTF-8, one line per line; --json prints the text with its\n"
                 "paragraphs and formatted runs as one JSON line.\n"
                 "fromtext prints FILE's text (code-page bytes, or UTF-8 with --utf8) as a\n"
                 "rich-text document in the default font.\n";
    return words.empty() ? 2 : 0;
  }
  if (words[0] == "totext") return ToText(words);
  if (words[0] == "fromtext") return FromText(words);
  throw UsageError("unknown rtf command '" + words[0] + "'");
}

}  // namespace hf::tool
