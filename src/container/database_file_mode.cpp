/*
 * Maps a mode to its creation sizes; unlisted values get the 4096-byte preset.
 */
#include "container/database_file_mode.h"

namespace hf {

ContainerPreset PresetFor(TDatabaseFileMode mode) {
  switch (mode) {
    case dfmCompact:
      return {544, 2};
    case dfmLarge:
      return {8192, 16};
    default:
      return {4096, 8};
  }
}

}  // namespace hf
