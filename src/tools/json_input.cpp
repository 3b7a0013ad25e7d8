/*
 * Parses JSON with a callback that stops input nested too deeply, and shortens long values for
 * error messages.
 */
#include "tools/json_input.h"

#include "common/exception.h"

namespace hf::tool {

namespace {

bool LimitDepth(int depth, Json::parse_event_t, Json&) {
  if (depth > kMaxJsonDepth)
    throw Exception("JSON nested too deeply (more than " + std::to_string(kMaxJsonDepth) + " levels)");
  return true;
}

}  // namespace

Json ParseJsonInput(const std::string& text) {
  return Json::parse(text, LimitDepth);
}

Json ParseJsonInput(std::istream& in) {
  return Json::parse(in, LimitDepth);
}

std::string ShownInput(const std::string& text) {
  if (text.size() <= kShownInputBytes) return text;
  size_t cut = kShownInputBytes;
  // text[cut] is the first byte dropped; while it is a continuation byte (10xxxxxx), the cut moves
  // back so that the whole character is dropped.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
    --cut;  // not inside a UTF-8 character
  return text.substr(0, cut) + "... (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace hf::tool
