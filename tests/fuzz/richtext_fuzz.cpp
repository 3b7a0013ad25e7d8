// Feeds arbitrary bytes to the rich-text reader and checks what it promises:
// no crash or hang, a text that matches its paragraphs, valid UTF-8, and a
// writer round trip that reads back to the same text and alignments. The same
// bytes, taken as a UTF-8 text, must survive the writer and the reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/code_page.h"
#include "platform/richtext/rich_text_document.h"
#include "platform/richtext/rtf_reader.h"
#include "platform/richtext/rtf_writer.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const hf::CodePage& page = hf::SystemCodePage();
  hf::RichTextDocument doc = hf::RtfReader(page).Read(input);

  Check(!doc.paragraphs.empty());
  std::string joined;
  for (size_t i = 0; i < doc.paragraphs.size(); ++i) {
    if (i > 0) joined += "\r\n";
    for (const hf::TextRun& run : doc.paragraphs[i].runs) {
      Check(!run.text.empty());
      joined += run.text;
    }
  }
  Check(joined == doc.text);
  for (size_t pos = 0; pos < doc.text.size();) {
    size_t at = pos;
    char32_t cp = hf::NextUtf8(doc.text, pos);
    Check(cp != 0xFFFD || doc.text.compare(at, 3, "\xEF\xBF\xBD") == 0);
    Check(cp >= 0x20 || cp == '\t' || cp == '\r' || cp == '\n');
  }

  hf::RichTextDocument back = hf::RtfReader(page).Read(hf::RtfWriter(page).Write(doc));
  Check(back.text == doc.text);
  Check(back.paragraphs.size() == doc.paragraphs.size());
  for (size_t i = 0; i < doc.paragraphs.size(); ++i)
    Check(back.paragraphs[i].alignment == doc.paragraphs[i].alignment);

  // Control characters are not text; everything else must come back, line ends as CR LF.
  std::string text;
  for (size_t pos = 0; pos < input.size();) {
    char32_t cp = hf::NextUtf8(input, pos);
    if ((cp < 0x20 && cp != '\t' && cp != '\r' && cp != '\n') || cp == 0x7F) continue;
    hf::AppendUtf8(text, cp);
  }
  std::string expected = hf::PlainTextDocument(text).text;
  Check(hf::RtfReader(page).Read(hf::RtfWriter(page).WritePlainText(text)).text == expected);
  return 0;
}
