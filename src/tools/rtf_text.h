// Plain text of a rich-text document, as the text viewer shows it
// without formatting: paragraphs and line breaks become CR LF, tabs stay,
// hex-escaped characters (\'xx) become their code-page byte, \uN characters
// become the code-page byte of the character (or the fallback that follows),
// and the destinations that hold no visible text (font, colour and style
// tables, document information, pictures, "\*" groups) are skipped.
//
// Texts that are not rich-text documents are returned unchanged.
#pragma once

#include <string>
#include <string_view>

namespace hf::tool {

// True when `text` starts (after blanks) with "{\rtf".
bool IsRichText(std::string_view text);

// Never throws; damaged documents give whatever text could be read.
std::string RtfToPlainText(std::string_view text);

}  // namespace hf::tool
