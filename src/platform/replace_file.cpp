#include "platform/replace_file.h"

#include <cstdio>

namespace hf {

bool ReplaceFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace hf
