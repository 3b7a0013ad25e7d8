// What `hftool update` and `hftool update --undo` share: the name of a
// run's ending in their last JSON line, and the undo run itself
// (undo_command.cpp).
#pragma once

#include <optional>
#include <string>

#include "updater/update_run.h"

namespace hf::tool {

// "completed", "running-copy", "engine-error", "no-display", "another-update".
const char* UpdateEndingName(UpdateEndKind kind);

// hftool update --undo [--hive FILE] [--no-window-check]
int RunUndoCommand(const std::optional<std::string>& hive, bool windowCheck);

}  // namespace hf::tool
