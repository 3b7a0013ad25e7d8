// The running-copy guard: an update run first ends every running copy of the
// two editions' programs ("Hfd0401.exe", then "Hfb2002.exe", whatever
// editions are installed), and before writing a database edition looks for
// that edition's window (class "TApplication", the edition's title). A
// running edition stops the whole run with RunningCopyMessage; nothing is
// asked and nothing is shown here, the run reports it.
#pragma once

#include <optional>
#include <string>

#include "updater/edition_registry.h"
#include "updater/update_platform.h"

namespace hf {

// Ends the programs of kRunningCopyProgramNames, in that order. Failures are
// ignored.
void EndRunningCopies(const UpdatePlatform& platform);

// Whether the edition's window is open; false for the table-file editions,
// which have no window check; nothing when no display could be reached, so
// the check cannot be made.
std::optional<bool> IsEditionRunning(const Edition& edition, const UpdatePlatform& platform);

// Why a run stops when the window check of `edition` cannot be made.
std::string NoDisplayMessage(const Edition& edition);

// "Please CLOSE your Copy of HintForge-DataBase <year>" CR LF "then come back
// and try again Update your HintBase!", the year being the edition's (2003
// says "2003" though its window title reads "HintForge-DataBase 2003 v1.o").
std::string RunningCopyMessage(const Edition& edition);

}  // namespace hf
