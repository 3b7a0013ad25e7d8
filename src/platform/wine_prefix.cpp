/*
 * Maps Windows paths to host paths by walking the folders of a Wine prefix, and lays out new
 * prefixes. MapPath checks the drive letter, reduces the rest to a list of plain components, then
 * resolves them one by one from the drive's real folder. A component is looked up through
 * FindEntryIgnoringCase first, and as a short name only when that finds nothing. Failures come
 * back as an empty optional or an empty folder listing, and MapPath keeps nothing between calls.
 */
#include "platform/wine_prefix.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/case_fold.h"
#include "platform/environment.h"
#include "platform/spawn.h"
#include "platform/wine_short_name.h"

namespace hf {
namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// lstat does not follow links, so a link whose target is gone still counts as an entry.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A folder that cannot be opened gives an empty list, so callers treat it like one without a
// match.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string entry = e->d_name;
    if (entry != "." && entry != "..") out.push_back(std::move(entry));
  }
  closedir(d);
  return out;
}

// Wine's own mapping of `windowsPath` in the prefix `directory`, through
// its winepath program; nothing when Wine is not installed or says no.
std::optional<std::string> MapWithWinepath(const std::string& directory, std::string_view windowsPath) {
  std::optional<std::string> winepath = FindProgramOnPath("winepath");
  if (!winepath) return std::nullopt;
  std::optional<std::string> out =
      RunAndCapture(*winepath, {"winepath", "-u", std::string(windowsPath)}, {"WINEPREFIX=" + directory});
  if (!out) return std::nullopt;
  while (!out->empty() && (out->back() == '\n' || out->back() == '\r')) out->pop_back();
  // Only one absolute host path is accepted; an answer of several lines or a relative one counts
  // as no answer.
  if (out->empty() || out->front() != '/' || out->find('\n') != std::string::npos) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> FindEntryIgnoringCase(const std::string& dir, const std::string& name) {
  if (Exists(dir + "/" + name)) return name;
  std::string folded = FoldCase(name);
  std::optional<std::string> best;
  for (std::string& entry : Entries(dir)) {
    // Folder listings come in no fixed order, so the smallest name is kept: for "readme", "README"
    // wins over "Readme" because "E" sorts before "e".
    if (FoldCase(entry) == folded && (!best || entry < *best)) best = std::move(entry);
  }
  return best;
}

WinePrefix WinePrefix::ForHive(const std::string& hivePath) {
  std::filesystem::path p(hivePath);
  std::string dir = p.parent_path().string();
  // A bare file name has no parent path; "." then stands for the current folder.
  return WinePrefix(dir.empty() ? "." : dir);
}

std::optional<WinePrefix> WinePrefix::Create(const std::string& directory) {
  std::error_code ec;
  std::filesystem::path dir(directory);
  std::filesystem::create_directories(dir / "drive_c", ec);
  if (ec) return std::nullopt;
  std::filesystem::create_directories(dir / "dosdevices", ec);
  if (ec) return std::nullopt;
  std::filesystem::path link = dir / "dosdevices" / "c:";
  // is_symlink looks at the link itself, so one with a missing target is kept too. Creating the
  // link sets ec anew, which is why the earlier value is not checked.
  if (!std::filesystem::is_symlink(link, ec)) {
    std::filesystem::create_directory_symlink("../drive_c", link, ec);
    if (ec) return std::nullopt;
  }
  return WinePrefix(directory);
}

std::string WinePrefix::DefaultDirectory() {
  std::string prefix = EnvironmentVariable("WINEPREFIX").value_or("");
  if (!prefix.empty()) return prefix;
  return EnvironmentVariable("HOME").value_or("") + "/.wine";
}

std::optional<std::string> WinePrefix::MapPath(std::string_view windowsPath, bool mustExist) const {
  // "X:" followed by a separator or nothing; UNC and device paths do not map.
  if (windowsPath.size() < 2 || windowsPath[1] != ':') return std::nullopt;
  char letter = windowsPath[0];
  if (letter >= 'A' && letter <= 'Z') letter = char(letter - 'A' + 'a');
  if (letter < 'a' || letter > 'z') return std::nullopt;
  std::string_view rest = windowsPath.substr(2);
  if (!rest.empty() && !IsSeparator(rest[0]))
    return std::nullopt;  // "C:relative" depends on a current directory
  // An embedded NUL would end the path early in calls that take a C string, such as lstat.
  if (rest.find('\0') != std::string_view::npos) return std::nullopt;

  std::vector<std::string> parts;
  size_t start = 0;
  while (start < rest.size()) {
    size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    std::string part(rest.substr(start, end - start));
    start = end + 1;
    if (part.empty() || part == ".") continue;
    // ".." is resolved on the text before the disk is read, so "C:\nosuch\..\Temp" needs only Temp
    // to exist.
    if (part == "..") {
      if (parts.empty()) return std::nullopt;  // would leave the drive
      parts.pop_back();
      continue;
    }
    parts.push_back(std::move(part));
  }
  bool trailing = !rest.empty() && IsSeparator(rest.back());

  std::error_code ec;
  std::filesystem::path drive = std::filesystem::path(directory_) / "dosdevices" / std::string{letter, ':'};
  // canonical follows the drive link and fails when the drive is missing. For a drive linked to
  // "/" the root already ends in a separator, hence the checks of host.back() below.
  std::filesystem::path root = std::filesystem::canonical(drive, ec);
  if (ec || !std::filesystem::is_directory(root, ec)) return std::nullopt;

  std::string host = root.string();
  bool missing = false;
  for (const std::string& part : parts) {
    if (!missing) {
      std::optional<std::string> entry = FindEntryIgnoringCase(host, part);
      if (!entry && IsShortNameComponent(part)) {
        // A short name: Wine itself knows best when it is installed.
        if (std::optional<std::string> mapped = MapWithWinepath(directory_, windowsPath)) {
          // The mapped path covers the remaining components as well, so the walk ends here.
          if (mustExist && !Exists(*mapped)) return std::nullopt;
          if (trailing && mapped->back() != '/') *mapped += '/';
          return mapped;
        }
        entry = MatchShortName(part, Entries(host));
      }
      if (entry) {
        host += (host.back() == '/' ? "" : "/") + *entry;
        continue;
      }
      if (mustExist) return std::nullopt;
      // Nothing can exist below a missing entry, so the rest is appended without lookups:
      // "C:\New\Sub" without New gives the drive's root plus "/New/Sub".
      missing = true;
    }
    host += (host.back() == '/' ? "" : "/") + part;
  }
  if (trailing && host.back() != '/') host += '/';
  return host;
}

}  // namespace hf
