// The process environment, read only. Everything above the platform layer
// reads its variables here (passwords handed to the tool, the Wine prefix,
// the user's folders, the locale).
#pragma once

#include <optional>
#include <string>

namespace hf {

// The value of the variable `name`; nothing when it is not set. A variable
// set to the empty text gives "".
std::optional<std::string> EnvironmentVariable(const char* name);

}  // namespace hf
