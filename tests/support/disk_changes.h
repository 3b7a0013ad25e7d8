// The changes on disk a piece of work makes when nothing stops it, counted
// in a child process through the file layer's fault hook: the number the
// crash, power-loss and disk-full loops spread their stops over.
#pragma once

#include <functional>

#include "platform/file.h"

namespace hf::test {

// Runs `run` in a child process and counts the changes the fault hook sees
// (only those `counted` accepts, when given). -1 when `run` returns non-zero
// or the child dies.
long CountDiskChanges(const std::function<int()>& run,
                      const std::function<bool(FileChange)>& counted = nullptr);

}  // namespace hf::test
