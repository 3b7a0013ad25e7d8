// What a single-file container is opened or created with: the one argument
// of TCfsContainer's and TPageFileManager's constructors.
//
//   TCfsContainer cfs({.fileName = path, .mode = kCreateMode, .password = pw});  // create
//   TCfsContainer cfs({.fileName = path, .mode = kOpenRead | kOpenShareDenyNone, .password = pw});  // open
//
// The sizes matter only when creating; an opened container takes them from
// its header.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file.h"

namespace hf {

// The mode that creates a container (existing parts of the name are deleted
// first); any other mode word opens one (platform/file.h's open-mode bits).
constexpr uint32_t kCreateMode = 0xFFFF;

struct TContainerOptions {
  std::string fileName{};                                // the first part's path
  uint32_t mode = kOpenReadWrite | kOpenShareDenyWrite;  // kCreateMode, or the open mode word
  std::string password{};                                // empty: not encrypted
  std::string question{};                                // the password block's hint question (creation)
  std::string answer{};                                  // the answer to it (creation)
  bool inMemory = false;                                 // the parts live in memory, not on disk
  int pageSize = 4096;                                   // bytes per page, header included (creation)
  int extentPageCount = 8;                               // pages per extent (creation)
  int64_t partSize = -1;                                 // bytes per part file; -1 the volume's default
};

}  // namespace hf
