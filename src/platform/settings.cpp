/*
 * Holds the program's named settings: built-in defaults overlaid by text files of "name = value"
 * lines. The constructor fills the table first, because the file parser accepts only names that
 * Get already finds; each file read afterwards overwrites what came before it. Names pass through
 * FoldCase on the way in and out, so lookups ignore case. The password lives in its own field
 * beside the table, though Get and Set reach it by name like the rest. The link accessors build
 * their keys from a prefix and a number and read through Value, which turns an unknown name into
 * an empty string.
 */
#include "platform/settings.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/case_fold.h"
#include "platform/environment.h"
#include "platform/wine_prefix.h"

namespace hf {
namespace {

constexpr const char* kPasswordName = "DatabasePassword";
constexpr const char* kDefaultPassword = "580317264";

struct Default {
  const char* name;
  const char* value;
};

// The built-in values. The addresses lie in the reserved ".example" domain
// until the product's real ones are configured.
constexpr Default kDefaults[] = {
    {"ProductSiteUrl", "https://www.hintforge.example/"},
    {"ForumUrl", "https://www.hintforge.example/forum/"},
    {"NewsletterUrl", "https://www.hintforge.example/newsletter/"},
    {"DownloadPageUrl", "https://www.hintforge.example/download/database-2010/"},
    {"MirrorDownloadPageUrl", "https://www.ludonotes.example/download/hintforge-database-2010/"},
    {"SiblingService1Caption", "Ludonotes"},
    {"SiblingService1Url", "https://www.ludonotes.example/"},
    {"SiblingService2Caption", "Questrelay"},
    {"SiblingService2Url", "https://www.questrelay.example/"},
    {"FreewarePortalCaption", "Freeware Files"},
    {"FreewarePortalUrl", "https://www.freeware-files.example/"},
    {"MagazineDownloadPageCaption", "Chip Online"},
    {"MagazineDownloadPageUrl", "https://www.chip-online.example/downloads/hintforge-database/"},
    {"GameHelpSite1Caption", "www.cheatcentral.example"},
    {"GameHelpSite2Caption", "www.gamehints.example"},
    {"GameHelpSite3Caption", "www.walkthroughworld.example"},
    {"GameHelpSite4Caption", "www.codejunkies.example"},
    {"GameHelpSite5Caption", "www.gamefaq-archive.example"},
    {"GameHelpSite6Caption", "www.trainerzone.example"},
    {"GameHelpSite7Caption", "www.hexcheats.example"},
    {"GameHelpSite8Caption", "www.consolecodes.example"},
    {"GameHelpSite9Caption", "www.solutionhub.example"},
    {"GameHelpSite10Caption", "www.gamewinners.example"},
    {"GameHelpSite11Caption", "www.savegames.example"},
    {"SubmissionMailAddress", "submit@hintforge.example"},
    {"CodePage", "CP1252"},
    {"RegistryHive", ""},
    {"CollationLocale", ""},
};

// Strips carriage returns as well as blanks, since files are opened in binary mode and getline
// removes only the line feed.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

}  // namespace

Settings::Settings() : password_(kDefaultPassword) {
  for (const Default& d : kDefaults) values_[FoldCase(d.name)] = d.value;
  for (int i = 1; i <= kGameHelpSiteCount; ++i) {
    std::string n = "GameHelpSite" + std::to_string(i);
    values_[FoldCase(n + "Url")] = "https://" + values_[FoldCase(n + "Caption")] + "/";
  }
}

// Falls back to the current directory when the link cannot be read; the error_code overload keeps
// that from throwing.
std::string Settings::ProgramFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

std::string Settings::UserConfigFolder() {
  std::string xdg = EnvironmentVariable("XDG_CONFIG_HOME").value_or("");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules require.
  if (!xdg.empty() && xdg[0] == '/') return xdg + "/hintforge";
  return EnvironmentVariable("HOME").value_or("") + "/.config/hintforge";
}

Settings Settings::Load() {
  // Order matters: the user's file comes last, so its values win over those beside the program.
  return LoadFrom({ProgramFolder() + "/" + kFileName, UserConfigFolder() + "/" + kFileName});
}

Settings Settings::LoadFrom(const std::vector<std::string>& files) {
  Settings s;
  // The result is dropped on purpose: a file that is absent or unreadable leaves the earlier
  // values standing.
  for (const std::string& f : files) s.ReadFile(f);
  return s;
}

bool Settings::ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file passes and is listed as read: copying no characters sets failbit on `text`, not
  // badbit on `in`.
  if (in.bad()) return false;
  ReadText(text.str());
  filesRead_.push_back(path);
  return true;
}

void Settings::ReadText(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  bool first = true;
  while (std::getline(lines, line)) {
    // A UTF-8 byte order mark would otherwise become part of the first name, which would then
    // match nothing.
    if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    first = false;
    std::string t = Trim(line);
    // Section headings are skipped like comments, so names share one flat space whatever section
    // they stand in.
    if (t.empty() || t[0] == ';' || t[0] == '#' || t[0] == '[') continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    std::string name = Trim(t.substr(0, eq));
    // Unknown names are dropped without a message. A known name with nothing after '=' is set to
    // empty, replacing its default.
    if (FoldCase(name) == FoldCase(kPasswordName) || Get(name)) Set(name, Trim(t.substr(eq + 1)));
  }
}

std::optional<std::string> Settings::Get(const std::string& name) const {
  std::string key = FoldCase(name);
  if (key == FoldCase(kPasswordName)) return password_;
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

// Unlike the file parser, this adds a name the table does not have yet.
void Settings::Set(const std::string& name, const std::string& value) {
  std::string key = FoldCase(name);
  if (key == FoldCase(kPasswordName))
    password_ = value;
  else
    values_[key] = value;
}

// Lists names in their declared spelling, as the table's keys are folded; the password is left
// out.
std::vector<std::string> Settings::Names() const {
  std::vector<std::string> names;
  for (const Default& d : kDefaults) names.push_back(d.name);
  for (int i = 1; i <= kGameHelpSiteCount; ++i) names.push_back("GameHelpSite" + std::to_string(i) + "Url");
  return names;
}

std::string Settings::Value(const std::string& name) const {
  return Get(name).value_or("");
}

WebLink Settings::SiblingService(int number) const {
  std::string n = "SiblingService" + std::to_string(number);
  return {Value(n + "Caption"), Value(n + "Url")};
}

WebLink Settings::FreewarePortal() const {
  return {Value("FreewarePortalCaption"), Value("FreewarePortalUrl")};
}

WebLink Settings::MagazineDownloadPage() const {
  return {Value("MagazineDownloadPageCaption"), Value("MagazineDownloadPageUrl")};
}

WebLink Settings::GameHelpSite(int number) const {
  std::string n = "GameHelpSite" + std::to_string(number);
  return {Value(n + "Caption"), Value(n + "Url")};
}

// A configured path is returned unchecked, so a wrong one shows up only when it is used. The
// default candidate must be an existing regular file; otherwise the result is empty.
std::string Settings::RegistryHivePath() const {
  std::string configured = Value("RegistryHive");
  if (!configured.empty()) return configured;
  std::string candidate = WinePrefix::DefaultDirectory() + "/system.reg";
  std::error_code ec;
  return std::filesystem::is_regular_file(candidate, ec) ? candidate : std::string();
}

}  // namespace hf
