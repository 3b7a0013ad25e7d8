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
// Writes bytes as they are to standard output.
void PrintBytes(std::string_view bytes);

// Standard output may fail (a full device, a closed pipe): the writes above
// throw hf::Exception with the system's message at the first failed write,
// and main calls FinishOutput, which flushes and throws the same way, so a
// command never reports success over cut output.
void FinishOutput();

// Code-page bytes to a UTF-8 JSON string, and back.
std::string Utf8(std::string_view codePageBytes);
std::string CodePageText(std::string_view utf8);

}  // namespace hf::tool
