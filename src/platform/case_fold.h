// Letter case folding of UTF-8 texts, for the names Windows compares without
// regard to case: registry keys and values, path components, executable
// names and window classes.
//
// Folding uses the C library's Unicode case tables (the "C.UTF-8" locale,
// taken once and never made the process locale); where that locale is
// missing, only A-Z and the Latin-1 capitals fold. Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace hf {

// The lower-case form of `utf8`; malformed bytes are kept as they are.
std::string FoldCase(std::string_view utf8);
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// The upper-case and lower-case forms of one code point.
char32_t UpperCodePoint(char32_t c);
char32_t LowerCodePoint(char32_t c);

}  // namespace hf
