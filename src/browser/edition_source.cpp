/*
 * Loads the hive the settings name; without a path, the source keeps its empty hive and no prefix.
 */
#include "browser/edition_source.h"

namespace hf {

EditionSource LoadEditionSource(const Settings& settings) {
  EditionSource source;
  std::string path = settings.RegistryHivePath();
  if (path.empty()) return source;
  *source.hive = RegistryHive::Load(path);
  source.prefix = WinePrefix::ForHive(path);
  return source;
}

}  // namespace hf
