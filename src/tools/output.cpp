/*
 * Writes results to standard output, checking for failure after each write, and converts texts
 * between the system code page and UTF-8.
 */
#include "tools/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "common/code_page.h"
#include "common/exception.h"

namespace hf::tool {

namespace {

void CheckOutput() {
  if (std::cout && !std::ferror(stdout)) return;
  int error = errno;
  throw Exception(std::string("Cannot write standard output: ") + std::strerror(error != 0 ? error : EIO));
}

}  // namespace

void PrintJsonLine(const Json& value) {
  // Bytes that are not valid UTF-8 are replaced instead of making dump() throw.
  std::cout << value.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
  CheckOutput();
}

void PrintBytes(std::string_view bytes) {
  std::cout.write(bytes.data(), std::streamsize(bytes.size()));
  CheckOutput();
}

void FinishOutput() {
  errno = 0;
  std::cout.flush();
  // A failed fflush is recorded in the stream so that CheckOutput reports it.
  if (std::fflush(stdout) != 0) std::cout.setstate(std::ios::badbit);
  CheckOutput();
}

std::string Utf8(std::string_view codePageBytes) {
  return SystemCodePage().ToUtf8(codePageBytes);
}

std::string CodePageText(std::string_view utf8) {
  return SystemCodePage().FromUtf8(utf8);
}

}  // namespace hf::tool
