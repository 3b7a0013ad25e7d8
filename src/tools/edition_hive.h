// The hive the editions are looked up in, as the editions and update
// commands take it: the file given with --hive (which must be a hive), else
// the one the settings name (by default $WINEPREFIX/system.reg or
// ~/.wine/system.reg; none at all reads every edition as absent). The Wine
// prefix is the folder that holds the hive.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/registry.h"
#include "platform/registry_hive.h"
#include "platform/wine_prefix.h"

namespace hf::tool {

struct EditionHive {
  std::shared_ptr<RegistryHive> hive = std::make_shared<RegistryHive>();
  std::optional<WinePrefix> prefix;  // none without a hive file

  const WinePrefix* Prefix() const { return prefix ? &*prefix : nullptr; }
};

// Throws hf::Exception "Cannot read the registry file FILE" when a given
// file is not a hive.
EditionHive LoadEditionHive(const std::optional<std::string>& givenPath);

}  // namespace hf::tool
