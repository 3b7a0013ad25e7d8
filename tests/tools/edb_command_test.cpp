#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "common/byte_order.h"
#include "hftool_runner.h"
#include "support/temp_dir.h"

namespace {

using hf::test::ReadFileBytes;
using hf::test::RunHftool;
using hf::test::TempDir;
using hf::test::ToolRun;
using hf::test::WriteFileBytes;
using Args = std::vector<std::string>;

std::vector<nlohmann::json> Lines(const std::string& out) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

const char kSchema[] = R"({"fields": [{"name": "Titel", "type": "string", "size": 100, "required": false},
  {"name": "Text", "type": "memo"}, {"name": "ADate", "type": "float"}, {"name": "Datum", "type": "datetime"},
  {"name": "Flag", "type": "integer"}],
  "indexes": [{"name": "TitelIdx", "fields": "Titel", "options": ["caseInsensitive"], "caseInsFields": "",
  "descFields": ""}, {"name": "DatumDesc", "fields": "Datum;Titel", "options": ["descending"]}],
  "blobCompression": "fastest", "blobBlockSize": 512, "encrypted": true, "autoIndexes": true})";

const char kRecords[] =
    "{\"Titel\": \"Zelda\", \"Text\": \"Up, up, down \\u00e4\", \"ADate\": 1.5, \"Datum\": \"2010-02-01T00:00:00\", "
    "\"Flag\": 3}\n"
    "{\"Titel\": \"asterix\", \"Text\": null, \"ADate\": null, \"Datum\": \"2009-12-24T18:30:00\", \"Flag\": null}\n"
    "{\"Titel\": \"M\\u00e4rio\", \"Text\": \"\", \"Datum\": \"2010-02-01T00:00:00\", \"Flag\": -7}\n";

class HftoolEdb : public ::testing::TestWithParam<bool> {
 protected:
  // Runs `edb COMMAND <database> args...`, the database being a container or a directory.
  ToolRun Edb(const std::string& command, const Args& args = {}) {
    Args all = {"edb", command};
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
  if (GetParam()) {
    ASSERT_EQ(Edb("create", {"--mode", "compact"}).exitCode, 0);
  }
  ToolRun created =
      Edb("create-table", {"cheat", "--schema", dir_.File("schema.json"), "--table-password", "tp"});
  ASSERT_EQ(created.exitCode, 0) << created.err;
  ToolRun imported = Edb("import", {"cheat", dir_.File("records.jsonl"), "--table-password", "tp"});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  EXPECT_EQ(Lines(imported.out)[0]["imported"], 3);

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
  EXPECT_EQ(i["fields"][0]["bytes"], 101);
  std::vector<std::string> names;
  for (const auto& x : i["indexes"]) names.push_back(x["name"]);
  ASSERT_GE(names.size(), 4u);
  EXPECT_EQ(names[1], "@@Titel");
  EXPECT_EQ(names[names.size() - 2], "TitelIdx");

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
  EXPECT_EQ(byDate[2]["Titel"], "asterix");

  // Make the .idx stale: its change counter no longer matches the table's.
  std::string idxPath = dir_.File(GetParam() ? "stale.idx" : "cheat.idx");
  std::string container = dir_.File("h.edb");
  if (GetParam()) {
    ToolRun got = RunHftool({"cfs", "get", container, "cheat.idx", "--password", "580317264"});
    ASSERT_EQ(got.exitCode, 0) << got.err;
    WriteFileBytes(idxPath, got.out);
  }
  std::string idx = ReadFileBytes(idxPath);
  idx[0] = char(idx[0] + 1);
  WriteFileBytes(idxPath, idx);
  if (GetParam()) {
    ASSERT_EQ(RunHftool({"cfs", "put", container, "cheat.idx", idxPath, "--password", "580317264"}).exitCode,
              0);
  }
  EXPECT_EQ(dumpAll(), before);
  std::string after = GetParam() ? RunHftool({"cfs", "get", container, "cheat.idx", "--password", "580317264"}).out
                                 : ReadFileBytes(idxPath);
  EXPECT_NE(after[0], idx[0]);  // written again at close

  ToolRun wrong = Edb("dump", {"cheat", "--table-password", "no"});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_EQ(RunHftool({"edb", "--help"}).exitCode, 0);
  EXPECT_EQ(RunHftool({"edb", "frobnicate"}).exitCode, 2);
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
  EXPECT_EQ(all[0]["System"], nullptr);

  ToolRun filtered = Edb("dump", {"konsole", "--filter", "Titel = 'D*' and System is not null"});
  ASSERT_EQ(filtered.exitCode, 0) << filtered.err;
  auto rows = Lines(filtered.out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["Titel"], "DOOM");
  EXPECT_EQ(rows[1]["Titel"], "Dune");
  ToolRun bad = Edb("dump", {"konsole", "--filter", "Titel = 'D"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("Unterminated string 9"), std::string::npos) << bad.err;

  ToolRun exact = Edb("locate", {"konsole", "titel", "DOOM"});
  ASSERT_EQ(exact.exitCode, 0) << exact.err;
  EXPECT_EQ(Lines(exact.out)[0]["Flag"], 2);
  ToolRun anyCase = Edb("locate", {"konsole", "titel;system", "doom;pc", "--case-insensitive"});
  ASSERT_EQ(anyCase.exitCode, 0) << anyCase.err;
  EXPECT_EQ(Lines(anyCase.out)[0]["Flag"], 2);
  EXPECT_EQ(Lines(Edb("locate", {"konsole", "Titel", "Du", "--partial"}).out)[0]["Flag"], 3);
  ToolRun none = Edb("locate", {"konsole", "titel", "doom"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("No record"), std::string::npos) << none.err;
}

INSTANTIATE_TEST_SUITE_P(ContainerAndDirectory, HftoolEdb, ::testing::Values(true, false));

}  // namespace
