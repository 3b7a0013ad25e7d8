/*
 * Turns the platform's process and window calls into the guard's answers, and words the messages
 * for a run that has to stop.
 */
#include "updater/running_copy_guard.h"

namespace hf {

void EndRunningCopies(const UpdatePlatform& platform) {
  for (const char* name : kRunningCopyProgramNames) platform.terminateProcesses(name);
}

std::optional<bool> IsEditionRunning(const Edition& edition, const UpdatePlatform& platform) {
  // Answered before the platform is asked, so an edition without a window title never needs a
  // display.
  if (edition.windowTitle == nullptr) return false;
  return platform.windowExists("TApplication", edition.windowTitle);
}

std::string NoDisplayMessage(const Edition& edition) {
  return std::string("No X display could be reached to check whether HintForge-DataBase ") + edition.year +
         " is open; the update stopped before writing it.";
}

std::string RunningCopyMessage(const Edition& edition) {
  return std::string("Please CLOSE your Copy of HintForge-DataBase ") + edition.year +
         "\r\nthen come back and try again Update your HintBase!";
}

}  // namespace hf
