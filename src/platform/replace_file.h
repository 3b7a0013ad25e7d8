// Renaming a file over another in one step, for a commit point that keeps a
// file under a new name (a rollback journal kept for an undo).
#pragma once

#include <string>

namespace hf {

// Gives `from` the name `to`, replacing a file of that name: a reader sees
// the old file or the new one, never neither (rename(2)). Durable once the
// directory is synced. False on failure, errno saying why. Unlike
// RenameFile, which refuses an existing `to` as Windows does.
bool ReplaceFile(const std::string& from, const std::string& to);

}  // namespace hf
