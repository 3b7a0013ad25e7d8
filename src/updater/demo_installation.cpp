/*
 * Builds made-up editions from an issue and a seed. The issue's titles are read from its tables,
 * one seeded generator per edition turns them into entries and adds invented ones, and the results
 * stay in memory until the last edition is ready. Then the Wine prefix is created, each edition is
 * written in its own storage form, and the registry text naming them is saved last. The
 * generator's state runs through all the drawing steps, so adding, removing or reordering a draw
 * can change whatever is made after it.
 */
#include "updater/demo_installation.h"

#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <set>

#include "common/ascii_case.h"
#include "common/exception.h"
#include "issue/issue_name.h"
#include "issue/issue_tables.h"
#include "platform/file.h"
#include "platform/wine_prefix.h"
#include "updater/database_edition_tables.h"
#include "updater/database_edition_transfer.h"

namespace hf {
namespace {

// --- Reading the issue -------------------------------------------------------

struct IssueTitle {
  std::string title, system, art;
  TDateTime date;
  int page;
};

// Keeps the table's own order, which also fixes the order of the random draws made later for these
// titles.
std::vector<IssueTitle> ReadIssue(const std::string& dir, IssueKind kind) {
  std::unique_ptr<TMiniTable> t = OpenIssueTable(dir, IssueCollectionOf(kind));
  std::vector<IssueTitle> titles;
  for (t->First(); !t->Eof(); t->Next()) {
    IssueTitle x{t->FieldByName("Titel").AsString(), "", "", t->FieldByName("Date").AsDateTime(),
                 t->FieldByName("Seite").AsInteger()};
    // System and art are read for the console table alone; elsewhere they stay empty, so the
    // respelling in Overlapping finds nothing to change.
    if (kind == IssueKind::kConsole) {
      x.system = t->FieldByName("System").AsString();
      x.art = t->FieldByName("art").AsString();
    }
    titles.push_back(std::move(x));
  }
  return titles;
}

// --- Made-up entries -----------------------------------------------------------

const char* const kFirstWords[] = {"Dark",   "Iron",   "Silent", "Lost",     "Storm",   "Crimson",
                                   "Hidden", "Frozen", "Wild",   "Galactic", "Ancient", "Rapid",
                                   "Shadow", "Golden", "Broken", "Eternal"};
const char* const kSecondWords[] = {"Knight", "Racer",   "Empire",  "Legion", "Arena",   "Valley",
                                    "Harbor", "Odyssey", "Tactics", "Colony", "Kingdom", "Frontier",
                                    "Pilot",  "Dungeon", "Circuit", "Saga"};
// Endings bring their own leading space or colon, because FreshTitle joins them to the second word
// without a separator.
const char* const kSubtitles[] = {"",    "",     "",           ": Gold Edition", ": Rising Tide",
                                  " II", " III", ": Reloaded", ": The Return",   " Deluxe"};
const char* const kTextWords[] = {"press", "hold",    "the",    "button", "start", "select", "left",
                                  "right", "up",      "down",   "during", "play",  "to",     "get",
                                  "all",   "weapons", "levels", "money",  "lives", "then"};
// Two systems appear in two spellings, such as XBox 360 and X.Box 360, so invented entries mix
// them as the overlapping ones do.
const char* const kSystems[] = {"Playstation 1", "Playstation 2",    "Playstation 3", "X.Box",
                                "XBox 360",      "Gamecube",         "Wii",           "Nintendo DS",
                                "PSP",           "Game Boy Advance", "Playstation",   "X.Box 360"};
const char* const kArts[] = {"Cheat", "Codes", "Tips", "Unlockables", "Easter Egg"};

constexpr TDateTime kFirstDay = 36526;  // 2000-01-01
// Exclusive in the draw: Own adds 0 to 3623 days to kFirstDay, so the latest date it gives is
// 40149.
constexpr TDateTime kLastDay = 40150;   // early December 2009, before the issue

class EntryMaker {
 public:
  EntryMaker(uint32_t seed, bool recordsAdded) : rng_(seed), recordsAdded_(recordsAdded) {}

