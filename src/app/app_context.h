// What every window of the program shares: the settings, the folder of the
// issue tables, the folder for the mail attachment, the prompts through
// which windows ask the user and the update runs' platform (the seams the
// window tests answer through).
#pragma once

#include <functional>
#include <string>

#include "issue/issue_name.h"
#include "platform/settings.h"
#include "updater/update_platform.h"

namespace hf::app {

class Prompts;

struct AppContext {
  Settings settings;
  std::string issueDir;       // the folder holding news.mti, walks.mti and kons.mti
  std::string attachmentDir;  // where the Send dialog writes its attachment for the composer
  Prompts* prompts = nullptr;
  // What the update runs ask of the system (ending processes, finding
  // windows, the shell); tests put stand-ins here.
  std::function<UpdatePlatform()> updatePlatform = SystemUpdatePlatform;
};

}  // namespace hf::app
