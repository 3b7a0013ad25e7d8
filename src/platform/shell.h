// Opening addresses and files with the desktop's handler, and starting
// Windows programs through Wine: what the program asks of the shell.
//
//   ShellExecute("Open", settings.DownloadPageUrl());  // the user's browser
//   ShellExecute("open", "mailto:" + address + "?subject=" + item);
//   ShellExecute("open", "uninstal.exe");              // through wine
//
// - A file whose name ends in ".exe" (any case) is started as
//   wine FILE PARAMETERS..., when wine is installed.
// - Anything else (web and mailto addresses, documents) goes to
//   xdg-open TARGET, which hands it to the desktop's handler.
// Only the verb "open" (any case, or empty) is known. Arguments form an
// argument vector, never a shell command. A target or file beginning with
// "-" is passed as "./-..." so that no handler reads it as an option.
// The call returns once the handler has been started; the handler is not
// waited for. Thread-safe.
#pragma once

#include <string>
#include <vector>

namespace hf {

// Results in Windows' ShellExecute manner: above 32 is success.
constexpr int kShellOk = 42;
constexpr int kShellOutOfResources = 0;  // the handler could not be started
constexpr int kShellFileNotFound = 2;    // empty target
constexpr int kShellNoAssociation = 31;  // no handler installed, or an unknown verb

int ShellExecute(const std::string& verb, const std::string& file,
                 const std::vector<std::string>& parameters = {}, const std::string& directory = "");

}  // namespace hf
