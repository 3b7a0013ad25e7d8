// hftool mti: create from a schema, import JSON lines, dump in index order.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "hftool_runner.h"
#include "support/temp_dir.h"

namespace {

using Json = nlohmann::ordered_json;

using hf::test::RunHftool;
using hf::test::ToolRun;

// Parses one JSON value per line, skipping empty lines and accepting a last line without a
// newline. The ordered JSON type keeps the fields in the order the tool printed them.
std::vector<Json> Lines(const std::string& text) {
  std::vector<Json> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) out.push_back(Json::parse(text.substr(at, end - at)));
    at = end + 1;
  }
  return out;
}

// Loads 60 generated records through the command line and reads them back through three indexes.
// The loop number i is stored as Seite, so any row can be traced back to the values it was made
// from, whatever order the index gives.
TEST(MtiCommand, CreateImportDumpInEveryIndexOrder) {
  hf::test::TempDir dir;
  std::string table = dir.File("news.mti");
  hf::test::WriteFileBytes(dir.File("schema.json"), R"({"version": 4.0, "blobBlockSize": 128,
    "fields": [{"name": "Titel", "type": "S", "size": 81}, {"name": "Text", "type": "M"},
               {"name": "Date", "type": "D", "required": true, "default": "2010-02-01"},
               {"name": "Seite", "type": "I"}],
    "indexes": [{"name": "Titel", "fields": ["Titel"], "options": 1},
                {"name": "TitelNoCase", "fields": ["Titel"], "options": 4},
                {"name": "Datum", "fields": ["Date"], "options": 2}]})");
  ToolRun r = RunHftool({"mti", "create", table, "--schema", dir.File("schema.json")});
  ASSERT_EQ(r.exitCode, 0) << r.Output();
  std::string records;
  for (int i = 0; i < 60; ++i) {
    // Odd i gives "zeta" with an even number, even i gives "Äpfel" with an odd one, counting down
    // so that input order differs from title order: i = 49 is "zeta 10". Text lengths run from 0
    // to below 400, so some memos exceed the 128-byte block size.
    Json rec{{"Titel", (i % 2 ? "zeta " : "Äpfel ") + std::to_string(59 - i)},
             {"Text", std::string(size_t(i * 37 % 400), char('a' + i % 26))},
             {"Seite", i}};
    // Records whose i is a multiple of 3 get no date, so the required field must fall back on its
    // default. The others fall in 2009, for example i = 10 gives 2009-02-10, which is earlier than
    // the default date.
    if (i % 3)
      rec["Date"] = "2009-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) + "T12:00:00";
    // A null memo must come back as null, distinct from the empty text of record 0.
    if (i == 7) rec["Text"] = nullptr;
    records += rec.dump() + "\n";
  }
  hf::test::WriteFileBytes(dir.File("records.jsonl"), records);
  r = RunHftool({"mti", "import", table, dir.File("records.jsonl")});
  ASSERT_EQ(r.exitCode, 0) << r.Output();
  EXPECT_EQ(Json::parse(r.Output())["imported"], 60);

  std::vector<std::vector<Json>> orders;
  for (std::string index : {"Titel", "TitelNoCase", "Datum"}) {
    r = RunHftool({"mti", "dump", table, "--index", index});
    ASSERT_EQ(r.exitCode, 0) << r.Output();
    std::vector<Json> rows = Lines(r.Output());
    ASSERT_EQ(rows.size(), 60u) << index;
    orders.push_back(rows);
  }
  // Primary order: by the code-page bytes of the title ("Ä" is 0xC4, after "z").
  std::vector<std::string> titles, zeta, apfel;
  for (const Json& row : orders[0]) titles.push_back(row["Titel"]);
  // Within each group the titles differ just in their digits, so sorting the UTF-8 text gives the
  // same order as the code-page bytes. The numbers sort as text: "zeta 10" comes before "zeta 2".
  for (const std::string& t : titles) (t[0] == 'z' ? zeta : apfel).push_back(t);
  std::vector<std::string> expect = zeta;
  std::sort(expect.begin(), expect.end());
  std::sort(apfel.begin(), apfel.end());
  expect.insert(expect.end(), apfel.begin(), apfel.end());
  EXPECT_EQ(titles, expect);
  // Descending date order; missing dates took the default.
  for (size_t k = 1; k < orders[2].size(); ++k)
    EXPECT_GE(orders[2][k - 1]["Date"].get<std::string>(), orders[2][k]["Date"].get<std::string>());
  // The 20 are the records with i = 0, 3, ... 57. The default was given without a time and is
  // printed as midnight.
  int defaults = 0;
  for (const Json& row : orders[2]) defaults += row["Date"] == "2010-02-01T00:00:00";
  EXPECT_EQ(defaults, 20);
  // Every index holds the same records, memos included.
  auto sorted = [](std::vector<Json> v) {
    // Seite is unique, so this order is unambiguous and position i in the sorted rows is record i.
    std::sort(v.begin(), v.end(), [](const Json& a, const Json& b) { return a["Seite"] < b["Seite"]; });
    return v;
  };
  EXPECT_EQ(sorted(orders[0]), sorted(orders[1]));
  EXPECT_EQ(sorted(orders[0]), sorted(orders[2]));
  std::vector<Json> bySeite = sorted(orders[0]);
  EXPECT_EQ(bySeite[7]["Text"], nullptr);
  // Record 10 has 10 * 37 % 400 = 370 characters, so its memo takes more than one block.
  EXPECT_EQ(bySeite[10]["Text"].get<std::string>().size(), 370u);
  EXPECT_EQ(bySeite[0]["Titel"], "Äpfel 59");

  // The pattern is in upper case and the titles are not, so the five rows come back only if case
  // is ignored; the "*" stands for the rest of the title.
  r = RunHftool({"mti", "dump", table, "--filter", "Titel = 'ZETA 1*' AND Seite > 30", "--ignore-case"});
  ASSERT_EQ(r.exitCode, 0) << r.Output();
  std::vector<Json> filtered = Lines(r.Output());
  ASSERT_EQ(filtered.size(), 5u) << r.Output();  // zeta 10, 12, 14, 16, 18 have Seite 49 .. 41
  for (const Json& row : filtered) EXPECT_EQ(row["Titel"].get<std::string>().rfind("zeta 1", 0), 0u);
  // Ordering against NULL is refused as an error rather than matching no rows.
  r = RunHftool({"mti", "dump", table, "--filter", "Titel > NULL"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.Output().find("not valid for null comparisons"), std::string::npos);

  r = RunHftool({"mti", "info", table});
  ASSERT_EQ(r.exitCode, 0) << r.Output();
  Json info = Json::parse(r.Output());
  EXPECT_EQ(info["records"], 60);
  EXPECT_EQ(info["indexes"][2]["options"], 2);
  EXPECT_EQ(info["fields"][2]["default"], "2010-02-01");
  // The file may have more record slots than live records; the free ones must account for the
  // exact difference.
  EXPECT_EQ(info["freeRecords"].get<int>() + 60, info["fileRecords"].get<int>());
}

