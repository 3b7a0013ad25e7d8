// What every window of the program shares: the settings, the folder of the
// issue tables, the folder for the mail attachment, and the prompts through
// which windows ask the user (the seam the window tests answer through).
#pragma once

#include <string>

#include "platform/settings.h"

namespace hf::app {

class Prompts;

struct AppContext {
  Settings settings;
  std::string issueDir;       // the folder holding news.mti, walks.mti and kons.mti
  std::string attachmentDir;  // where the Send dialog writes its attachment for the composer
  Prompts* prompts = nullptr;
};

// "HintForge 02.2010": the title of the program; message boxes carry it.
inline constexpr const char* kApplicationTitle = "HintForge 02.2010";
// "HintForge 02/2010": the issue's name on the main window.
inline constexpr const char* kIssueName = "HintForge 02/2010";

}  // namespace hf::app
