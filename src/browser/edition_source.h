// Where the windows read the installed editions from: the registry hive the
// settings name (by default the system.reg of $WINEPREFIX or ~/.wine; none
// at all reads every edition as absent) and the Wine prefix that holds it,
// through which the editions' Windows data directories map to host folders.
//
//   EditionSource source = LoadEditionSource(settings);
//   TRegistry registry = source.Registry();
//   run.Run(registry, source.Prefix(), &box);
//
// Plain value; main thread.
#pragma once

#include <memory>
#include <optional>

#include "platform/registry.h"
#include "platform/registry_hive.h"
#include "platform/settings.h"
#include "platform/wine_prefix.h"

namespace hf {

struct EditionSource {
  std::shared_ptr<RegistryHive> hive = std::make_shared<RegistryHive>();
  std::optional<WinePrefix> prefix;  // none without a hive file

  TRegistry Registry() const { return TRegistry(hive); }
  const WinePrefix* Prefix() const { return prefix ? &*prefix : nullptr; }
};

EditionSource LoadEditionSource(const Settings& settings);

}  // namespace hf
