// What an update run asks of the operating system, as a set of functions:
// ending processes by executable name, looking for an edition's window,
// asking the shell to open a file, today's date and a clock for timing.
// SystemUpdatePlatform() wires them to src/platform; tests put stand-ins in
// their place.
//
//   UpdatePlatform platform = SystemUpdatePlatform();
//   platform.windowExists = [](const std::string&, const std::string&) { return false; };
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/date_time.h"

namespace hf {

struct UpdatePlatform {
  // Ends every process whose executable is `exeName`; the count is ignored.
  std::function<int(const std::string& exeName)> terminateProcesses;
  // Whether a top-level window of this class and title exists; nothing when
  // no display could be reached to look on, so that nobody can tell.
  std::function<std::optional<bool>(const std::string& className, const std::string& title)> windowExists;
  // The shell's open of `file` in the working directory; the result is
  // Windows' (above 32: started).
  std::function<int(const std::string& verb, const std::string& file)> shellExecute;
  // Today's local date at midnight.
  std::function<TDateTime()> today;
  // Seconds of a monotonic clock, for the time each edition took.
  std::function<double()> seconds;
};

// The platform layer's services. Windows are looked for on every display of
// the user that can be reached (UserDisplays), not only on $DISPLAY.
UpdatePlatform SystemUpdatePlatform();

}  // namespace hf
