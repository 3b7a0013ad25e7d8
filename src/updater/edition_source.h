// Where the installed editions are read from: a registry hive and the Wine
// prefix that holds it, through which the editions' Windows data directories
// map to host folders. The desktop program takes the hive its settings name
// (by default the system.reg of $WINEPREFIX or ~/.wine); `hftool editions`
// and `hftool update` take the file given with --hive instead when there is
// one. No hive at all reads every edition as absent.
//
//   EditionSource source = LoadEditionSource(settings);         // or (settings, hiveFile)
//   TRegistry registry = source.Registry();
//   run.Run(registry, source.Prefix(), &box);
//
// Plain value; used by one thread at a time.
#pragma once

#include <memory>
#include <optional>
#include <string>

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

// The hive is hiveFile when given, else the one the settings name. A file the
// settings name that does not read as a hive reads as an empty one; a given
// file that is not a hive throws hf::Exception "Cannot read the registry
// file FILE", since its reader asked for that file by name.
EditionSource LoadEditionSource(const Settings& settings,
                                const std::optional<std::string>& hiveFile = std::nullopt);

}  // namespace hf
