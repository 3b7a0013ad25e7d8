/*
 * Reads from a registry which editions are installed, for the start screen's yes or no and for the
 * update page's box. EditionRegistry builds that registry from the settings; the two readers ask
 * ReadEditionInfo about each key.
 */
#include "browser/edition_presence.h"

#include <memory>

#include "platform/registry_hive.h"
#include "updater/edition_registry.h"

namespace hf {

TRegistry EditionRegistry(const Settings& settings) {
  auto hive = std::make_shared<RegistryHive>();
  std::string path = settings.RegistryHivePath();
  if (!path.empty()) *hive = RegistryHive::Load(path);
  return TRegistry(hive);
}

const std::vector<std::string>& StartScreenEditionOrder() {
  static const std::vector<std::string> order = {"Base2001", "Base20022", "Base2003", "Base2004",
                                                 "Base2005", "Base2006",  "Base2007", "Base2008",
                                                 "Base2009", "Base2010",  "Base2002"};
  return order;
}

bool AnyEditionInstalled(TRegistry& registry) {
  bool any = false;
  // The read stands left of ||, so each key is read even after one was found.
  for (const std::string& key : StartScreenEditionOrder()) any = ReadEditionInfo(registry, key).installed || any;
  return any;
}

EditionBox ReadEditionBox(TRegistry& registry) {
  EditionBox box;
  for (const Edition& edition : Editions()) {
    EditionInfo info = ReadEditionInfo(registry, edition.keyName);
    box.rows.push_back({edition.caption, info.installed ? "Yes" : "No", false});
    // Each installed edition overwrites the one before, so the last in Editions() order stays.
    if (info.installed) box.edit3 = info.dataDirectory;
  }
  return box;
}

}  // namespace hf
