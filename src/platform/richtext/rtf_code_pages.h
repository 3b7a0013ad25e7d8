// The code pages a Rich Text Format document may name, by number.
//
// A document names its code page with \ansicpgN (or \ansi, \mac, \pc, \pca)
// and each font may name a character set (\fcharsetN) whose characters its
// \'hh escapes are in. Only single-byte code pages are known here; a document
// in any other (the East Asian double-byte ones, UTF-8) is read with the
// fallback code page the caller gives.
//
// Process-wide cache behind a mutex; the pages handed out live as long as the
// process. Safe to call from any thread.
#pragma once

#include <optional>

namespace hf {

class CodePage;

// The single-byte code page numbered `number` (1252, 1251, 437, 10000 ...),
// or nullptr when it is not one this program knows.
const CodePage* RtfCodePage(int number);

// The code page of a font character set (\fcharset), or nullopt for the
// character sets that mean "the document's code page" (0 ANSI, 1 default,
// 2 symbol) and the ones without a single-byte code page.
std::optional<int> CharsetCodePage(int charset);

// The font character set whose code page is `codePage` (0 when none).
int CodePageCharset(int codePage);

// The number of a code page ("CP1252" and "WINDOWS-1252" give 1252), or 0.
int CodePageNumber(const CodePage& codePage);

}  // namespace hf
