/*
 * Looks up editions in the registry and turns the data directory each one recorded into host
 * paths. The edition table is constant; a key name from it leads ReadEditionInfo to the directory,
 * which EditionHostDirectory maps to an existing folder. EditionFilePath adds the file name,
 * through PlaceOf, and turns down links that lead out of the folder. EditionLocationProblem goes
 * through the same checks to put a failure into words.
 */
#include "updater/edition_registry.h"

#include <algorithm>
#include <filesystem>

#include "platform/file.h"

namespace hf {

const char* const kEditionKeyRoot = "SOFTWARE\\hintforge\\";
const std::array<const char*, 2> kRunningCopyProgramNames = {"Hfd0401.exe", "Hfb2002.exe"};

// Built on the first call and kept until the program ends, so pointers to its rows stay valid. The
// key name tells rows apart where the year does not: both 2002 rows carry "2002", but use Base2002
// and Base20022.
const std::vector<Edition>& Editions() {
  using S = EditionStorage;
  // One edition per row, as the edition box lists them.
  // clang-format off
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
  // clang-format on
  return editions;
}

// Compares exactly, letter case included, so "base2003" finds nothing.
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
    // A read that throws midway may leave earlier strings filled in; the reset drops them, so an
    // absent edition carries no partial values. The key is still closed below.
    info = EditionInfo();
  }
  registry.CloseKey();
  return info;
}

namespace {

bool IsHostPath(const std::string& dir) {
  return !dir.empty() && dir[0] == '/';
}

// Whether the entry at `path` is a symbolic link whose target is missing or
// lies outside the folder `dir`: writing through it would create or change
// a file elsewhere.
bool LinkLeavesFolder(const std::string& dir, const std::string& path) {
  // A path that is absent or no link gives false, so a data file not yet there is not turned down.
  std::error_code ec;
  if (!std::filesystem::is_symlink(path, ec)) return false;
  std::filesystem::path target = std::filesystem::canonical(path, ec);
  if (ec) return true;  // dangling, or a loop
  // The folder is resolved as well; otherwise a data folder that is itself reached through a link
  // would not match its files' resolved targets.
  std::filesystem::path folder = std::filesystem::canonical(dir, ec);
  if (ec) return true;
  // Compares whole path components: the target is inside when the folder's components run out
  // first. For /u/hf, /u/hf/old/cheat.mti is inside, while /u/hf2/cheat.mti differs at "hf2" and
  // is outside, though a plain string prefix would accept it.
  auto [f, t] = std::mismatch(folder.begin(), folder.end(), target.begin(), target.end());
  return f != folder.end();
}

// A data file's place: its host folder and the host path of the file.
struct DataFilePlace {
  std::optional<std::string> folder;  // nothing when the folder does not map
  std::string path;
};

// The data directory and the file name are joined first, as the editions
// join them, so a directory without its closing separator names what it
// always named.
DataFilePlace PlaceOf(const WinePrefix* prefix, const std::string& dataDirectory,
                      const std::string& fileName) {
  const std::string whole = dataDirectory + fileName;
  // Without a closing separator, "C:\HF" and "cheat.mti" join to "C:\HFcheat.mti", so the folder
  // is "C:\" and the name "HFcheat.mti". Host paths split at "/" only, since a backslash can be
  // part of a host file name.
  const size_t cut = whole.find_last_of(IsHostPath(dataDirectory) ? "/" : "\\/");
  const std::string name = whole.substr(cut + 1);
  DataFilePlace place;
  place.folder = EditionHostDirectory(prefix, whole.substr(0, cut + 1));
  if (!place.folder) return place;
  std::string dir = *place.folder;
  if (dir.back() != '/') dir += '/';
  place.folder = dir;
  // An existing entry's own spelling wins, so "CHEAT.MTI" is reused rather than a second file made
  // beside it; with no match the name stands as given.
  place.path = dir + FindEntryIgnoringCase(dir, name).value_or(name);
  return place;
}

}  // namespace

std::optional<std::string> EditionHostDirectory(const WinePrefix* prefix, const std::string& dataDirectory) {
  if (dataDirectory.empty()) return std::nullopt;
  if (IsHostPath(dataDirectory)) {
    if (prefix) return std::nullopt;  // a hive's paths reach the host only through the prefix's drives
    return DirectoryExists(dataDirectory) ? std::optional(dataDirectory) : std::nullopt;
  }
  if (!prefix) return std::nullopt;
  std::optional<std::string> host = prefix->MapPath(dataDirectory);
  if (!host || !DirectoryExists(*host)) return std::nullopt;
  return host;
}

std::optional<std::string> EditionFilePath(const WinePrefix* prefix, const std::string& dataDirectory,
                                           const std::string& fileName) {
  if (dataDirectory.empty()) return fileName;
  DataFilePlace place = PlaceOf(prefix, dataDirectory, fileName);
  if (!place.folder || LinkLeavesFolder(*place.folder, place.path)) return std::nullopt;
  return place.path;
}

// Reports the first obstacle only: the folder, then the files in their table order.
std::string EditionLocationProblem(const Edition& edition, const EditionLocation& where) {
  const std::string& dir = where.dataDirectory;
  if (dir.empty()) return "";
  if (!EditionHostDirectory(where.prefix, dir)) {
    if (!where.prefix) return "the data folder " + dir + " has no Wine prefix to be found in";
    if (IsHostPath(dir))
      return "the data folder " + dir + " is not a path of the Wine prefix's drives; it is not used";
    return "the data folder " + dir + " is not found in the Wine prefix " + where.prefix->Directory();
  }
  for (const char* file : edition.files) {
    if (!file) continue;
    DataFilePlace place = PlaceOf(where.prefix, dir, file);
    if (place.folder && LinkLeavesFolder(*place.folder, place.path))
      return place.path + " is a symbolic link leading out of the data folder; it is not followed";
  }
  return "";
}

}  // namespace hf
