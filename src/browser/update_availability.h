// Whether this build can run the update of the installed editions from the
// windows. The update run itself (the running-copy guard, the transfers into
// both kinds of edition, the two run orders) comes with the updater's run
// object; until it is part of the build, the update page's and the start
// screen's update buttons tell the user so instead of running anything.
#pragma once

#include <string>

namespace hf {

// The message the update buttons show while no update run is built in.
std::string UpdateRunNotAvailable();

}  // namespace hf
