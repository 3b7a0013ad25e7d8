#include "updater/running_copy_guard.h"

namespace hf {

void EndRunningCopies(const UpdatePlatform& platform) {
  for (const char* name : kRunningCopyProgramNames) platform.terminateProcesses(name);
}

bool IsEditionRunning(const Edition& edition, const UpdatePlatform& platform) {
  return edition.windowTitle != nullptr && platform.windowExists("TApplication", edition.windowTitle);
}

std::string RunningCopyMessage(const Edition& edition) {
  return std::string("Please CLOSE your Copy of HintForge-DataBase ") + edition.year +
         "\r\nthen come back and try again Update your HintBase!";
}

}  // namespace hf
