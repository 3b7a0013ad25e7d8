// JSON read by hftool (schemas, record lines) and the way input values are
// shown in its error messages.
//
// Input nests at most kMaxJsonDepth levels: deeper input is refused with an
// Exception before it is built, so a hostile file cannot exhaust the stack of
// the parser or of anything that walks the value afterwards.
#pragma once

#include <istream>
#include <string>

#include "tools/output.h"

namespace hf::tool {

inline constexpr int kMaxJsonDepth = 64;

// Parses one JSON value; throws Exception ("JSON nested too deeply ...") or
// Json::parse_error.
Json ParseJsonInput(const std::string& text);
Json ParseJsonInput(std::istream& in);

// At most kShownInputBytes of `text` (cut at a character boundary), with
// "... (N bytes)" when cut: an offending value quoted in an error line.
inline constexpr size_t kShownInputBytes = 60;
std::string ShownInput(const std::string& text);

}  // namespace hf::tool
