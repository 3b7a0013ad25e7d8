/*
 * Settles on one hive path, from the option or the settings, and derives both the loaded hive and
 * the Wine prefix from it.
 */
#include "tools/edition_hive.h"

#include "common/exception.h"
#include "platform/settings.h"

namespace hf::tool {

EditionHive LoadEditionHive(const std::optional<std::string>& givenPath) {
  EditionHive result;
  std::string hivePath;
  if (givenPath) {
    hivePath = *givenPath;
    *result.hive = RegistryHive::Load(hivePath);
    if (!result.hive->Valid()) throw Exception("Cannot read the registry file " + hivePath);
  } else {
    hivePath = Settings::Load().RegistryHivePath();
    // An empty path leaves the default-constructed hive and no prefix.
    if (!hivePath.empty()) *result.hive = RegistryHive::Load(hivePath);
  }
  if (!hivePath.empty()) result.prefix = WinePrefix::ForHive(hivePath);
  return result;
}

}  // namespace hf::tool
