#include "tools/output.h"

#include <iostream>

#include "common/code_page.h"

namespace hf::tool {

void PrintJsonLine(const Json& value) {
  std::cout << value.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
}

std::string Utf8(std::string_view codePageBytes) { return SystemCodePage().ToUtf8(codePageBytes); }

std::string CodePageText(std::string_view utf8) { return SystemCodePage().FromUtf8(utf8); }

}  // namespace hf::tool