// Exit code 2 stands for a wrong command line, such as create without a schema, and 1 for a
// well-formed command that fails on its input, such as a missing table or an unknown field type.
TEST(MtiCommand, ErrorsAndUsage) {
  hf::test::TempDir dir;
  EXPECT_EQ(RunHftool({"mti", "--help"}).exitCode, 0);
  EXPECT_NE(RunHftool({"mti", "--help"}).Output().find("blobBlockSize"), std::string::npos);
  EXPECT_EQ(RunHftool({"mti", "create", dir.File("x.mti")}).exitCode, 2);
  ToolRun r = RunHftool({"mti", "info", dir.File("missing.mti")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, dir.File("missing.mti") + " does not exist\n");
  hf::test::WriteFileBytes(dir.File("s.json"), R"({"fields": [{"name": "A", "type": "Q"}], "indexes": []})");
  r = RunHftool({"mti", "create", dir.File("x.mti"), "--schema", dir.File("s.json")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.Output().find("Bad table schema"), std::string::npos);
}

// Values the table cannot hold as given are refused, naming the record (its
// line) and the field, and nothing of the file is written: a character the
// code page lacks is not stored as "?", a NUL does not silently end a title.
TEST(MtiCommand, ImportRefusesValuesTheTableCannotHold) {
  hf::test::TempDir dir;
  std::string table = dir.File("t.mti");
  hf::test::WriteFileBytes(dir.File("schema.json"), R"({"fields": [{"name": "Titel", "type": "S", "size": 41},
    {"name": "Text", "type": "M"}], "indexes": [{"name": "Titel", "fields": ["Titel"], "options": 1}]})");
  ASSERT_EQ(RunHftool({"mti", "create", table, "--schema", dir.File("schema.json")}).exitCode, 0);
  // "é" and "€" are outside ASCII but in the code page, so this record must be accepted. It also
  // gives the later comparisons a table that is not empty.
  hf::test::WriteFileBytes(dir.File("good.jsonl"), R"({"Titel": "Café €", "Text": "ok"})"
                                                   "\n");
  ToolRun r = RunHftool({"mti", "import", table, dir.File("good.jsonl")});
  ASSERT_EQ(r.exitCode, 0) << r.Output();
  struct Case {
    std::string line;
    std::string expected;
  } cases[] = {
      {R"({"Titel": "Halo 中"})", "records.jsonl line 3: Field Titel: \"中\" at byte 6 is not in code page"},
      {R"({"Titel": "Halo\u0000 2"})",
       "records.jsonl line 3: Field Titel: a NUL at byte 5 would end the text there"},
      {R"({"Titel": "Halo", "Text": "Жуть"})",
       "records.jsonl line 3: Field Text: \"Ж\" at byte 1 is not in code page"},
  };
  const std::string before = RunHftool({"mti", "dump", table}).Output();
  for (const Case& c : cases) {
    hf::test::WriteFileBytes(dir.File("records.jsonl"), R"({"Titel": "Doom"})"
                                                        "\n\n" +
                                                            c.line + "\n");
    r = RunHftool({"mti", "import", table, dir.File("records.jsonl")});
    EXPECT_EQ(r.exitCode, 1) << c.line;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << c.line << ": " << r.err;
    EXPECT_EQ(RunHftool({"mti", "dump", table}).Output(), before) << "nothing written: " << c.line;
  }
}

