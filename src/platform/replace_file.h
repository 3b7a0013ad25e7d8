// Renaming a file over another in one step, and giving a file a second
// name, for a commit point that keeps a file under a new name (a rollback
// journal kept for an undo).
#pragma once

#include <string>

namespace hf {

// Gives `from` the name `to`, replacing a file of that name: a reader sees
// the old file or the new one, never neither (rename(2)). Durable once the
// directory is synced. False on failure, errno saying why. Unlike
// RenameFile, which refuses an existing `to` as Windows does.
bool ReplaceFile(const std::string& from, const std::string& to);

// Gives the file `existing` the second name `to` in the same file system
// (link(2)), replacing a file of that name: both names then reach the same
// bytes, and removing one leaves the other. Durable once the directory is
// synced. False on failure (a file system without links among the causes),
// errno saying why.
bool LinkFile(const std::string& existing, const std::string& to);

}  // namespace hf
