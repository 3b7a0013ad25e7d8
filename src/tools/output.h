// Output of hftool: JSON lines (UTF-8) on standard output.
//
// Engine texts are code-page bytes; they become UTF-8 here and nowhere else
// in the tool (Utf8 below). Errors are not printed here: a subcommand throws,
// and main writes one line to standard error.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace hf::tool {

using Json = nlohmann::ordered_json;

// Writes one JSON value as one line on standard output.
void PrintJsonLine(const Json& value);

// Code-page bytes to a UTF-8 JSON string, and back.
std::string Utf8(std::string_view codePageBytes);
std::string CodePageText(std::string_view utf8);

}  // namespace hf::tool
