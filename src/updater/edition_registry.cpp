#include "updater/edition_registry.h"

namespace hf {

const char* const kEditionKeyRoot = "SOFTWARE\\hintforge\\";
const std::array<const char*, 2> kRunningCopyProgramNames = {"Hfd0401.exe", "Hfb2002.exe"};

const std::vector<Edition>& Editions() {
  using S = EditionStorage;
  static const std::vector<Edition> editions = {
      {"2001", " HintForge-Database 2001", "Base2001", S::kTableFiles, {"cheat.mti", "new.mti", nullptr}, nullptr, "2001"},
      {"2002 v1.0", " HintForge-Database 2002 v1.0", "Base2002", S::kTableFiles,
       {"cheat.mti", "walk.mti", "konsole.mti"}, nullptr, "2002"},
      {"2002 v2.0", " HintForge-Database 2002 v2.0", "Base20022", S::kTableFiles,
       {"cheat.mti", "walk.mti", "konsole.mti"}, nullptr, "2002"},
      {"2003", " HintForge-Database 2003", "Base2003", S::kSingleDatabase, {"hintforge.edb", nullptr, nullptr},
       "HintForge-DataBase 2003 v1.o", "2003"},
      {"2004", " HintForge-Database 2004", "Base2004", S::kSingleDatabase, {"hintforge.edb", nullptr, nullptr},
       "HintForge-DataBase 2004", "2004"},
      {"2005", " HintForge-Database 2005", "Base2005", S::kSingleDatabase, {"hintforge.edb", nullptr, nullptr},
       "HintForge-DataBase 2005", "2005"},
      {"2006", " HintForge-Database 2006", "Base2006", S::kSingleDatabase, {"hintforge.edb", nullptr, nullptr},
       "HintForge-DataBase 2006", "2006"},
      {"2007", " HintForge-Database 2007", "Base2007", S::kSingleDatabase, {"hintforge.edb", nullptr, nullptr},
       "HintForge-DataBase 2007", "2007"},
      {"2008", " HintForge-Database 2008", "Base2008", S::kSingleDatabase, {"hintforge.edb", nullptr, nullptr},
       "HintForge-DataBase 2008", "2008"},
      {"2009", " HintForge-Database 2009", "Base2009", S::kSingleDatabase, {"hintforge.edb", nullptr, nullptr},
       "HintForge-DataBase 2009", "2009"},
      {"2010", " HintForge-Database 2010", "Base2010", S::kSingleDatabase, {"hintforge.edb", nullptr, nullptr},
       "HintForge-DataBase 2010", "2010"},
  };
  return editions;
}

const Edition* FindEdition(const std::string& keyName) {
  for (const Edition& e : Editions())
    if (keyName == e.keyName) return &e;
  return nullptr;
}

EditionInfo ReadEditionInfo(TRegistry& registry, const std::string& keyName) {
  EditionInfo info;
  if (!registry.OpenKey(kEditionKeyRoot + keyName, true)) return info;
  try {
    info.tabelle = registry.ReadString("Tabelle");
    info.pfad = registry.ReadString("Pfad");
    info.dataDirectory = registry.ReadString("Cheat");
    info.zahl = registry.ReadInteger("Zahl");
    info.installed = true;
  } catch (const ERegistryException&) {
    info = EditionInfo();
  }
  registry.CloseKey();
  return info;
}

}  // namespace hf
