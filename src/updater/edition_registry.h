// The editions of the database product and how an installed one is found.
//
// Each edition records itself in the machine-wide registry under
// "SOFTWARE\hintforge\<key name>" with the values
//   Tabelle  string   read, not used
//   Pfad     string   read, not used
//   Cheat    string   the data directory; ends with a separator, and data
//                     file names are appended to it directly
//   Zahl     DWORD    not used, but its presence means "installed"
// An edition is installed when its key opens and all four read: a missing or
// empty string reads as ""; an expandable string reads unexpanded; a string
// value of another type, a missing Zahl, or a Zahl that is not a 32-bit
// integer make the edition absent. A key that does not exist is absent too.
//
//   TRegistry reg(hive);
//   for (const Edition& e : Editions())
//     if (EditionInfo info = ReadEditionInfo(reg, e.keyName); info.installed) ...
//
// Editions() lists the eleven editions in the order of the main window's
// edition box. Thread-safe (constant data); ReadEditionInfo uses the
// caller's registry object.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/wine_prefix.h"

namespace hf {

enum class EditionStorage {
  kTableFiles,      // table files of the table-file engine (2001, 2002)
  kSingleDatabase,  // the password-protected single-file database (2003 to 2010)
};

struct Edition {
  const char* name;     // "2002 v2.0"
  const char* caption;  // the edition box's row caption, " HintForge-Database 2002 v2.0"
  const char* keyName;  // "Base20022"
  EditionStorage storage;
  std::array<const char*, 3> files;  // the data files in the data directory; unused slots null
  const char* windowTitle;           // the running edition's window title; null when not checked
  const char* year;                  // the year the running-copy message names
};

// The eleven editions in the edition box's order: 2001, 2002 v1.0,
// 2002 v2.0, 2003, ..., 2010.
const std::vector<Edition>& Editions();
// The edition of a key name, or null.
const Edition* FindEdition(const std::string& keyName);

// "SOFTWARE\hintforge\"; a key name is appended.
extern const char* const kEditionKeyRoot;
// The programs every update run ends first, in this order.
extern const std::array<const char*, 2> kRunningCopyProgramNames;

struct EditionInfo {
  bool installed = false;
  std::string dataDirectory;  // the Cheat value (UTF-8); "" when absent
  std::string tabelle;
  std::string pfad;
  int32_t zahl = 0;
};

// Reads one edition's key; absent on any failure. Leaves no key open.
EditionInfo ReadEditionInfo(TRegistry& registry, const std::string& keyName);

// Where an edition's data lies on this machine. The data directory is
//   - a Windows path ("C:\HF\", or with Wine's short names
//     "C:\PROG~5P2\HINT~JTZ\"): mapped through the drives of the Wine
//     prefix of the hive (nothing without a prefix, or when the folder does
//     not exist);
//   - a host path ("/home/u/hf/"): taken as it stands when it exists, but
//     only from a caller that names host folders itself (no prefix); a
//     hive's value reaches the host only through the prefix's drives, so
//     with a prefix such a path names no edition;
//   - empty: the data files are looked for under their bare names in the
//     working directory, as the program always did; the directory itself
//     then has no host folder.
std::optional<std::string> EditionHostDirectory(const WinePrefix* prefix, const std::string& dataDirectory);
// The host path of data file `fileName` ("cheat.mti"), the data directory
// and the name joined as the editions join them; an existing file is matched
// ignoring letter case. Nothing when the folder does not map, or when the
// file is a symbolic link that is dangling or leads out of its folder (an
// update would write through it elsewhere).
std::optional<std::string> EditionFilePath(const WinePrefix* prefix, const std::string& dataDirectory,
                                           const std::string& fileName);

// An installed edition's data as the transfers reach it: the prefix of the
// hive it was found in (null for a plain hive) and its data directory.
struct EditionLocation {
  const WinePrefix* prefix = nullptr;
  std::string dataDirectory;

  // The host path of a data file, or nothing (EditionFilePath).
  std::optional<std::string> File(const std::string& fileName) const {
    return EditionFilePath(prefix, dataDirectory, fileName);
  }
};

// Why an installed edition's data cannot be reached, for the run's report:
// a data folder that does not map (named, with the prefix looked in), or one
// of the edition's data files that is a link leading out of its folder.
// "" when nothing stands in the way (or the directory is empty).
std::string EditionLocationProblem(const Edition& edition, const EditionLocation& where);

}  // namespace hf
