// hftool issue: the bundled issue as the program shows it, and the build step
// that turns the issue's text sources into its three tables.
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

#include "common/code_page.h"
#include "common/exception.h"
#include "dataset/db_types.h"
#include "minitable/mini_table.h"
#include "minitable/table_writer.h"
#include "platform/file.h"
#include "platform/richtext/rich_text_document.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/issue_source.h"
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

std::string TablePath(const std::string& dir, const IssueCollection& c) { return dir + "/" + c.tableFile; }

std::unique_ptr<TMiniTable> OpenIssueTable(const std::string& dir, const IssueCollection& c) {
  auto t = std::make_unique<TMiniTable>();
  t->SetTableName(TablePath(dir, c));
  t->SetReadOnly(true);
  t->Open();
  return t;
}

Json EntryJson(TMiniTable& t, IssueKind kind) {
  Json j;
  j["Titel"] = Utf8(t.FieldByName("Titel").AsString());
  if (kind == IssueKind::kConsole) j["System"] = Utf8(t.FieldByName("System").AsString());
  TField& date = t.FieldByName("Date");
  j["Date"] = date.IsNull() ? Json(nullptr) : Json(DateTimeToIso(date.AsDateTime()));
  TField& page = t.FieldByName("Seite");
  j["Seite"] = page.IsNull() ? Json(nullptr) : Json(page.AsInteger());
  return j;
}

int Stats(const CommandLine& args) {
  args.ExpectPositionals(2, 2);
  std::string dir = args.Positional(1);
  Json j;
  const char* labels[] = {"PC-Cheats", "Walkthroughs", "Console Cheats"};
  for (size_t i = 0; i < IssueCollections().size(); ++i) {
    auto t = OpenIssueTable(dir, IssueCollections()[i]);
    j[labels[i]] = t->RecordCount();
  }
  PrintJsonLine(j);
  return 0;
}

int List(const CommandLine& args) {
  args.ExpectPositionals(2, 2);
  std::optional<std::string> kind = args.Option("--kind");
  if (!kind) throw UsageError("issue list needs --kind pc|walk|console");
  const IssueCollection& c = IssueCollectionByOption(*kind);
  auto t = OpenIssueTable(args.Positional(1), c);
  if (std::optional<std::string> search = args.Option("--search")) {
    // The view's incremental search: the whole text as a partial,
    // case-insensitive key on the title.
    if (t->Locate("TITEL", Variant(CodePageText(*search)), {.loCaseInsensitive = true, .loPartialKey = true}))
      PrintJsonLine(EntryJson(*t, c.kind));
    return 0;
  }
  for (t->First(); !t->Eof(); t->Next()) PrintJsonLine(EntryJson(*t, c.kind));
  return 0;
}

int Show(const CommandLine& args) {
  args.ExpectPositionals(4, 4);
  const IssueCollection& c = IssueCollectionByOption(args.Positional(2));
  auto t = OpenIssueTable(args.Positional(1), c);
  std::string title = CodePageText(args.Positional(3));
  bool found;
  if (std::optional<std::string> system = args.Option("--system"))
    found = t->Locate("Titel;System", Variant(std::vector<Variant>{Variant(title), Variant(CodePageText(*system))}),
                      {});
  else
    found = t->Locate("Titel", Variant(title), {});
  if (!found) throw Exception("No entry with the title '" + args.Positional(3) + "'");
  // What the viewer shows, without its formatting.
  std::string utf8 = ViewerDocument(t->FieldByName("Text").AsString()).text;
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i)
    if (!(utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n')) out.push_back(utf8[i]);
  std::cout << out << '\n';
  return 0;
}

TableSchema IssueSchema(IssueKind kind) {
  TableSchema s;
  s.version = 4.0;
  s.blobBlockSize = 512;
  s.fields = {{"Titel", 'S', 81}, {"Text", 'M'}, {"Date", 'D'}, {"Seite", 'I'}};
  if (kind == IssueKind::kConsole) {
    s.fields.push_back({"System", 'S', 31});
    s.fields.push_back({"art", 'S', 31});
    // The same game may appear for several consoles.
    s.indexes = {{"TitelSystem", {"Titel", "System"}, 1}, {"System", {"System"}, 0}, {"TitelNoCase", {"Titel"}, 4}};
  } else {
    s.indexes = {{"Titel", {"Titel"}, 1}, {"TitelNoCase", {"Titel"}, 4}};
  }
  return s;
}

int Build(const CommandLine& args) {
  args.ExpectPositionals(3, 3);
  std::string source = args.Positional(1), target = args.Positional(2);
  for (const IssueCollection& c : IssueCollections()) {
    std::string sourceFile = source + "/" + c.sourceFile;
    std::ifstream in(sourceFile, std::ios::binary);
    if (!in) throw Exception("File not found: " + sourceFile);
    std::string utf8((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<IssueEntry> entries = ParseIssueSource(utf8, c.sourceFile);
    CreateDirectories(target);
    CreateTable(TablePath(target, c), IssueSchema(c.kind));
    TMiniTable t;
    t.SetTableName(TablePath(target, c));
    t.Open();
    for (const IssueEntry& e : entries) {
      t.Append();
      t.FieldByName("Titel").SetAsString(e.title);
      t.FieldByName("Text").SetAsString(e.text);
      t.FieldByName("Date").SetAsDateTime(e.date);
      t.FieldByName("Seite").SetAsInteger(e.page);
      if (c.kind == IssueKind::kConsole) {
        t.FieldByName("System").SetAsString(e.system);
        t.FieldByName("art").SetAsString(e.art);
      }
      t.Post();
    }
    Json j;
    j["table"] = c.tableFile;
    j["records"] = t.RecordCount();
    t.Close();
    PrintJsonLine(j);
  }
  return 0;
}

}  // namespace

int RunIssueCommand(const Words& words) {
  if (words.empty() || words[0] == "--help" || words[0] == "-h") {
    std::cout << kHelp;
    return words.empty() ? 2 : 0;
  }
  CommandLine args(words, {"--kind", "--search", "--system"});
  const std::string& sub = args.Positional(0);
  if (sub == "stats") return Stats(args);
  if (sub == "list") return List(args);
  if (sub == "show") return Show(args);
  if (sub == "build") return Build(args);
  throw UsageError("unknown issue command '" + sub + "'");
}

}  // namespace hf::tool
