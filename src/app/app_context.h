// What every window of the program shares: the settings, the folder of the
// issue tables, the folder for the mail attachments, the prompts through
// which windows ask the user and the update runs' platform (the seams the
// window tests answer through), whether an update is running, and the
// errors the windows met (a run without a user, `--screenshots`, fails on
// any of them).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "issue/issue_name.h"
#include "platform/settings.h"
#include "updater/update_platform.h"

namespace hf::app {

class Prompts;

struct AppContext {
  Settings settings;
  std::string issueDir;       // the folder holding news.mti, walks.mti and kons.mti
  std::string attachmentDir;  // the user's private folder for the Send dialog's attachments
  std::string saveFolder;     // where the save dialog opens: the folder last saved to, else none yet
  Prompts* prompts = nullptr;
  // What the update runs ask of the system (ending processes, finding
  // windows, the shell); tests put stand-ins here.
  std::function<UpdatePlatform()> updatePlatform = SystemUpdatePlatform;
  bool updateRunning = false;         // while an update run writes the editions
  std::vector<std::string> problems;  // every engine error a window caught, in order
};

}  // namespace hf::app
