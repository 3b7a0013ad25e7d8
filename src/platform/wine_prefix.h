// A Wine prefix: maps the Windows paths its programs use to host paths.
//
// The editions of the database product record their data directory as a
// Windows path ("C:\Program Files\HintForge\"). Under Wine each drive letter
// is a link in the prefix's "dosdevices" folder ("c:" -> "../drive_c",
// "z:" -> "/"), and Windows paths ignore letter case while the host's file
// names do not. MapPath resolves such a path the way Wine would:
//
//   WinePrefix prefix("/home/u/.wine");
//   prefix.MapPath("C:\\program files\\HintForge\\")  // "/home/u/.wine/drive_c/Program Files/HintForge/"
//
// - the drive letter selects dosdevices/<letter>:, resolved to its target;
// - "\" and "/" separate components; "." and empty components are dropped;
//   ".." removes the previous component and may not climb above the drive's
//   root (such a path does not map);
// - each component names an existing entry: the one of that exact name, else
//   the first (in byte order) whose name equals it ignoring letter case;
// - a component holding "~" that names no entry is a short name: Wine's own
//   "winepath -u" maps the whole path when Wine is installed (with the
//   prefix as WINEPREFIX), else the entry it stands for is found as
//   MatchShortName finds it ("C:\PROG~5P2\" -> "drive_c/Program Files (x86)/");
// - a trailing separator is kept.
// A path that does not map (no drive letter, an unknown drive, a UNC path,
// a component that does not exist when it must) gives nothing, never throws.
// Thread-safe (reads the file system, and may run winepath).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hf {

// The entry of `dir` named `name`, else the first (in byte order) whose name
// equals it ignoring letter case; nothing when there is none.
std::optional<std::string> FindEntryIgnoringCase(const std::string& dir, const std::string& name);

class WinePrefix {
 public:
  explicit WinePrefix(std::string directory) : directory_(std::move(directory)) {}

  // The prefix that holds a hive file: the folder the file lies in.
  static WinePrefix ForHive(const std::string& hivePath);
  // Lays out a new prefix in `directory` as Wine does: the folder
  // "drive_c" and the drive link "dosdevices/c:" -> "../drive_c". Nothing
  // when a part cannot be made (an existing "dosdevices/c:" is kept).
  static std::optional<WinePrefix> Create(const std::string& directory);
  // $WINEPREFIX when set and not empty, else ~/.wine.
  static std::string DefaultDirectory();

  const std::string& Directory() const { return directory_; }

  // The host path of `windowsPath`. With `mustExist` false the components
  // after the first one that does not exist are appended as written (for a
  // file about to be created).
  std::optional<std::string> MapPath(std::string_view windowsPath, bool mustExist = true) const;

 private:
  std::string directory_;
};

}  // namespace hf
