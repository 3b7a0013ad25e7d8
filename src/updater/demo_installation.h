// A demo installation: all eleven editions of the database product installed
// in a Wine-style prefix, so that the update can be watched on a machine that
// owns none of them.
//
//   DemoOptions options{.issueDirectory = "build/release/issue",
//                       .password = Settings::Load().DatabasePassword()};
//   std::vector<DemoEdition> made = MakeDemoInstallation("/tmp/demo", options);
//   // /tmp/demo/system.reg names every edition; /tmp/demo/dosdevices/c: leads
//   // to /tmp/demo/drive_c, which holds each edition's data directory.
//
// The prefix holds
//   system.reg        a Wine hive with one key per edition under
//                     Software\hintforge\<key name> (Tabelle, Pfad, Cheat,
//                     Zahl), Cheat naming the data directory as a Windows
//                     path "C:\Program Files\HintForge-DataBase <edition>\"
//   dosdevices/c:     the drive link to drive_c
//   drive_c/...       the data directories: table files for 2001 and 2002,
//                     "hintforge.edb" for 2003 to 2010
// The table-file editions use the format versions 2.0 (2001), 3.0 (2002
// v1.0) and 4.0 (2002 v2.0); the databases cycle through the memo
// compression modes.
//
// The entries are made from a seed and overlap the issue the way the
// transfer's rules care about: issue titles the edition lacks, has with an
// older or a newer date, has updated after the issue, or has in another
// letter case; console systems spelled "Playstation" and "X.Box 360" as well
// as "Playstation 1" and "XBox 360"; entries never updated (empty update
// date) beside updated ones; and titles of their own. The same seed and
// issue give the same entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "updater/edition_data_writer.h"
#include "updater/edition_registry.h"

namespace hf {

struct DemoOptions {
  std::string issueDirectory;  // the issue the entries overlap ("news.mti", "walks.mti", "kons.mti")
  std::string password;        // the editions' database password
  uint32_t seed = 201002;
  int cheats = 2500;  // entries of its own per edition, besides those overlapping the issue
  int walks = 300;
  int consoles = 1000;
};

struct DemoEdition {
  const Edition* edition;
  std::string dataDirectory;  // as the hive names it: "C:\Program Files\HintForge-DataBase 2004\"
  std::string hostDirectory;  // where it lies in the prefix, ending with "/"
  EditionEntries entries;     // what it holds
};

// The entries of one edition of the demo: deterministic in the seed, the
// edition and the issue's entries.
EditionEntries DemoEditionEntries(const Edition& edition, const DemoOptions& options);

// Makes the prefix in `directory`, which must not exist or be empty (a demo
// never overwrites anything), and returns the editions in the edition box's
// order. Throws hf::Exception when the directory is not empty, the issue
// cannot be read or a file cannot be written.
std::vector<DemoEdition> MakeDemoInstallation(const std::string& directory, const DemoOptions& options);

}  // namespace hf