// A zeroed index file is damage, not an empty table: info and dump fail with
// the engine's corruption text and the file, and rebuild brings every record
// back.
TEST(MtiCommand, ADamagedIndexIsReportedAndRebuilt) {
  hf::test::TempDir dir;
  std::string table = dir.File("cheat.mti");
  hf::test::WriteFileBytes(dir.File("schema.json"), R"({"fields": [{"name": "Titel", "type": "S", "size": 81},
    {"name": "Text", "type": "M"}], "indexes": [{"name": "Titel", "fields": ["Titel"], "options": 1}]})");
  ASSERT_EQ(RunHftool({"mti", "create", table, "--schema", dir.File("schema.json")}).exitCode, 0);
  std::string records;
  for (int i = 0; i < 300; ++i)
    records += Json{{"Titel", "game " + std::to_string(i)}, {"Text", "t"}}.dump() + "\n";
  hf::test::WriteFileBytes(dir.File("records.jsonl"), records);
  ASSERT_EQ(RunHftool({"mti", "import", table, dir.File("records.jsonl")}).exitCode, 0);
  // Taken before the index is overwritten, this is the reference for the rebuilt table.
  std::string intact = RunHftool({"mti", "dump", table}).out;
  std::string index = dir.File("cheat.ma1");
  // The file keeps its size, so the damage has to be noticed from the contents and not from a
  // short file.
  hf::test::WriteFileBytes(index, std::string(hf::test::ReadFileBytes(index).size(), '\0'));

  for (const char* command : {"info", "dump"}) {
    ToolRun r = RunHftool({"mti", command, table});
    EXPECT_EQ(r.exitCode, 1) << command;
    // Standard output must stay empty, so the damage has to be found before the first row or any
    // table information is printed.
    EXPECT_EQ(r.out, "") << command;
    EXPECT_NE(r.err.find("Index structure may be corrupted. Suggest rebuild"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(index), std::string::npos) << r.err;
  }
  ToolRun r = RunHftool({"mti", "rebuild", table});
  ASSERT_EQ(r.exitCode, 0) << r.Output();
  EXPECT_EQ(Json::parse(r.out)["records"], 300);
  // The whole dump must match byte for byte, so the rebuild has to restore the order as well as
  // the 300 records.
  EXPECT_EQ(RunHftool({"mti", "dump", table}).out, intact);
}

// Input built to break the tool gives one short error line and exit 1: values
// and filters nested beyond any use, and a huge value of the wrong type.
TEST(MtiCommand, HostileInputGivesShortErrors) {
  hf::test::TempDir dir;
  std::string table = dir.File("t.mti");
  hf::test::WriteFileBytes(dir.File("schema.json"), R"({"fields": [{"name": "Titel", "type": "S", "size": 41},
    {"name": "Seite", "type": "I"}], "indexes": [{"name": "Titel", "fields": ["Titel"], "options": 1}]})");
  ASSERT_EQ(RunHftool({"mti", "create", table, "--schema", dir.File("schema.json")}).exitCode, 0);
  // Builds nested empty arrays: deep(2) is "[[]]".
  auto deep = [](int levels) { return std::string(size_t(levels), '[') + std::string(size_t(levels), ']'); };
  hf::test::WriteFileBytes(dir.File("deep.jsonl"), "{\"Titel\": \"a\", \"Seite\": " + deep(100000) + "}\n");
  hf::test::WriteFileBytes(dir.File("deep.json"), deep(100000));
  // The value is valid JSON but text in an integer field. An error that quoted its five million
  // characters in full would break the length check below.
  hf::test::WriteFileBytes(dir.File("huge.jsonl"),
                           "{\"Titel\": \"a\", \"Seite\": \"" + std::string(5000000, 'x') + "\"}\n");
  // The filter is passed as one argument of 20000 + 9 + 20000 characters, which stays below
  // Linux's 128 KiB limit for a single argument; a much longer one would make execve fail before
  // the tool could answer.
  std::string parens(20000, '(');
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{"mti", "import", table, dir.File("deep.jsonl")}, "JSON nested too deeply (more than 64 levels)"},
      {{"mti", "create", dir.File("u.mti"), "--schema", dir.File("deep.json")}, "JSON nested too deeply"},
      {{"mti", "import", table, dir.File("huge.jsonl")}, "unexpected JSON value \"xxx"},
      {{"mti", "dump", table, "--filter", parens + "Seite = 1" + std::string(20000, ')')},
       "Filter expression nested too deeply"},
  };
  for (const Case& c : cases) {
    ToolRun r = RunHftool(c.args);
    // Exit code 1 also rules out a crash: a child killed by a signal, as after a stack overflow,
    // is reported as -1.
    EXPECT_EQ(r.exitCode, 1) << c.args[1];
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << c.args[1] << ": " << r.err.substr(0, 300);
    EXPECT_LT(r.err.size(), 300u) << c.args[1];
  }
}

}  // namespace