  // Gives 0 to bound - 1; bound must not be 0. The C++ standard fixes the engine's output but not
  // that of its distributions, so a plain remainder gives the same numbers with any library.
  uint32_t Next(uint32_t bound) { return rng_() % bound; }

  // The title is the first line, followed by 2 to 7 lines of 6 to 15 words each.
  std::string Text(const std::string& title) {
    std::string text = title + "\r\n";
    int lines = 2 + int(Next(6));
    for (int l = 0; l < lines; ++l) {
      int words = 6 + int(Next(10));
      for (int w = 0; w < words; ++w)
        text += std::string(w ? " " : "") + kTextWords[Next(std::size(kTextWords))];
      text += ".\r\n";
    }
    return text;
  }

  // A title of its own, different (ignoring letter case) from every title
  // taken so far.
  std::string FreshTitle(std::set<std::string>& taken) {
    // Ends once an unused title turns up. 16 x 16 word pairs with 999 numbers give at least
    // 255,744 titles, far above the default 2500; a count near the size of the pool would make
    // this loop slow, and one beyond it endless.
    for (;;) {
      std::string t = std::string(kFirstWords[Next(std::size(kFirstWords))]) + " " +
                      kSecondWords[Next(std::size(kSecondWords))] + kSubtitles[Next(std::size(kSubtitles))] +
                      " " + std::to_string(1 + Next(999));
      if (taken.insert(AsciiLower(t)).second) return t;
    }
  }

  // The fields every entry has besides title, text and dates.
  void Details(EditionEntry& e) {
    // About 8 entries in 100 count as brought by the last issue; the table-file writer picks its
    // extra new.mti rows by this flag.
    e.flag = Next(100) < 8 ? kFlagFromLastIssue : kFlagOlder;
    e.page = 1 + int(Next(180));
    e.timesRead = int(Next(50));
    e.favourite = Next(10) == 0 ? 1 : 0;
    e.rate = int(Next(6));
    // Copies the date, so callers must set e.date before calling Details. Without recordsAdded_
    // the second test is skipped and no number is drawn.
    if (recordsAdded_ && Next(100) < 60) e.added = e.date;
  }

  EditionEntry Own(std::set<std::string>& taken) {
    EditionEntry e;
    e.title = FreshTitle(taken);
    e.text = Text(e.title);
    e.date = kFirstDay + Next(uint32_t(kLastDay - kFirstDay));
    // About 40 in 100 get an update date, 1 to 400 days after the entry's own date; the rest keep
    // 0, meaning never updated.
    if (Next(100) < 40) e.updated = e.date + 1 + Next(400);
    Details(e);
    return e;
  }

  // An entry for an issue title, placed as one of the cases the transfer
  // tells apart; nothing when the edition lacks the title.
  std::optional<EditionEntry> Overlapping(const IssueTitle& x, std::set<std::string>& keys) {
    EditionEntry e;
    e.title = x.title;
    TDateTime d = x.date;
    // One draw picks the case, and the limits below are cumulative: 25 in 100 titles are left out,
    // then 20, 15, 10, 15 and 15 fall to the cases in order. A draw of 47 passes 25 and 45 and
    // lands in the one below 60.
    uint32_t role = Next(100);
    if (role < 25) return std::nullopt;  // new to the edition
    if (role < 45) {                     // older, never updated
      e.date = d - 30 - Next(1500);
    } else if (role < 60) {  // older, updated before the issue
      // Written 200 to 1699 days before the issue and updated 1 to 150 days before it, so the
      // update comes at least 50 days after the entry's date.
      e.date = d - 200 - Next(1500);
      e.updated = d - 1 - Next(150);
    } else if (role < 70) {  // older, but updated after the issue
      e.date = d - 30 - Next(1500);
      e.updated = d + 1 + Next(40);
    } else if (role < 85) {  // newer than the issue
      e.date = d + 1 + Next(40);
    } else {  // the same title in another letter case
      e.title = AsciiUpper(x.title);
      // A title already in capitals is lowered instead, DOOM to doom. One without letters, such as
      // 1942, cannot differ in case and is left out.
      if (e.title == x.title) e.title = AsciiLower(x.title);
      if (e.title == x.title) return std::nullopt;
      e.date = d - 30 - Next(900);
    }
    e.system = x.system;
    e.art = x.art;
    // Older editions recorded the systems the way the issue spells them,
    // newer ones as the correction does: both are there.
    if (x.system == "Playstation" && Next(2)) e.system = "Playstation 1";
    // About half of the rows change spelling. This has to happen before the key is built, since
    // the key contains the final system name.
    if (x.system == "X.Box 360" && Next(2)) e.system = "XBox 360";
    // The edition's key (title and system) stays unique.
    if (!keys.insert(e.title + '\n' + e.system).second) return std::nullopt;
    e.text = Text(e.title);
    Details(e);
    // Replaces the page Details has just drawn, so it must come after that call.
    e.page = x.page;
    return e;
  }

