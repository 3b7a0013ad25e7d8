/*
 * Carries an issue's entries into a table-file edition as a single transaction. The issue's tables
 * are opened first, then the edition's, which join the transaction before anything is written; the
 * merge loops run, and CommitAndClose ends the work, handing on how the journals are to be kept.
 * An exception on the way leaves through the transaction's destructor, which rolls every joined
 * table back. What differs between the two 2002 releases is held in Merge objects, so both share
 * the same loops.
 */
#include "updater/table_file_transfer.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "common/exception.h"
#include "dataset/db_types.h"
#include "issue/issue_tables.h"
#include "minitable/mini_table.h"
#include "minitable/mtb_errors.h"
#include "minitable/table_transaction.h"
#include "updater/entry_match.h"
#include "updater/issue_date.h"
#include "updater/merge_loop.h"

namespace hf {
namespace {

using Table = std::unique_ptr<TMiniTable>;

// The table is owned by the unique_ptr from the start, so an Open that throws frees it on the way
// out.
Table OpenTable(const std::string& path, bool readOnly = false) {
  auto t = std::make_unique<TMiniTable>();
  t->SetTableName(path);
  t->SetReadOnly(readOnly);
  t->Open();
  return t;
}

// The host path of an edition's data file. A directory that does not map
// names the file as the edition recorded it, so the engine's "File not
// found" says which file was looked for.
std::string DataFile(const EditionLocation& where, const char* fileName) {
  return where.File(fileName).value_or(where.dataDirectory + fileName);
}

Table OpenIssue(const std::string& issueDirectory, IssueKind kind) {
  return OpenIssueTable(issueDirectory, IssueCollectionOf(kind));
}

using Rule = std::function<void(TMiniTable& issue, TMiniTable& edition)>;

// The steps of one loop of the merge: every issue entry is located in the
// edition by its title (and System for console cheats), read as text and
// compared exactly; a match is rewritten by `change` when `isNewer` holds,
// anything else is appended through `fill`.
struct Merge {
  bool byTitleAndSystem = false;
  // Calling an empty std::function throws std::bad_function_call, so a merge needs all three rules
  // set before its loop starts.
  std::function<bool(TMiniTable& issue, TMiniTable& edition)> isNewer = {};
  Rule change = {};
  Rule fill = {};

