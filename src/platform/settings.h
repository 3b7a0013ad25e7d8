// The program's settings: web addresses, the submission mail address, the
// editions' database password, the code page, the registry hive and the
// collation locale.
//
// One settings file, "hintforge.ini", in INI form:
//
//   ; comment
//   [HintForge]
//   ProductSiteUrl = https://www.hintforge.example/
//   CodePage = CP1252
//
// Names compare without regard to letter case; section headers only group
// the lines; unknown names are ignored; a later line replaces an earlier one.
// Load reads the file in the program's folder first and then the one in the
// user's configuration folder ($XDG_CONFIG_HOME/hintforge, else
// ~/.config/hintforge), so the user's values win; every setting a file does
// not give keeps its built-in default (the table in settings.cpp).
//
// The database password is a setting only so that it is not built into the
// code; it is never logged or printed, and no accessor lists it with the
// others (Names() leaves it out).
//
// Settings are plain values: read once at start by the program, then passed
// to whoever needs them. Not thread-safe for writing.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hf {

struct WebLink {
  std::string caption;
  std::string url;
};

class Settings {
 public:
  static constexpr const char* kFileName = "hintforge.ini";
  static constexpr int kGameHelpSiteCount = 11;

  // The built-in defaults.
  Settings();

  // Defaults, then the program folder's file, then the user's.
  static Settings Load();
  // Defaults, then each of `files` that exists, in order.
  static Settings LoadFrom(const std::vector<std::string>& files);
  // The two folders Load reads, in order.
  static std::string ProgramFolder();
  static std::string UserConfigFolder();

  // Merges one file; false when it cannot be read (nothing changes).
  bool ReadFile(const std::string& path);
  void ReadText(const std::string& text);
  const std::vector<std::string>& FilesRead() const { return filesRead_; }

  // Any setting by name (letter case ignored); nothing for an unknown name.
  std::optional<std::string> Get(const std::string& name) const;
  void Set(const std::string& name, const std::string& value);
  // The names of the settings other than the password, for listing.
  std::vector<std::string> Names() const;

  std::string ProductSiteUrl() const { return Value("ProductSiteUrl"); }
  std::string ForumUrl() const { return Value("ForumUrl"); }
  std::string NewsletterUrl() const { return Value("NewsletterUrl"); }
  std::string DownloadPageUrl() const { return Value("DownloadPageUrl"); }
  std::string MirrorDownloadPageUrl() const { return Value("MirrorDownloadPageUrl"); }
  // The two sibling services ("Ludonotes", "Questrelay").
  WebLink SiblingService(int number) const;  // 1 or 2
  WebLink FreewarePortal() const;
  WebLink MagazineDownloadPage() const;
  // The game-help sites, 1 to kGameHelpSiteCount: caption (the site's domain) and address.
  WebLink GameHelpSite(int number) const;
  std::string SubmissionMailAddress() const { return Value("SubmissionMailAddress"); }
  // The editions' database password (nine decimal digits).
  const std::string& DatabasePassword() const { return password_; }
  // The iconv name of the single-byte code page of the engines' texts.
  std::string CodePage() const { return Value("CodePage"); }
  // The hive file of the editions' registry keys: the "RegistryHive" setting,
  // else the system.reg of $WINEPREFIX or ~/.wine when it exists, else ""
  // (no hive: every edition reads as absent).
  std::string RegistryHivePath() const;
  // The locale whose collation orders the engines' texts; "" means the
  // environment's (LC_ALL, LC_COLLATE, LANG).
  std::string CollationLocale() const { return Value("CollationLocale"); }

 private:
  std::string Value(const std::string& name) const;

  std::map<std::string, std::string> values_;  // keyed by the lower-cased name
  std::string password_;
  std::vector<std::string> filesRead_;
};

}  // namespace hf