  // Returns the surviving overlaps plus `own` invented entries, shuffled from the back with the
  // same generator so that the order is repeatable too.
  std::vector<EditionEntry> Table(const std::vector<IssueTitle>& issue, int own, bool console) {
    std::set<std::string> taken;  // every title so far, ignoring letter case
    // Titles that Overlapping will leave out are included, so an invented entry cannot bring back
    // a title meant to be new to the edition.
    for (const IssueTitle& x : issue) taken.insert(AsciiLower(x.title));
    // Compared as spelled, unlike `taken`: Doom and DOOM for one system are two keys, while an
    // exact repeat in the issue is dropped.
    std::set<std::string> keys;
    std::vector<EditionEntry> entries;
    for (const IssueTitle& x : issue)
      if (std::optional<EditionEntry> e = Overlapping(x, keys)) entries.push_back(std::move(*e));
    for (int i = 0; i < own; ++i) {
      EditionEntry e = Own(taken);
      if (console) {
        e.system = kSystems[Next(std::size(kSystems))];
        e.art = kArts[Next(std::size(kArts))];
      }
      entries.push_back(std::move(e));
    }
    // Interleave the two kinds, as years of issues left them.
    for (size_t i = entries.size(); i > 1; --i) std::swap(entries[i - 1], entries[Next(uint32_t(i))]);
    return entries;
  }

