/*
 * Binds each slot of UpdatePlatform to the platform layer, so that a run reaches processes,
 * windows, the shell and the clock through replaceable functions.
 */
#include "updater/update_platform.h"

#include "platform/process_list.h"
#include "platform/shell.h"
#include "platform/system_clock.h"
#include "platform/top_level_window.h"

namespace hf {

UpdatePlatform SystemUpdatePlatform() {
  UpdatePlatform p;
  p.terminateProcesses = [](const std::string& exeName) { return TerminateProcessesByExeName(exeName); };
  p.windowExists = [](const std::string& className, const std::string& title) -> std::optional<bool> {
    DisplaySearch search = FindWindowOnDisplays(className, title, UserDisplays());
    if (!search.reached) return std::nullopt;
    return search.window.has_value();
  };
  p.shellExecute = [](const std::string& verb, const std::string& file) { return ShellExecute(verb, file); };
  p.today = [] { return Today(); };
  // Both values become double before the division, which keeps fractions: 1500 ticks at 1000 per
  // second give 1.5, not 1.
  p.seconds = [] { return double(QueryPerformanceCounter()) / double(QueryPerformanceFrequency()); };
  return p;
}

}  // namespace hf
