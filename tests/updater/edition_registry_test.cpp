#include "updater/edition_registry.h"

#include <gtest/gtest.h>

namespace hf {
namespace {

std::shared_ptr<RegistryHive> Hive(const std::string& keys) {
  return std::make_shared<RegistryHive>(RegistryHive::Parse("Windows Registry Editor Version 5.00\r\n\r\n" + keys));
}

TEST(EditionRegistry, ElevenEditionsInTheEditionBoxOrder) {
  std::vector<std::string> keys;
  for (const Edition& e : Editions()) keys.push_back(e.keyName);
  EXPECT_EQ(keys, (std::vector<std::string>{"Base2001", "Base2002", "Base20022", "Base2003", "Base2004", "Base2005",
                                            "Base2006", "Base2007", "Base2008", "Base2009", "Base2010"}));
  EXPECT_STREQ(FindEdition("Base2003")->windowTitle, "HintForge-DataBase 2003 v1.o");
  EXPECT_STREQ(FindEdition("Base2003")->year, "2003");
  EXPECT_EQ(FindEdition("Base20022")->windowTitle, nullptr);
  EXPECT_EQ(FindEdition("Base2011"), nullptr);
}

TEST(EditionRegistry, InstalledOnlyWhenZahlIsADword) {
  struct Case {
    const char* name;
    const char* values;
    bool installed;
    const char* dataDirectory;
  };
  const Case cases[] = {
      {"all four", "\"Tabelle\"=\"cheat\"\r\n\"Pfad\"=\"C:\\\\HF\"\r\n\"Cheat\"=\"C:\\\\HF\\\\\"\r\n\"Zahl\"=dword:00000001\r\n",
       true, "C:\\HF\\"},
      {"Cheat without Zahl", "\"Cheat\"=\"C:\\\\HF\\\\\"\r\n", false, ""},
      {"Zahl as a string", "\"Cheat\"=\"C:\\\\HF\\\\\"\r\n\"Zahl\"=\"1\"\r\n", false, ""},
      {"Zahl as eight bytes", "\"Cheat\"=\"C:\\\\HF\\\\\"\r\n\"Zahl\"=hex(b):01,00,00,00,00,00,00,00\r\n", false, ""},
      {"Zahl without Cheat", "\"Zahl\"=dword:00000000\r\n", true, ""},
      {"Cheat expandable", "\"Cheat\"=hex(2):25,00,58,00,25,00,5c,00,00,00\r\n\"Zahl\"=dword:00000002\r\n", true,
       "%X%\\"},
      {"Cheat binary", "\"Cheat\"=hex:43,00\r\n\"Zahl\"=dword:00000002\r\n", false, ""},
      {"Tabelle a number", "\"Tabelle\"=dword:00000001\r\n\"Zahl\"=dword:00000002\r\n", false, ""},
  };
  for (const Case& c : cases) {
    TRegistry reg(Hive(std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\hintforge\\Base2004]\r\n") + c.values));
    EditionInfo info = ReadEditionInfo(reg, "Base2004");
    EXPECT_EQ(info.installed, c.installed) << c.name;
    EXPECT_EQ(info.dataDirectory, c.dataDirectory) << c.name;
    EXPECT_FALSE(reg.HasOpenKey());
  }
}

TEST(EditionRegistry, AMissingKeyOrHiveIsAbsent) {
  TRegistry reg(Hive("[HKEY_LOCAL_MACHINE\\SOFTWARE\\hintforge\\Base2004]\r\n\"Zahl\"=dword:00000001\r\n"));
  EXPECT_FALSE(ReadEditionInfo(reg, "Base2005").installed);
  EXPECT_FALSE(reg.KeyExists("SOFTWARE\\hintforge\\Base2005")) << "reading creates nothing";
  TRegistry none(nullptr);
  EXPECT_FALSE(ReadEditionInfo(none, "Base2004").installed);
}

}  // namespace
}  // namespace hf