 private:
  std::mt19937 rng_;
  bool recordsAdded_;
};

// Works by address, so the argument must be the element inside Editions() and not a copy of it.
size_t EditionNumber(const Edition& edition) {
  return size_t(&edition - Editions().data());
}

// --- The prefix ------------------------------------------------------------------

// A string value of Wine's hive form: backslashes and quotes escaped.
std::string RegString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string HiveText(const std::vector<DemoEdition>& editions) {
  std::string text = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win32\n";
  for (const DemoEdition& d : editions) {
    const Edition& e = *d.edition;
    // Pfad is the data directory without its final backslash, which MakeDemoInstallation always
    // puts there.
    std::string pfad = d.dataDirectory.substr(0, d.dataDirectory.size() - 1);
    size_t entries = d.entries.cheats.size() + d.entries.walks.size() + d.entries.consoles.size();
    char zahl[16];
    // Eight hex digits, as a dword value is written: 2500 + 300 + 1000 entries give 3800, or
    // 00000ed8. Update rows are not counted.
    std::snprintf(zahl, sizeof zahl, "%08zx", entries);
    // The key path does not go through RegString, so its backslashes are doubled here by hand.
    text += "\n[Software\\\\hintforge\\\\" + std::string(e.keyName) + "] 1265000000\n";
    text += "\"Cheat\"=" + RegString(d.dataDirectory) + "\n";
    text += "\"Pfad\"=" + RegString(pfad) + "\n";
    text += "\"Tabelle\"=" + RegString(e.files[0]) + "\n";
    text += "\"Zahl\"=dword:" + std::string(zahl) + "\n";
  }
  return text;
}

void WriteTextFile(const std::string& path, const std::string& text) {
  FileError error = FileError::kNone;
  std::unique_ptr<File> f =
      File::Open(path, FileAccess::kReadWrite, FileShare::kExclusive, FileCreation::kCreateAlways, &error);
  // A short write counts as a failure. The cause comes from the file if it was opened, otherwise
  // from the error the opening reported.
  if (!f || f->Write(text.data(), int64_t(text.size())) != int64_t(text.size()))
    throw Exception("Cannot write " + path + ": " + FileErrorCause(f ? f->LastError() : error));
}

const TCompressionLevel kCompressions[] = {clNone, clFastest, clDefault, clMax};

}  // namespace

EditionEntries DemoEditionEntries(const Edition& edition, const DemoOptions& options) {
  bool database = edition.storage == EditionStorage::kSingleDatabase;
  bool recordsAdded = database && HasUponDates(edition);
  // The factor 31 exceeds the highest edition number, so neighbouring seeds do not share a
  // generator: seed 201002 gives 6231062 for edition 0 and 6231064 for edition 2.
  EntryMaker make(options.seed * 31u + uint32_t(EditionNumber(edition)), recordsAdded);
  EditionEntries entries;
  // The three tables draw from one generator in turn, so a different cheat count also changes the
  // walks and consoles.
  entries.cheats = make.Table(ReadIssue(options.issueDirectory, IssueKind::kPc), options.cheats, false);
  if (std::string(edition.keyName) != "Base2001") {
    entries.walks = make.Table(ReadIssue(options.issueDirectory, IssueKind::kWalk), options.walks, false);
    entries.consoles =
        make.Table(ReadIssue(options.issueDirectory, IssueKind::kConsole), options.consoles, true);
  }
  if (database) {
    entries.updates = {
        {"HintForge 11/2009", "Yes"}, {"HintForge 12/2009", "Yes"}, {"HintForge 01/2010", "Yes"}};
    // A row for this issue in another letter case: matched or not, by
    // edition and entry point.
    int year = EditionYear(edition);
    if (year == 2003 || year == 2004 || year == 2008)
      entries.updates.push_back({AsciiUpper(kIssueName), "No"});
  }
  return entries;
}

std::vector<DemoEdition> MakeDemoInstallation(const std::string& directory, const DemoOptions& options) {
  std::vector<DirectoryEntry> present;
  // A directory that cannot be listed passes this test, which is how one that does not exist yet
  // is accepted.
  if (ListDirectory(directory, &present) && !present.empty())
    throw Exception("The folder " + directory + " is not empty; a demo installation needs a new one");
  // Everything that reads the issue comes first, so that a bad issue leaves
  // no half-made prefix behind.
  std::vector<DemoEdition> made;
  // Must stay a reference: the address is kept in the result and later used by EditionNumber.
  for (const Edition& edition : Editions()) {
    std::string folder = std::string("HintForge-DataBase ") + edition.name;
    made.push_back({&edition, "C:\\Program Files\\" + folder + "\\",
                    directory + "/drive_c/Program Files/" + folder + "/",
                    DemoEditionEntries(edition, options)});
  }
  if (!WinePrefix::Create(directory)) throw Exception("Cannot make a Wine prefix in " + directory);

  // Counts database editions alone, so the four compression modes come in turn and the fifth
  // database starts again with clNone.
  size_t databaseNumber = 0;
  for (const DemoEdition& d : made) {
    const Edition& edition = *d.edition;
    if (!CreateDirectories(d.hostDirectory)) throw Exception("Cannot make the folder " + d.hostDirectory);
    if (edition.storage == EditionStorage::kTableFiles) {
      // Edition number 0 gets 2.0, number 1 gets 3.0 and number 2 gets 4.0.
      static const double kVersions[] = {2.0, 3.0, 4.0};
      WriteTableFileEdition(edition, d.hostDirectory, d.entries, kVersions[EditionNumber(edition) % 3]);
    } else {
      WriteDatabaseEdition(edition, d.hostDirectory + kEditionDatabaseFile, d.entries, options.password,
                           kCompressions[databaseNumber++ % std::size(kCompressions)]);
    }
  }
  // Reached only after each edition's data has been written, since a failure above throws first.
  WriteTextFile(directory + "/system.reg", HiveText(made));
  return made;
}

}  // namespace hf
