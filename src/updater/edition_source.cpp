/*
 * Loads the registry hive and finds the Wine prefix belonging to the same path.
 */
#include "updater/edition_source.h"

#include "common/exception.h"

namespace hf {

EditionSource LoadEditionSource(const Settings& settings, const std::optional<std::string>& hiveFile) {
  EditionSource source;
  std::string path = hiveFile ? *hiveFile : settings.RegistryHivePath();
  // Only settings without a path end here, with the empty default hive and no prefix.
  if (path.empty() && !hiveFile) return source;
  *source.hive = RegistryHive::Load(path);
  if (hiveFile && !source.hive->Valid()) throw Exception("Cannot read the registry file " + path);
  source.prefix = WinePrefix::ForHive(path);
  return source;
}

}  // namespace hf
