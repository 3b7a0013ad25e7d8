/*
 * Drives the tool's edb commands through the life of a table: create, create-table, import, then
 * tables, info, dump and locate. The HftoolEdb tests run twice, with the table in a
 * password-protected container and as plain files in a directory, and its Edb method supplies the
 * matching database arguments. The HftoolEdbFiles tests call the tool directly, mostly on a
 * directory, where they can damage the data file or limit its size. Commands pass state on only
 * through the files, so a table must be created before it is filled, and a container before its
 * tables.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "common/byte_order.h"
#include "hftool_runner.h"
#include "platform/file.h"
#include "support/temp_dir.h"

namespace {

using hf::test::ReadFileBytes;
using hf::test::RunHftool;
using hf::test::TempDir;
using hf::test::ToolRun;
using hf::test::WriteFileBytes;
using Args = std::vector<std::string>;

// Parses one JSON value per line; a last line without a newline counts too. Empty output gives an
// empty vector, and a blank line makes the parser throw.
std::vector<nlohmann::json> Lines(const std::string& out) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

// TitelIdx ignores case and DatumDesc runs downwards, and the order of the dumps below rests on
// both. The table is encrypted, so its commands carry a table password besides the container's.
const char kSchema[] = R"({"fields": [{"name": "Titel", "type": "string", "size": 100, "required": false},
  {"name": "Text", "type": "memo"}, {"name": "ADate", "type": "float"}, {"name": "Datum", "type": "datetime"},
  {"name": "Flag", "type": "integer"}],
  "indexes": [{"name": "TitelIdx", "fields": "Titel", "options": ["caseInsensitive"], "caseInsFields": "",
  "descFields": ""}, {"name": "DatumDesc", "fields": "Datum;Titel", "options": ["descending"]}],
  "blobCompression": "fastest", "blobBlockSize": 512, "encrypted": true, "autoIndexes": true})";

// The records are not in the order of either declared index, so a dump in file order would be
// noticed. One has explicit nulls; the last leaves ADate out and has an empty memo.
const char kRecords[] =
    "{\"Titel\": \"Zelda\", \"Text\": \"Up, up, down \\u00e4\", \"ADate\": 1.5, \"Datum\": "
    "\"2010-02-01T00:00:00\", "
    "\"Flag\": 3}\n"
    "{\"Titel\": \"asterix\", \"Text\": null, \"ADate\": null, \"Datum\": \"2009-12-24T18:30:00\", \"Flag\": "
    "null}\n"
    "{\"Titel\": \"M\\u00e4rio\", \"Text\": \"\", \"Datum\": \"2010-02-01T00:00:00\", \"Flag\": -7}\n";

// The parameter is true for a container and false for a directory. Each test gets a new fixture
// object and with it a fresh dir_, so no files carry over between the two runs.
class HftoolEdb : public ::testing::TestWithParam<bool> {
 protected:
  // Runs `edb COMMAND <database> args...`, the database being a container or a directory.
  ToolRun Edb(const std::string& command, const Args& args = {}) {
    Args all = {"edb", command};
    // The database goes between the command and its own arguments: "dump" with {"T"} becomes "edb
    // dump --dir DIR T" for a directory, and for a container the file and its password stand in
    // place of --dir DIR.
    Args db = GetParam() ? Args{dir_.File("h.edb"), "--password", "580317264"} : Args{"--dir", dir_.Path()};
    all.insert(all.end(), db.begin(), db.end());
    all.insert(all.end(), args.begin(), args.end());
    return RunHftool(all);
  }
  TempDir dir_;
};

TEST_P(HftoolEdb, CreateImportDumpReopenWithStaleIndexFile) {
  WriteFileBytes(dir_.File("schema.json"), kSchema);
  WriteFileBytes(dir_.File("records.jsonl"), kRecords);
  // Only a container has to be created first; the directory exists already.
  if (GetParam()) {
    ASSERT_EQ(Edb("create", {"--mode", "compact"}).exitCode, 0);
  }
  ToolRun created =
      Edb("create-table", {"cheat", "--schema", dir_.File("schema.json"), "--table-password", "tp"});
  ASSERT_EQ(created.exitCode, 0) << created.err;
  ToolRun imported = Edb("import", {"cheat", dir_.File("records.jsonl"), "--table-password", "tp"});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  EXPECT_EQ(Lines(imported.out)[0]["imported"], 3);

  // This command gets no table password and must still report the name, the record count and the
  // encryption.
  ToolRun tables = Edb("tables");
  ASSERT_EQ(tables.exitCode, 0) << tables.err;
  auto t = Lines(tables.out);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0]["name"], "cheat");
  EXPECT_EQ(t[0]["records"], 3);
  EXPECT_EQ(t[0]["encrypted"], true);

  ToolRun info = Edb("info", {"cheat", "--table-password", "tp"});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  auto i = Lines(info.out)[0];
  EXPECT_EQ(i["fields"][0]["size"], 100);
  // A string field takes one byte more than its size: 100 gives 101.
  EXPECT_EQ(i["fields"][0]["bytes"], 101);
  std::vector<std::string> names;
  for (const auto& x : i["indexes"]) names.push_back(x["name"]);
  // Guards the two lookups that follow. Automatic indexes stand ahead of the two from the schema,
  // so TitelIdx is the last but one.
  ASSERT_GE(names.size(), 4u);
  EXPECT_EQ(names[1], "@@Titel");
  EXPECT_EQ(names[names.size() - 2], "TitelIdx");

  // Dumps the table once per index, so comparing two results checks the order and content of every
  // index at once.
  auto dumpAll = [&] {
    std::map<std::string, std::string> dumps;
    for (const auto& name : names) {
      ToolRun d = Edb("dump", {"cheat", "--table-password", "tp", "--index", name});
      EXPECT_EQ(d.exitCode, 0) << d.err;
      dumps[name] = d.out;
    }
    return dumps;
  };
  auto before = dumpAll();
  auto byTitle = Lines(before["TitelIdx"]);
  ASSERT_EQ(byTitle.size(), 3u);
  EXPECT_EQ(byTitle[0]["Titel"], "asterix");
  EXPECT_EQ(byTitle[0]["Text"], nullptr);
  EXPECT_EQ(byTitle[0]["Datum"], "2009-12-24T18:30:00");
  EXPECT_EQ(byTitle[1]["Titel"], "M\u00e4rio");
  EXPECT_EQ(byTitle[2]["Text"], "Up, up, down \u00e4");
  EXPECT_EQ(byTitle[2]["ADate"], 1.5);
  auto byDate = Lines(before["DatumDesc"]);
  // The earliest date comes last in a descending index. The other two records share one date, so
  // their order would depend on the title and is not checked here.
  EXPECT_EQ(byDate[2]["Titel"], "asterix");

  // Make the .idx stale: its change counter no longer matches the table's.
  std::string idxPath = dir_.File(GetParam() ? "stale.idx" : "cheat.idx");
  std::string container = dir_.File("h.edb");
  // In a container the index is a stored file: it is taken out, changed outside and put back. In a
  // directory the same steps work on cheat.idx itself.
  if (GetParam()) {
    ToolRun got = RunHftool({"cfs", "get", container, "cheat.idx", "--password", "580317264"});
    ASSERT_EQ(got.exitCode, 0) << got.err;
    WriteFileBytes(idxPath, got.out);
  }
  std::string idx = ReadFileBytes(idxPath);
  // Any other value will do, so it does not matter if the byte wraps around.
  idx[0] = char(idx[0] + 1);
  WriteFileBytes(idxPath, idx);
  if (GetParam()) {
    ASSERT_EQ(RunHftool({"cfs", "put", container, "cheat.idx", idxPath, "--password", "580317264"}).exitCode,
              0);
  }
  // Reads the index from where the commands find it, not from the copy changed above.
  auto storedIdx = [&] {
    return GetParam() ? RunHftool({"cfs", "get", container, "cheat.idx", "--password", "580317264"}).out
                      : ReadFileBytes(idxPath);
  };
  EXPECT_EQ(dumpAll(), before);  // rebuilt in memory: the commands only read
  EXPECT_EQ(storedIdx(), idx);
  WriteFileBytes(dir_.File("none.jsonl"), "");
  // An import without records opens the table for writing but adds nothing, so the dumps must stay
  // the same while the index file is saved anew.
  ToolRun touched = Edb("import", {"cheat", dir_.File("none.jsonl"), "--table-password", "tp"});
  ASSERT_EQ(touched.exitCode, 0) << touched.err;
  EXPECT_NE(storedIdx()[0], idx[0]);  // a writer saves the rebuilt indexes at close
  EXPECT_EQ(dumpAll(), before);

  // The container password is still right here; only the table's own is wrong.
  ToolRun wrong = Edb("dump", {"cheat", "--table-password", "no"});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_EQ(RunHftool({"edb", "--help"}).exitCode, 0);
  EXPECT_EQ(RunHftool({"edb", "frobnicate"}).exitCode, 2);
}

// This table is not encrypted, so its commands need no table password.
const char kPlainSchema[] = R"({"fields": [{"name": "Titel", "type": "string", "size": 20},
  {"name": "Text", "type": "memo"}]})";
const char kPlainRecords[] = "{\"Titel\": \"a\", \"Text\": \"one\"}\n{\"Titel\": \"b\", \"Text\": \"two\"}\n";

// Shows that one writer shuts out a second one but no readers, and that the refused import works
// once the first writer is gone.
TEST_P(HftoolEdb, ASecondWriterIsRefusedWhileReadersGoOn) {
  WriteFileBytes(dir_.File("schema.json"), kPlainSchema);
  WriteFileBytes(dir_.File("records.jsonl"), kPlainRecords);
  if (GetParam()) {
    ASSERT_EQ(Edb("create").exitCode, 0);
  }
  ASSERT_EQ(Edb("create-table", {"T", "--schema", dir_.File("schema.json")}).exitCode, 0);
  ASSERT_EQ(Edb("import", {"T", dir_.File("records.jsonl")}).exitCode, 0);
  {
    // Another program writing: it holds the container, or the table's data file, for writing.
    auto writer = hf::File::Open(dir_.File(GetParam() ? "h.edb" : "T.dat"), hf::FileAccess::kReadWrite,
                                 hf::FileShare::kDenyWrite, hf::FileCreation::kOpenExisting);
    // The handle denies others writing but not reading, and is closed at the end of this block.
    ASSERT_TRUE(writer);
    ToolRun refused = Edb("import", {"T", dir_.File("records.jsonl")});
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("another program is writing"), std::string::npos) << refused.err;
    ToolRun read = Edb("dump", {"T"});
    EXPECT_EQ(read.exitCode, 0) << read.err;
    // Still the two records of the first import: the refused one added none.
    EXPECT_EQ(Lines(read.out).size(), 2u);
  }
  ASSERT_EQ(Edb("import", {"T", dir_.File("records.jsonl")}).exitCode, 0);
  // Import appends to what is there, so importing the same two records again makes four.
  EXPECT_EQ(Lines(Edb("dump", {"T"}).out).size(), 4u);
}

TEST_P(HftoolEdb, ExistingTargetsAndBadArgumentsAreRefusedBeforeAnyFileChanges) {
  WriteFileBytes(dir_.File("schema.json"), kPlainSchema);
  WriteFileBytes(dir_.File("records.jsonl"), kPlainRecords);
  if (GetParam()) {
    ASSERT_EQ(Edb("create").exitCode, 0);
  }
  ASSERT_EQ(Edb("create-table", {"T", "--schema", dir_.File("schema.json")}).exitCode, 0);
  ASSERT_EQ(Edb("import", {"T", dir_.File("records.jsonl")}).exitCode, 0);
  // The snapshot is the whole container, or in a directory the table's data file. It is taken
  // after the import, so that the refusals below have real records to lose.
  std::string database = GetParam() ? ReadFileBytes(dir_.File("h.edb")) : ReadFileBytes(dir_.File("T.dat"));
  auto unchanged = [&] {
    return database == (GetParam() ? ReadFileBytes(dir_.File("h.edb")) : ReadFileBytes(dir_.File("T.dat")));
  };

  ToolRun again = Edb("create-table", {"T", "--schema", dir_.File("schema.json")});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("exists already"), std::string::npos) << again.err;
  if (GetParam()) {
    // The container itself: neither replaced nor, with a password it cannot keep, destroyed.
    EXPECT_EQ(RunHftool({"edb", "create", dir_.File("h.edb"), "--password", "p"}).exitCode, 1);
    ToolRun tooLong =
        RunHftool({"edb", "create", dir_.File("h.edb"), "--replace", "--password", std::string(33, 'x')});
    EXPECT_EQ(tooLong.err, "Password length should be shorter then 32\n");
  }
  // The first argument is the command and the second also labels a failure, so each row needs at
  // least two. Trouble with the records file gives 1, an unacceptable table name gives 2.
  struct BadRun {
    Args args;
    int exitCode;
  } bad[] = {
      {{"import", "T", dir_.Path()}, 1},  // a directory as the records file
      {{"import", "T", dir_.File("missing.jsonl")}, 1},
      {{"import", "../T", dir_.File("records.jsonl")}, 2},  // a table name is no path
      {{"dump", "..\\T"}, 2},
      {{"info", ""}, 2},
      {{"create-table", "..", "--schema", dir_.File("schema.json")}, 2},
  };
  for (const BadRun& run : bad) {
    // The command is split off because Edb inserts the database arguments behind it.
    ToolRun r = Edb(run.args[0], Args(run.args.begin() + 1, run.args.end()));
    EXPECT_EQ(r.exitCode, run.exitCode) << run.args[1] << ": " << r.err;
  }
  // Schemas the table format cannot hold.
  const char* schemas[] = {
      R"({"fields": [{"name": "Text", "type": "memo"}], "blobBlockSize": 0})",
      R"({"fields": [{"name": "Text", "type": "memo"}], "blobBlockSize": -1})",
      R"({"fields": [{"name": "Text", "type": "memo"}], "blobBlockSize": 2147483648})",
      R"({"fields": [{"name": "S", "type": "string", "size": 2147483647}]})",
      R"({"fields": [{"name": "B", "type": "bytes", "size": 16777217}]})",
  };
  // The block size 2147483648 is one above the largest signed 32-bit number, and a string of
  // 2147483647 would pass that limit with its extra byte. Any code but 0 will do here. The check
  // for N.dat speaks for the directory run; in a container the comparison after the loop covers a
  // table left behind.
  for (const char* schema : schemas) {
    WriteFileBytes(dir_.File("bad.json"), schema);
    ToolRun r = Edb("create-table", {"N", "--schema", dir_.File("bad.json")});
    EXPECT_NE(r.exitCode, 0) << schema;
    EXPECT_FALSE(hf::FileExists(dir_.File("N.dat"))) << schema;
  }
  EXPECT_TRUE(unchanged());
  ToolRun tables = Edb("tables");
  ASSERT_EQ(Lines(tables.out).size(), 1u) << tables.out;
  EXPECT_EQ(Lines(tables.out)[0]["records"], 2);

  ToolRun replaced = Edb("create-table", {"T", "--schema", dir_.File("schema.json"), "--replace"});
  ASSERT_EQ(replaced.exitCode, 0) << replaced.err;
  // With --replace the table starts again without the two records counted above.
  EXPECT_EQ(Lines(Edb("tables").out)[0]["records"], 0);
}

// Import, dump and locate go through the dataset: an empty string is null,
// the filter and the locate options are the dataset's.
TEST_P(HftoolEdb, ImportStoresEmptyStringsAsNullDumpFiltersLocateFinds) {
  WriteFileBytes(dir_.File("schema.json"), R"({"fields": [{"name": "Titel", "type": "string", "size": 40},
    {"name": "System", "type": "string", "size": 20}, {"name": "Flag", "type": "integer"}],
    "indexes": [{"name": "TitelIdx", "fields": "Titel", "options": ["caseInsensitive"]}]})");
  WriteFileBytes(dir_.File("records.jsonl"),
                 "{\"Titel\": \"Doom\", \"System\": \"\", \"Flag\": 1}\n"
                 "{\"Titel\": \"DOOM\", \"System\": \"PC\", \"Flag\": 2}\n"
                 "{\"Titel\": \"Dune\", \"System\": \"PC\", \"Flag\": 3}\n");
  if (GetParam()) {
    ASSERT_EQ(Edb("create").exitCode, 0);
  }
  ASSERT_EQ(Edb("create-table", {"konsole", "--schema", dir_.File("schema.json")}).exitCode, 0);
  ToolRun imported = Edb("import", {"konsole", dir_.File("records.jsonl")});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;

  auto all = Lines(Edb("dump", {"konsole"}).out);
  ASSERT_EQ(all.size(), 3u);
  // Records come in the order of the import here, so this is the one whose System was given as "".
  EXPECT_EQ(all[0]["System"], nullptr);

  // All three titles begin with D, so it is the second condition that drops "Doom", whose System
  // is null.
  ToolRun filtered = Edb("dump", {"konsole", "--filter", "Titel = 'D*' and System is not null"});
  ASSERT_EQ(filtered.exitCode, 0) << filtered.err;
  auto rows = Lines(filtered.out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["Titel"], "DOOM");
  EXPECT_EQ(rows[1]["Titel"], "Dune");
  ToolRun bad = Edb("dump", {"konsole", "--filter", "Titel = 'D"});
  EXPECT_EQ(bad.exitCode, 1);
  // The message gives the position of the opening quote: in Titel = 'D it is the ninth character,
  // counted from 1.
  EXPECT_NE(bad.err.find("Unterminated string 9"), std::string::npos) << bad.err;

  // The field name may differ in case but the value may not: "Doom" comes first and is passed over
  // for "DOOM".
  ToolRun exact = Edb("locate", {"konsole", "titel", "DOOM"});
  ASSERT_EQ(exact.exitCode, 0) << exact.err;
  EXPECT_EQ(Lines(exact.out)[0]["Flag"], 2);
  // Fields and values are paired in order across the semicolons. Ignoring case, the first record
  // matches "doom" too, but its System is null, so the second is found.
  ToolRun anyCase = Edb("locate", {"konsole", "titel;system", "doom;pc", "--case-insensitive"});
  ASSERT_EQ(anyCase.exitCode, 0) << anyCase.err;
  EXPECT_EQ(Lines(anyCase.out)[0]["Flag"], 2);
  // Only "Dune" starts with "Du"; without --partial the whole value would have to match.
  EXPECT_EQ(Lines(Edb("locate", {"konsole", "Titel", "Du", "--partial"}).out)[0]["Flag"], 3);
  // A search that finds nothing counts as a failure, with the message on the error stream and
  // nothing on standard output.
  ToolRun none = Edb("locate", {"konsole", "titel", "doom"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("No record"), std::string::npos) << none.err;
}

// Runs every HftoolEdb test first with a container, then with a directory.
INSTANTIATE_TEST_SUITE_P(ContainerAndDirectory, HftoolEdb, ::testing::Values(true, false));

// The read commands must succeed on a data file longer than its records need and must not trim or
// repair it.
TEST(HftoolEdbFiles, ReadCommandsLeaveADamagedDataFileAsItIs) {
  TempDir dir;
  WriteFileBytes(dir.File("schema.json"), kPlainSchema);
  WriteFileBytes(dir.File("records.jsonl"), kPlainRecords);
  ASSERT_EQ(RunHftool({"edb", "create-table", "--dir", dir.Path(), "T", "--schema", dir.File("schema.json")})
                .exitCode,
            0);
  ASSERT_EQ(RunHftool({"edb", "import", "--dir", dir.Path(), "T", dir.File("records.jsonl")}).exitCode, 0);
  // Bytes beyond the last record: the half-written record of an interrupted
  // append, or a header whose record count was damaged.
  std::string damaged = ReadFileBytes(dir.File("T.dat")) + std::string(300, '\x5a');
  WriteFileBytes(dir.File("T.dat"), damaged);
  for (const char* command : {"info", "dump", "tables"}) {
    Args args = {"edb", command, "--dir", dir.Path()};
    // The tables command lists the whole directory, so it takes no table name.
    if (std::string(command) != "tables") args.push_back("T");
    ToolRun r = RunHftool(args);
    EXPECT_EQ(r.exitCode, 0) << command << ": " << r.err;
    // Checked after each command, so a failure names the one that changed the file.
    EXPECT_EQ(ReadFileBytes(dir.File("T.dat")), damaged) << command;
  }
}

// A data file zeroed from the middle on keeps its length, but its last slots
// hold no records: the dump refuses them instead of showing blank records.
TEST(HftoolEdbFiles, BlankRecordSlotsAreDamage) {
  TempDir dir;
  WriteFileBytes(dir.File("schema.json"), kPlainSchema);
  WriteFileBytes(dir.File("records.jsonl"), kPlainRecords);
  ASSERT_EQ(RunHftool({"edb", "create-table", "--dir", dir.Path(), "T", "--schema", dir.File("schema.json")})
                .exitCode,
            0);
  ASSERT_EQ(RunHftool({"edb", "import", "--dir", dir.Path(), "T", dir.File("records.jsonl")}).exitCode, 0);
  std::string dat = ReadFileBytes(dir.File("T.dat"));
  std::fill(dat.end() - 40, dat.end(), '\0');  // the last record's 32-byte trailer and more
  WriteFileBytes(dir.File("T.dat"), dat);
  ToolRun r = RunHftool({"edb", "dump", "--dir", dir.Path(), "T"});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  // Records are counted from 0, so record 1 is the second and last of this table.
  EXPECT_NE(r.err.find("Table is corrupted - record 1 of the data file is blank"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("TableName = T"), std::string::npos) << r.err;
}

// Creates the table without a limit and then imports more than the limit allows, so the failure
// comes while records are being written.
TEST(HftoolEdbFiles, AFullDiskNamesItsCause) {
  TempDir dir;
  WriteFileBytes(dir.File("schema.json"), kPlainSchema);
  std::string records;
  uint32_t seed = 1;
  for (int r = 0; r < 100; ++r) {
    std::string text(4000, 'a');
    // The unsigned arithmetic wraps by definition and the seed is fixed, so the text is the same
    // in every run. A random choice of 26 letters carries about 4.7 bits, so the 400000 characters
    // need some 235000 bytes even when packed well, above the limit of 100000.
    for (char& c : text) c = char('a' + (seed = seed * 1103515245u + 12345u) % 26);  // no compression helps
    records += "{\"Titel\": \"t\", \"Text\": \"" + text + "\"}\n";
  }
  WriteFileBytes(dir.File("records.jsonl"), records);
  ASSERT_EQ(RunHftool({"edb", "create-table", "--dir", dir.Path(), "T", "--schema", dir.File("schema.json")})
                .exitCode,
            0);
  hf::test::ToolSetup smallDisk;
  smallDisk.fileSizeLimit = 100000;
  ToolRun full = RunHftool(smallDisk, {"edb", "import", "--dir", dir.Path(), "T", dir.File("records.jsonl")});
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_NE(full.err.find("(No space left on device)"), std::string::npos) << full.err;
}

TEST(HftoolEdbFiles, DirectoryWithoutSlashAndPasswordsFromTheEnvironment) {
  TempDir dir;
  WriteFileBytes(dir.File("schema.json"), kPlainSchema);
  WriteFileBytes(dir.File("records.jsonl"), kPlainRecords);
  std::filesystem::create_directory(dir.File("d"));
  std::filesystem::create_directory(dir.File("e"));
  // "--dir d" from the parent, "--dir ." from inside: neither holds a slash.
  for (auto [name, cwd] : {std::pair{"d", dir.Path()}, std::pair{".", dir.File("e")}}) {
    // The tool starts in cwd, so the relative name leads to d below the temporary directory in the
    // first pass and to e itself in the second.
    hf::test::ToolSetup setup{{}, {}, {}, -1, cwd};
    std::string schema = dir.File("schema.json");
    ToolRun created = RunHftool(setup, {"edb", "create-table", "--dir", name, "T", "--schema", schema});
    ASSERT_EQ(created.exitCode, 0) << name << ": " << created.err;
    ASSERT_EQ(RunHftool(setup, {"edb", "import", "--dir", name, "T", dir.File("records.jsonl")}).exitCode, 0);
    ToolRun tables = RunHftool(setup, {"edb", "tables", "--dir", name});
    ASSERT_EQ(Lines(tables.out).size(), 1u) << name << ": " << tables.err;
    EXPECT_EQ(Lines(tables.out)[0]["records"], 2);
  }
  // Shows that the tables landed in the directories meant, and not merely somewhere the later
  // commands also looked.
  EXPECT_TRUE(hf::FileExists(dir.File("d/T.dat")));
  EXPECT_TRUE(hf::FileExists(dir.File("e/T.dat")));

  // Container and table passwords from the environment, out of the process list.
  std::vector<std::string> env = {"HF_EDB_PASSWORD=c0ntainer", "HF_EDB_TABLE_PASSWORD=t4ble"};
  std::string db = dir.File("e.edb");
  WriteFileBytes(dir.File("enc.json"), R"({"fields": [{"name": "Titel", "type": "string", "size": 20}],
    "encrypted": true})");
  // No --password is given from here on; each call that should succeed gets both variables.
  ASSERT_EQ(RunHftool({"edb", "create", db}, env).exitCode, 0);
  ASSERT_EQ(RunHftool({"edb", "create-table", db, "E", "--schema", dir.File("enc.json")}, env).exitCode, 0);
  WriteFileBytes(dir.File("titles.jsonl"), "{\"Titel\": \"a\"}\n{\"Titel\": \"b\"}\n");
  ASSERT_EQ(RunHftool({"edb", "import", db, "E", dir.File("titles.jsonl")}, env).exitCode, 0);
  EXPECT_EQ(Lines(RunHftool({"edb", "dump", db, "E"}, env).out).size(), 2u);
  EXPECT_EQ(RunHftool({"edb", "tables", db}).exitCode, 1);  // the container is encrypted
  // The environment still holds the right table password, so the failure shows that the command
  // line takes precedence.
  EXPECT_EQ(RunHftool({"edb", "dump", db, "E", "--table-password", "wrong"}, env).exitCode, 1);
}

}  // namespace
