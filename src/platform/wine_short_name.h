// The short (8.3) names Wine gives long file names, and the folder entry a
// short path component stands for.
//
// Wine keeps no short names on disk; GetShortPathNameW makes one from the
// long name each time. A name that is not a legal 8.3 name already becomes
// its first four characters (a character DOS does not allow in a name
// becomes "_"), padded with "~" to five, three characters of a hash of the
// whole name taken in lower case, and, when the name has an extension, "."
// and its first three characters:
//
//   WineShortName("Program Files (x86)")  // "PROG~5P2", as GetShortPathNameW says under Wine
//   WineShortName("readme.html.bak") // "READ~XXX.BAK" (the last dot begins the extension)
//
// Installers keep such paths ("C:\PROG~5P2\HINT~JTZ\"), and paths written on
// Windows bring its numbered form ("PROGRA~1"), which no hash describes.
// MatchShortName finds the entry either stands for. Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hf {

// Whether `name` may be a short name standing for another one (it holds "~").
bool IsShortNameComponent(std::string_view name);
// Whether `name` (UTF-8) is a legal 8.3 name, which is its own short name.
bool IsLegal8Dot3Name(std::string_view name);
// The short name Wine makes for `longName` (UTF-8); upper case.
std::string WineShortName(std::string_view longName);

// The entry of `entries` (names in a folder, UTF-8) that the short name
// `component` stands for, ignoring letter case: the one entry whose Wine
// short name it is; failing that, for Windows' numbered form ("PROGRA~1",
// "README~2.TXT"), the one entry whose name begins with the characters
// before the "~" (as a short name shows them) and has the same extension as
// far as a short name keeps it. Nothing when no entry, or more than one,
// fits: the number alone does not tell which of several it was on Windows.
std::optional<std::string> MatchShortName(std::string_view component,
                                          const std::vector<std::string>& entries);

}  // namespace hf
