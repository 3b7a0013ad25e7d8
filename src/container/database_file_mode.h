// The database file modes: the page size and extent size a new container is
// created with. The table engine's database component names one; the
// container turns it into its creation preset.
#pragma once

namespace hf {

enum TDatabaseFileMode {
  dfmCompact = 0,  // 544-byte pages, 2 pages per extent
  dfmNormal = 1,   // 4096-byte pages, 8 pages per extent
  dfmLarge = 2,    // 8192-byte pages, 16 pages per extent
};

struct ContainerPreset {
  int pageSize;
  int extentPageCount;
};
ContainerPreset PresetFor(TDatabaseFileMode mode);

}  // namespace hf
