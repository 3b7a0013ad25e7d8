#include "updater/database_edition_transfer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/exception.h"
#include "common/variant.h"
#include "dataset/db_types.h"
#include "issue/issue_tables.h"
#include "minitable/mini_table.h"
#include "platform/file.h"
#include "platform/system_clock.h"
#include "updater/database_edition_tables.h"
#include "updater/edition_database.h"
#include "updater/entry_match.h"
#include "updater/issue_date.h"
#include "updater/merge_loop.h"

namespace hf {
namespace {

enum class Loop {
  kCheats,        // "news.mti" into "cheat"
  kWalkthroughs,  // "walks.mti" into "walk"
  kConsole,       // "kons.mti" into "konsole"
};

// Added to an engine error: the edition's transaction was rolled back.
constexpr const char* kEditionUnchangedNote = " (the edition was left unchanged)";

// What every loop of one transfer shares.
struct Context {
  bool from2007;              // AponDate and UponDate, and the "X.Box 360" correction
  TLocateOptions entryMatch;  // cheat, walk, konsole
  std::function<TDateTime()> today;
};

// The issue's System as the edition spells it: both for the match and for
// the value written.
std::string CorrectedSystem(const std::string& system, bool from2007) {
  if (system == "Playstation") return "Playstation 1";
  if (from2007 && system == "X.Box 360") return "XBox 360";
  return system;
}

// The steps of one loop of the merge. The issue entry's title, System and
// Date are read once, when its match is looked for.
class LoopSteps {
 public:
  LoopSteps(Loop loop, const Context& c) : loop_(loop), c_(c) {}

  bool Find(TMiniTable& issue, TEdbTable& edition) {
    const std::string title = issue.FieldByName("titel").AsString();
    system_ =
        loop_ == Loop::kConsole ? CorrectedSystem(issue.FieldByName("System").AsString(), c_.from2007) : "";
    issueDate_ = issue.FieldByName("Date").AsDateTime();
    std::vector<EntryKey> keys{{"titel", title}};
    if (loop_ == Loop::kConsole) keys.push_back({"system", system_});
    return LocateEntry(edition, keys, c_.entryMatch);
  }

  // A matched walkthrough is rewritten whenever it is older than the issue;
  // a cheat or console cheat also needs to be never updated or updated
  // before the issue.
  bool IsNewer(TMiniTable&, TEdbTable& edition) const {
    if (!(issueDate_ > edition.FieldByName("ADate").AsFloat())) return false;
    if (loop_ == Loop::kWalkthroughs) return true;
    TField& updated = edition.FieldByName("Udate");
    return updated.AsString().empty() || issueDate_ > updated.AsFloat();
  }

  void WriteChange(TMiniTable& issue, TEdbTable& edition) const {
    edition.FieldByName("Text").SetAsString(issue.FieldByName("Text").AsString());
    WriteIssueDate(issue.FieldByName("Date"), edition.FieldByName("UDate"));
    if (c_.from2007) edition.FieldByName("UponDate").SetAsFloat(c_.today());
    if (loop_ == Loop::kConsole) {
      edition.FieldByName("System").SetAsString(system_);
      WriteIssueDate(issue.FieldByName("Date"), edition.FieldByName("Datumup"));
    }
  }

  void WriteNew(TMiniTable& issue, TEdbTable& edition) const {
    edition.FieldByName("Titel").SetAsString(issue.FieldByName("Titel").AsString());
    edition.FieldByName("Text").SetAsString(issue.FieldByName("Text").AsString());
    WriteIssueDate(issue.FieldByName("Date"), edition.FieldByName("ADate"));
    if (c_.from2007) edition.FieldByName("AponDate").SetAsFloat(c_.today());
    edition.FieldByName("Flag").SetAsInteger(2);
    for (const char* flag : {"NoteFlag", "FileFlag", "FileFlag1", "Graphicflag"})
      edition.FieldByName(flag).SetAsString("No");
    for (const char* count : {"wieoft", "favorit", "rate"}) edition.FieldByName(count).SetAsInteger(0);
    edition.FieldByName("Seite").SetAsString(issue.FieldByName("Seite").AsString());
    if (loop_ == Loop::kConsole) {
      edition.FieldByName("System").SetAsString(system_);
      edition.FieldByName("art").SetAsString(issue.FieldByName("art").AsString());
      WriteIssueDate(issue.FieldByName("Date"), edition.FieldByName("Datum"));
    }
  }

