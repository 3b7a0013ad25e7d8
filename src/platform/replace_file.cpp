/*
 * Thin wrappers over rename(2) and link(2) that turn the result into a bool and leave errno for
 * the caller.
 */
#include "platform/replace_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace hf {

bool ReplaceFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool LinkFile(const std::string& existing, const std::string& to) {
  // link(2) refuses an existing name, so that one goes first; ENOENT only means there was none.
  if (::unlink(to.c_str()) != 0 && errno != ENOENT) return false;
  return ::link(existing.c_str(), to.c_str()) == 0;
}

}  // namespace hf
