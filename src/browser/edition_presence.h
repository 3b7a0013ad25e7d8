// What the windows show of the installed editions: the start screen's
// "installed or not" (the Direct Update button or the "was not installed"
// note) and the update page's edition box with its presence labels and
// `Edit3`.
//
//   TRegistry registry = EditionRegistry(settings);
//   bool any = AnyEditionInstalled(registry);
//   EditionBox box = ReadEditionBox(registry);
//
// Free functions over the caller's registry; main thread.
#pragma once

#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/settings.h"

namespace hf {

// The registry over the hive the settings name (an empty one when none).
TRegistry EditionRegistry(const Settings& settings);

// The start screen's question, asked in its order: 2001, 2002 v2.0, 2003,
// ..., 2010, 2002 v1.0.
bool AnyEditionInstalled(TRegistry& registry);
const std::vector<std::string>& StartScreenEditionOrder();  // key names

struct EditionBoxRow {
  std::string caption;   // " HintForge-Database 2002 v2.0"
  std::string presence;  // "Yes" or "No"
  bool checked = false;  // the check mark, shown once the edition has been written
};

struct EditionBox {
  std::vector<EditionBoxRow> rows;  // the edition box's order
  std::string edit3;                // the data directory of the last installed edition, else ""
};

// The update page's box as the main window's creation fills it.
EditionBox ReadEditionBox(TRegistry& registry);

}  // namespace hf