 private:
  Loop loop_;
  const Context& c_;
  std::string system_;  // the entry's System as the edition spells it (console cheats)
  TDateTime issueDate_ = 0;
};

// Merges one issue table into its edition table; the posts are committed
// with the edition's transaction.
TransferCounts RunLoop(TMiniTable& issue, TEdbTable& edition, Loop loop, const Context& c,
                       const TransferProgress& progress) {
  return MergeIssueTable(issue, edition,
                         loop == Loop::kCheats ? ProgressRange::kToCount : ProgressRange::kToLastIndex,
                         progress, LoopSteps(loop, c));
}

// The issue's row: Ok "Yes", written whether or not any entry was new.
void RecordIssue(TEdbTable& update, const std::string& issueName, bool ignoreCase) {
  if (update.Locate("Issue", Variant(issueName), {.loCaseInsensitive = ignoreCase})) {
    update.Edit();
  } else {
    update.Append();
    update.FieldByName("Issue").SetAsString(issueName);
  }
  update.FieldByName("Ok").SetAsString("Yes");
  update.Post();
}

std::unique_ptr<TMiniTable> OpenIssue(const std::string& issueDirectory, IssueKind kind) {
  return OpenIssueTable(issueDirectory, IssueCollectionOf(kind));
}

// The host path of the edition's database; a directory that does not map
// names the file as the edition recorded it, so the engine's message says
// which file was looked for.
std::string DatabaseFile(const EditionLocation& where) {
  return where.File(kEditionDatabaseFile).value_or(where.dataDirectory + kEditionDatabaseFile);
}

}  // namespace

DatabaseMatchCase DatabaseMatchCaseOf(const Edition& edition, UpdateEntryPoint entryPoint) {
  const int year = EditionYear(edition);
  const bool direct = entryPoint == UpdateEntryPoint::kDirect;
  return {.entriesIgnoreCase = direct || year >= 2005,
          .issueIgnoresCase = direct && (year == 2003 || year >= 2008)};
}

bool ProbeDatabaseEdition(const EditionLocation& where, const std::string& password) {
  std::optional<std::string> file = where.File(kEditionDatabaseFile);
  if (!file || !FileExists(*file)) return false;
  try {
    EditionDatabase db(*file, password, EditionDatabase::Access::kReadOnly);
    db.OpenTable("update")->Close();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

TransferCounts TransferDatabaseEdition(const Edition& edition, const EditionLocation& where,
                                       const std::string& issueDirectory,
                                       const DatabaseTransferOptions& options,
                                       const TransferProgress& progress) {
  const DatabaseMatchCase matchCase = DatabaseMatchCaseOf(edition, options.entryPoint);
  const Context c{.from2007 = HasUponDates(edition),
                  .entryMatch = {.loCaseInsensitive = matchCase.entriesIgnoreCase},
                  .today = options.today ? options.today : std::function<TDateTime()>(Today)};

  // The issue first: a run that cannot read it has touched no edition.
  std::unique_ptr<TMiniTable> news = OpenIssue(issueDirectory, IssueKind::kPc);
  std::unique_ptr<TMiniTable> walks = OpenIssue(issueDirectory, IssueKind::kWalk);
  std::unique_ptr<TMiniTable> kons = OpenIssue(issueDirectory, IssueKind::kConsole);
  EditionDatabase db(DatabaseFile(where), options.password);
  // The edition's whole update is one transaction: every post and the
  // issue's row commit together, or (an error, a kill) none of them. It
  // starts before the tables open, so that what opening them writes commits
  // with it; closing the database unfinished rolls it back.
  TEdbDatabase& database = db.Database();
  database.StartTransaction();
  std::unique_ptr<TEdbTable> cheat = db.OpenTable("cheat");
  std::unique_ptr<TEdbTable> walk = db.OpenTable("walk");
  std::unique_ptr<TEdbTable> konsole = db.OpenTable("konsole");
  std::unique_ptr<TEdbTable> update = db.OpenTable("update");

  TransferCounts counts;
  try {
    // A damaged edition is refused before its first post, so nothing is
    // written to it: the tables are read whole once, as opened for the update.
    for (TEdbTable* t : {cheat.get(), walk.get(), konsole.get(), update.get()}) t->VerifyFiles();
    counts += RunLoop(*news, *cheat, Loop::kCheats, c, progress);
    counts += RunLoop(*walks, *walk, Loop::kWalkthroughs, c, progress);
    counts += RunLoop(*kons, *konsole, Loop::kConsole, c, progress);
    RecordIssue(*update, options.issueName, matchCase.issueIgnoresCase);
    if (options.keptJournalSuffix.empty())
      database.Commit();
    else
      database.CommitKeepingJournal(DatabaseFile(where) + options.keptJournalSuffix);
  } catch (const std::exception& e) {
    std::string message = e.what();
    if (const auto* engine = dynamic_cast<const Exception*>(&e)) message = engine->Message();
    // The tables close inside the transaction, so that rolling it back
    // restores the files without opening them again: an open stamps a file's
    // entry in the container.
    for (TEdbTable* t : {cheat.get(), walk.get(), konsole.get(), update.get()}) {
      try {
        t->Close();
      } catch (const std::exception&) {
        // Left open, it is reloaded by the rollback.
      }
    }
    try {
      if (database.InTransaction()) database.Rollback();
    } catch (const std::exception&) {
      // The journal stays hot: the next open of the edition rolls it back.
    }
    throw Exception(message + kEditionUnchangedNote);
  }

  for (TEdbTable* t : {cheat.get(), walk.get(), konsole.get(), update.get()}) t->Close();
  return counts;
}

}  // namespace hf
