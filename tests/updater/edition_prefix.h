// A Wine-style prefix for the update-run tests: dosdevices/c: -> drive_c,
// editions installed under "C:\HF\<key name>\" with fresh data of their
// kind, and a system.reg naming them, written by the test.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "edition_fixture.h"
#include "minitable/table_writer.h"
#include "platform/registry.h"
#include "platform/registry_hive.h"
#include "platform/wine_prefix.h"
#include "support/temp_dir.h"
#include "updater/table_file_edition_tables.h"

namespace hf::test {

class EditionPrefix {
 public:
  explicit EditionPrefix(const std::string& directory) : dir_(directory) {
    std::filesystem::create_directories(dir_ + "/dosdevices");
    std::filesystem::create_directories(dir_ + "/drive_c");
    std::filesystem::create_directory_symlink("../drive_c", dir_ + "/dosdevices/c:");
  }

  // Installs `edition` with empty tables of its kind; returns its host directory.
  std::string Install(const Edition& edition) {
    const std::string host = HostDirectory(edition);
    std::filesystem::create_directories(host);
    if (edition.storage == EditionStorage::kTableFiles) {
      for (const EditionTable& t : TableFileEditionTables(edition)) CreateTable(host + t.fileName, t.schema);
    } else {
      MakeDatabaseEdition(edition, host);
    }
    Register(edition.keyName, std::string("C:\\HF\\") + edition.keyName + "\\");
    return host;
  }

  // Records a key with this Cheat value (and a Zahl), whatever it names.
  void Register(const std::string& keyName, const std::string& cheat) { keys_[keyName] = cheat; }

  std::string HostDirectory(const Edition& edition) const {
    return dir_ + "/drive_c/HF/" + edition.keyName + "/";
  }
  std::string HivePath() const { return dir_ + "/system.reg"; }

  // Writes system.reg in Wine's form and returns a registry over it.
  TRegistry Registry() const {
    std::string text = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n";
    for (const auto& [key, cheat] : keys_) {
      std::string escaped;
      for (char c : cheat) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
      text += "[Software\\\\hintforge\\\\" + key + "] 1262304000\n\"Cheat\"=\"" + escaped +
              "\"\n\"Zahl\"=dword:00000001\n\n";
    }
    WriteFileBytes(HivePath(), text);
    return TRegistry(std::make_shared<RegistryHive>(RegistryHive::Load(HivePath())));
  }
  WinePrefix Prefix() const { return WinePrefix::ForHive(HivePath()); }

 private:
  std::string dir_;
  std::map<std::string, std::string> keys_;
};

}  // namespace hf::test