  bool Find(TMiniTable& issue, TMiniTable& edition) const {
    std::vector<EntryKey> keys{{"titel", issue.FieldByName("titel").AsString()}};
    // The order of the keys gives the order of the Locate's fields, so the System follows the
    // title as in the TitelSystem index.
    if (byTitleAndSystem) keys.push_back({"system", issue.FieldByName("System").AsString()});
    return LocateEntry(edition, keys, {});
  }
  bool IsNewer(TMiniTable& issue, TMiniTable& edition) const { return isNewer(issue, edition); }
  void WriteChange(TMiniTable& issue, TMiniTable& edition) const { change(issue, edition); }
  void WriteNew(TMiniTable& issue, TMiniTable& edition) const { fill(issue, edition); }
};

// --- Field helpers -----------------------------------------------------------

TDateTime IssueDate(TMiniTable& issue) {
  return issue.FieldByName("Date").AsDateTime();
}
TDateTime DateOf(TMiniTable& t, const char* field) {
  return t.FieldByName(field).AsDateTime();
}

void Copy(TMiniTable& issue, TMiniTable& edition, std::initializer_list<const char*> fields) {
  for (const char* f : fields) edition.FieldByName(f).SetAsString(issue.FieldByName(f).AsString());
}
void SetText(TMiniTable& edition, std::initializer_list<const char*> fields, const std::string& value) {
  for (const char* f : fields) edition.FieldByName(f).SetAsString(value);
}
void SetZero(TMiniTable& edition, std::initializer_list<const char*> fields) {
  for (const char* f : fields) edition.FieldByName(f).SetAsInteger(0);
}
// The target column's type decides the form, so the same call fills UDate as a date and FUDate as
// a day count.
void SetIssueDate(TMiniTable& issue, TMiniTable& edition, const char* field) {
  WriteIssueDate(issue.FieldByName("Date"), edition.FieldByName(field));
}
void SetNoFlags(TMiniTable& edition) {
  SetText(edition, {"NoteFlag", "FileFlag", "Graphicflag"}, "No");
}

// Issue Date later than the entry's Date.
bool NewerThanDate(TMiniTable& issue, TMiniTable& edition) {
  // The comparison is strict: an entry already carrying the issue's date is not newer, so merging
  // the same issue again leaves it alone.
  return IssueDate(issue) > DateOf(edition, "Date");
}
// The cheats' test: never updated, or updated before the issue, and the
// entry itself older than the issue.
bool NewerThanUpdateAndDate(TMiniTable& issue, TMiniTable& edition) {
  bool neverUpdated = edition.FieldByName("Udate").AsString().empty();
  // Both dates must be older than the issue. With Date 1 March and UDate 1 May, an issue of 1
  // April passes the Date test but fails the UDate test, and the later text stays.
  return (neverUpdated || IssueDate(issue) > DateOf(edition, "UDate")) && NewerThanDate(issue, edition);
}

// --- The editions --------------------------------------------------------------

TransferCounts Transfer2001(const EditionLocation& where, const std::string& issueDirectory,
                            const TableJournal::Keeping& kept, const TransferProgress& progress) {
  // The issue first: a run that cannot read it has touched no edition.
  Table news = OpenIssue(issueDirectory, IssueKind::kPc);
  Table cheat = OpenTable(DataFile(where, "cheat.mti"));
  Table fresh = OpenTable(DataFile(where, "new.mti"));
  // Rolled back when anything below throws.
  TMiniTableTransaction transaction;
  // The transaction is declared after the tables, so unwinding destroys it first, while the tables
  // it has to roll back still exist.
  transaction.StartTransaction();
  transaction.Join(*cheat);
  transaction.Join(*fresh);

  // The previous issue's new entries become old ones.
  ForEachRecord(*cheat, ProgressRange::kToCount, progress, [&] {
    // This pass must come before the merge, which marks its own entries "2"; run afterwards, it
    // would turn those into "1" as well.
    if (cheat->FieldByName("Flag").AsString() != "2") return;
    cheat->Edit();
    cheat->FieldByName("Flag").SetAsString("1");
    cheat->Post();
  });

  // One rule serves both cases, so a rewritten entry also takes the issue's Date, and that is what
  // the next NewerThanDate compares.
  Rule write = [](TMiniTable& issue, TMiniTable& edition) {
    Copy(issue, edition, {"Titel", "Text", "Date"});  // the date through its text form
    edition.FieldByName("Flag").SetAsString("2");
  };
  TransferCounts counts = MergeIssueTable(*news, *cheat, ProgressRange::kToCount, progress,
                                          Merge{.isNewer = NewerThanDate, .change = write, .fill = write});

  // The issue's entries as the new ones; titles that the table's field cuts
  // to one already listed are listed once, as in "cheat.mti".
  fresh->EmptyTable();
  ForEachRecord(*news, ProgressRange::kToCount, progress, [&] {
    // Every issue title is listed, whether or not the merge rewrote its entry. The search sees the
    // records posted so far, so of two titles that differ only beyond the field's size the second
    // is skipped. These records are not in the returned counts.
    if (LocateEntry(*fresh, {{"titel", news->FieldByName("titel").AsString()}}, {})) return;
    fresh->Append();
    Copy(*news, *fresh, {"Titel", "Text"});
    fresh->Post();
  });
  // The counts reach the caller only if the commit does not throw.
  transaction.CommitAndClose(kept);
  return counts;
}

TransferCounts Transfer2002(bool secondRelease, const EditionLocation& where,
                            const std::string& issueDirectory, const TableJournal::Keeping& kept,
                            const TransferProgress& progress) {
  // All three issue tables are opened before any edition table, so one that cannot be read ends
  // the run with the edition untouched.
  Table news = OpenIssue(issueDirectory, IssueKind::kPc);
  Table walks = OpenIssue(issueDirectory, IssueKind::kWalk);
  Table kons = OpenIssue(issueDirectory, IssueKind::kConsole);
  Table cheat = OpenTable(DataFile(where, "cheat.mti"));
  Table walk = OpenTable(DataFile(where, "walk.mti"));
  Table konsole = OpenTable(DataFile(where, "konsole.mti"));
  // Rolled back when anything below throws.
  TMiniTableTransaction transaction;
  transaction.StartTransaction();
  // One transaction covers the three tables: an error in the console loop also takes back the
  // cheats and walkthroughs already posted.
  for (Table* t : {&cheat, &walk, &konsole}) transaction.Join(**t);

  Merge cheats{.isNewer = NewerThanUpdateAndDate};
  Merge walkthroughs;
  Merge console{.byTitleAndSystem = true};
  if (!secondRelease) {
    // Date keeps the day the entry came in and UDate takes the issue's, so the UDate half of the
    // test stops a second merge of the same issue.
    cheats.change = [](TMiniTable& issue, TMiniTable& edition) {
      Copy(issue, edition, {"Text"});
      SetIssueDate(issue, edition, "UDate");
      edition.FieldByName("Flag").SetAsString("2");
    };
    cheats.fill = [](TMiniTable& issue, TMiniTable& edition) {
      Copy(issue, edition, {"Titel", "Text"});
      SetIssueDate(issue, edition, "Date");
      edition.FieldByName("Flag").SetAsString("2");
      SetNoFlags(edition);
      SetZero(edition, {"wieoft"});
    };
    // Without a date to compare, every match is rewritten and counted as changed, even when its
    // text is the same.
    walkthroughs.isNewer = [](TMiniTable&, TMiniTable&) { return true; };
    walkthroughs.change = [](TMiniTable& issue, TMiniTable& edition) { Copy(issue, edition, {"Text"}); };
    walkthroughs.fill = [](TMiniTable& issue, TMiniTable& edition) {
      Copy(issue, edition, {"Titel", "Text"});
      SetNoFlags(edition);
      SetZero(edition, {"wieoft"});
    };
    console.isNewer = NewerThanDate;
    console.change = [](TMiniTable& issue, TMiniTable& edition) {
      Copy(issue, edition, {"Text"});
      SetIssueDate(issue, edition, "EDate");
    };
    console.fill = [](TMiniTable& issue, TMiniTable& edition) {
      // System is half of the match key: if it were not stored here, the next Find would miss the
      // entry and append it again.
      Copy(issue, edition, {"Titel", "Text", "System", "art"});
      SetIssueDate(issue, edition, "Date");
      SetNoFlags(edition);
      SetZero(edition, {"wieoft"});
    };
  } else {
    // Unlike in the first release, a rewritten cheat keeps its Flag; only the text and the two
    // forms of the update date change.
    cheats.change = [](TMiniTable& issue, TMiniTable& edition) {
      Copy(issue, edition, {"Text"});
      SetIssueDate(issue, edition, "UDate");
      SetIssueDate(issue, edition, "FUDate");
    };
    // UDate stays empty in a new entry, which reads as never updated; the equal Date then keeps
    // the same issue from rewriting it.
    cheats.fill = [](TMiniTable& issue, TMiniTable& edition) {
      Copy(issue, edition, {"Titel", "Text"});
      SetIssueDate(issue, edition, "Date");
      SetIssueDate(issue, edition, "FDate");
      edition.FieldByName("Flag").SetAsString("2");
      SetNoFlags(edition);
      SetZero(edition, {"wieoft", "favorit", "rate"});
    };
    walkthroughs.isNewer = NewerThanDate;
    // Date itself moves forward here, since walk.mti has no separate update date.
    walkthroughs.change = [](TMiniTable& issue, TMiniTable& edition) {
      Copy(issue, edition, {"Text"});
      SetIssueDate(issue, edition, "Date");
    };
    walkthroughs.fill = [](TMiniTable& issue, TMiniTable& edition) {
      Copy(issue, edition, {"Titel", "Text"});
      SetIssueDate(issue, edition, "Date");
      SetNoFlags(edition);
      SetZero(edition, {"wieoft", "favorit"});
    };
    console.isNewer = NewerThanUpdateAndDate;
    console.change = [](TMiniTable& issue, TMiniTable& edition) {
      Copy(issue, edition, {"Text"});
      SetIssueDate(issue, edition, "Date");
      SetIssueDate(issue, edition, "FUDate");
    };
    console.fill = [](TMiniTable& issue, TMiniTable& edition) {
      Copy(issue, edition, {"Titel", "Text", "System", "art"});
      SetIssueDate(issue, edition, "Date");
      SetIssueDate(issue, edition, "FDate");
      SetNoFlags(edition);
      SetZero(edition, {"rate", "wieoft", "favorit"});
    };
  }
  // Each loop sets its own progress range: ten cheats give 0 to 10, ten walkthroughs 0 to 9.
  TransferCounts counts = MergeIssueTable(*news, *cheat, ProgressRange::kToCount, progress, cheats);
  counts += MergeIssueTable(*walks, *walk, ProgressRange::kToLastIndex, progress, walkthroughs);
  counts += MergeIssueTable(*kons, *konsole, ProgressRange::kToLastIndex, progress, console);
  transaction.CommitAndClose(kept);
  return counts;
}

bool Is2001(const Edition& edition) {
  // Wrapping the name in a std::string makes this a comparison of characters, not of pointers.
  return std::string(edition.keyName) == "Base2001";
}

}  // namespace

bool ProbeTableFileEdition(const Edition& edition, const EditionLocation& where) {
  // Each name belongs to its own edition's set: new.mti is only in the 2001 tables, konsole.mti in
  // those of both 2002 releases. Only this one table is tried; trouble with another shows when the
  // transfer opens it.
  std::optional<std::string> path = where.File(Is2001(edition) ? "new.mti" : "konsole.mti");
  if (!path) return false;
  try {
    OpenTable(*path, true)->Close();  // read-only: a probe writes nothing
    return true;
  } catch (const EViduDoDBError&) {
    return true;  // installed but damaged: the transfer reports it and writes nothing
  } catch (const Exception&) {
    return false;
  }
}

TransferCounts TransferTableFileEdition(const Edition& edition, const EditionLocation& where,
                                        const std::string& issueDirectory, const TransferProgress& progress,
                                        const TableJournal::Keeping& keeping) {
  // Every key but "Base2001" and "Base20022" is treated as the first 2002 release, so the caller
  // must pass table-file editions only.
  if (Is2001(edition)) return Transfer2001(where, issueDirectory, keeping, progress);
  return Transfer2002(std::string(edition.keyName) == "Base20022", where, issueDirectory, keeping, progress);
}

}  // namespace hf
