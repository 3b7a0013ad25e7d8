// hftool issue: the bundled issue as the program shows it, and the build step
// that turns the issue's text sources into its three tables.
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <vector>

#include "common/code_page.h"
#include "common/exception.h"
#include "common/variant.h"
#include "issue/issue_source.h"
#include "issue/issue_tables.h"
#include "issue/issue_views.h"
#include "issue/issue_writer.h"
#include "platform/file.h"
#include "platform/richtext/rich_text_document.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/output.h"

namespace hf::tool {
namespace {

constexpr const char* kHelp =
    "usage: hftool issue stats DIR\n"
    "       hftool issue list DIR --kind pc|walk|console [--search TEXT]\n"
    "       hftool issue show DIR KIND TITLE [--system SYSTEM]\n"
    "       hftool issue build SOURCE_DIR TARGET_DIR\n"
    "\n"
    "The monthly issue in DIR: \"news.mti\" (PC cheats, kind pc), \"walks.mti\" (PC\n"
    "walkthroughs, kind walk) and \"kons.mti\" (console cheats, kind console).\n"
    "\n"
    "  stats   the three record counts, as the start screen shows them:\n"
    "          {\"PC-Cheats\": N, \"Walkthroughs\": N, \"Console Cheats\": N}\n"
    "  list    one JSON object per entry in the view's order: Titel, System\n"
    "          (console cheats), Date, Seite. With --search, only the entry that\n"
    "          the view's incremental title search lands on (case-insensitive,\n"
    "          partial key), or nothing when it finds none.\n"
    "  show    the text of the entry with exactly this title (and system), as\n"
    "          plain text; rich-text documents lose their formatting.\n"
    "  build   writes the three tables (FormatLevel 40) from the text sources\n"
    "          news.txt, walks.txt and kons.txt (see data/generate_issue.py).\n";

// The --kind words.
const IssueCollection& CollectionByOption(const std::string& option) {
  if (option == "pc") return IssueCollectionOf(IssueKind::kPc);
  if (option == "walk") return IssueCollectionOf(IssueKind::kWalk);
  if (option == "console") return IssueCollectionOf(IssueKind::kConsole);
  // The match is exact, so "PC" ends here too. Show passes its KIND word through the same
  // function.
  throw UsageError("unknown kind '" + option + "' (pc, walk or console)");
}

// Reads the record the table currently stands on, so the caller has to position it first, by a
// search or by stepping through the view.
Json EntryJson(TMiniTable& t, IssueKind kind) {
  Json j;
  j["Titel"] = Utf8(t.FieldByName("Titel").AsString());
  if (kind == IssueKind::kConsole) j["System"] = Utf8(t.FieldByName("System").AsString());
  TField& date = t.FieldByName("Date");
  // An empty date or page becomes JSON null, so the key is present in each line and a missing page
  // is not mistaken for page 0.
  j["Date"] = date.IsNull() ? Json(nullptr) : Json(DateTimeToIso(date.AsDateTime()));
  TField& page = t.FieldByName("Seite");
  j["Seite"] = page.IsNull() ? Json(nullptr) : Json(page.AsInteger());
  return j;
}

int Stats(const CommandLine& args) {
  args.ExpectPositionals(2, 2);
  std::string dir = args.Positional(1);
  // The tables own the data sets and views only points at them, so tables has to stay alive until
  // CountIssue is done. Growing the vector moves the unique_ptrs but not the tables, so pointers
  // taken earlier stay valid.
  std::vector<std::unique_ptr<TMiniTable>> tables;
  std::vector<TDataSet*> views;
  for (const IssueCollection& c : IssueCollections()) {
    tables.push_back(OpenIssueTable(dir, c));
    views.push_back(tables.back().get());
  }
  Json j;
  for (const IssueStatistic& row : CountIssue(views)) j[row.label] = row.count;
  PrintJsonLine(j);
  return 0;
}

int List(const CommandLine& args) {
  args.ExpectPositionals(2, 2);
  std::optional<std::string> kind = args.Option("--kind");
  // Checked by hand because the command line accepts the option's absence.
  if (!kind) throw UsageError("issue list needs --kind pc|walk|console");
  const IssueCollection& c = CollectionByOption(*kind);
  auto t = OpenIssueTable(args.Positional(1), c);
  if (std::optional<std::string> search = args.Option("--search")) {
    // A successful search leaves the table on the entry found, which EntryJson then reads. No
    // match prints nothing and still returns 0.
    if (SearchTitle(*t, CodePageText(*search))) PrintJsonLine(EntryJson(*t, c.kind));
    return 0;
  }
  for (t->First(); !t->Eof(); t->Next()) PrintJsonLine(EntryJson(*t, c.kind));
  return 0;
}

int Show(const CommandLine& args) {
  // The four are show, DIR, KIND and TITLE; a title with spaces must be quoted in the shell to
  // count as one.
  args.ExpectPositionals(4, 4);
  const IssueCollection& c = CollectionByOption(args.Positional(2));
  auto t = OpenIssueTable(args.Positional(1), c);
  std::string title = CodePageText(args.Positional(3));
  bool found;
  // With a system both fields have to match, which tells apart entries that share a title. The
  // empty option set asks for neither partial keys nor case-insensitive matching, unlike the
  // search in List.
  if (std::optional<std::string> system = args.Option("--system"))
    found = t->Locate("Titel;System",
                      Variant(std::vector<Variant>{Variant(title), Variant(CodePageText(*system))}), {});
  else
    found = t->Locate("Titel", Variant(title), {});
  // The message uses the title as typed, not the code page form that was looked up.
  if (!found) throw Exception("No entry with the title '" + args.Positional(3) + "'");
  // What the viewer shows, without its formatting.
  std::string utf8 = ViewerDocument(t->FieldByName("Text").AsString()).text;
  std::string out;
  out.reserve(utf8.size());
  // Turns CR LF into LF by dropping a CR only when an LF follows: "a\r\nb" becomes "a\nb", while a
  // lone CR stays. The bounds test keeps a CR at the very end from reading past the text.
  for (size_t i = 0; i < utf8.size(); ++i)
    if (!(utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n')) out.push_back(utf8[i]);
  std::cout << out << '\n';
  return 0;
}

// Handles one collection at a time, from reading to writing, so a failure in a later source leaves
// the tables written before it in place.
int Build(const CommandLine& args) {
  args.ExpectPositionals(3, 3);
  std::string source = args.Positional(1), target = args.Positional(2);
  for (const IssueCollection& c : IssueCollections()) {
    std::string sourceFile = source + "/" + c.sourceFile;
    // Binary mode hands the parser the bytes unchanged, line ends included.
    std::ifstream in(sourceFile, std::ios::binary);
    if (!in) throw Exception("File not found: " + sourceFile);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string utf8((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Parsing comes before anything is created, so a source that throws here does not touch its
    // own table.
    std::vector<IssueEntry> entries = ParseIssueSource(utf8, c.sourceFile);
    CreateDirectories(target);
    Json j;
    j["table"] = c.tableFile;
    j["records"] = WriteIssueTable(target, c, entries);
    PrintJsonLine(j);
  }
  return 0;
}

}  // namespace

// Receives the words after "issue". Help is recognised only as the first word, before the command
// line is parsed.
int RunIssueCommand(const Words& words) {
  if (words.empty() || words[0] == "--help" || words[0] == "-h") {
    std::cout << kHelp;
    return words.empty() ? 2 : 0;
  }
  CommandLine args(words, {"--kind", "--search", "--system"});
  // The subcommand itself is positional 0, so the counts the handlers expect include it: "stats
  // DIR" is two, with DIR at index 1.
  const std::string& sub = args.Positional(0);
  if (sub == "stats") return Stats(args);
  if (sub == "list") return List(args);
  if (sub == "show") return Show(args);
  if (sub == "build") return Build(args);
  throw UsageError("unknown issue command '" + sub + "'");
}

}  // namespace hf::tool
