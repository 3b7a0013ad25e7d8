// The names this issue goes by. kIssueName is the caption of the main
// window's issue label and the key under which a database edition's update
// table records the issue; kApplicationTitle is the program's window title
// and the caption of its message boxes.
#pragma once

namespace hf {

inline constexpr const char* kIssueName = "HintForge 02/2010";
inline constexpr const char* kApplicationTitle = "HintForge 02.2010";

}  // namespace hf
