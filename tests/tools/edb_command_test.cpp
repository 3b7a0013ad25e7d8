#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "common/byte_order.h"
#include "support/temp_dir.h"

namespace {

using hf::test::ReadFileBytes;
using hf::test::TempDir;
using hf::test::WriteFileBytes;

struct ToolRun {
  int exitCode;
  std::string out;
  std::string err;
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

ToolRun Hftool(const TempDir& dir, const std::string& args) {
  std::string out = dir.File("stdout.txt"), err = dir.File("stderr.txt");
  std::string cmd = Quote(HF_HFTOOL) + " " + args + " >" + Quote(out) + " 2>" + Quote(err);
  int status = std::system(cmd.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFileBytes(out), ReadFileBytes(err)};
}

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
  std::string Db() { return GetParam() ? Quote(dir_.File("h.edb")) + " --password 580317264" : "--dir " + Quote(dir_.Path()); }
  TempDir dir_;
};

TEST_P(HftoolEdb, CreateImportDumpReopenWithStaleIndexFile) {
  WriteFileBytes(dir_.File("schema.json"), kSchema);
  WriteFileBytes(dir_.File("records.jsonl"), kRecords);
  if (GetParam()) ASSERT_EQ(Hftool(dir_, "edb create " + Db() + " --mode compact").exitCode, 0);
  ToolRun created = Hftool(dir_, "edb create-table " + Db() + " cheat --schema " + Quote(dir_.File("schema.json")) +
                                     " --table-password tp");
  ASSERT_EQ(created.exitCode, 0) << created.err;
  ToolRun imported = Hftool(dir_, "edb import " + Db() + " cheat " + Quote(dir_.File("records.jsonl")) +
                                      " --table-password tp");
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  EXPECT_EQ(Lines(imported.out)[0]["imported"], 3);

  ToolRun tables = Hftool(dir_, "edb tables " + Db());
  ASSERT_EQ(tables.exitCode, 0) << tables.err;
  auto t = Lines(tables.out);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0]["name"], "cheat");
  EXPECT_EQ(t[0]["records"], 3);
  EXPECT_EQ(t[0]["encrypted"], true);

  ToolRun info = Hftool(dir_, "edb info " + Db() + " cheat --table-password tp");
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
      ToolRun d = Hftool(dir_, "edb dump " + Db() + " cheat --table-password tp --index " + Quote(name));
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
  std::string container = Quote(dir_.File("h.edb"));
  if (GetParam()) {
    ToolRun got = Hftool(dir_, "cfs get " + container + " cheat.idx --password 580317264");
    ASSERT_EQ(got.exitCode, 0) << got.err;
    WriteFileBytes(idxPath, got.out);
  }
  std::string idx = ReadFileBytes(idxPath);
  idx[0] = char(idx[0] + 1);
  WriteFileBytes(idxPath, idx);
  if (GetParam())
    ASSERT_EQ(Hftool(dir_, "cfs put " + container + " cheat.idx " + Quote(idxPath) + " --password 580317264").exitCode,
              0);
  EXPECT_EQ(dumpAll(), before);
  std::string after = GetParam() ? Hftool(dir_, "cfs get " + container + " cheat.idx --password 580317264").out
                                 : ReadFileBytes(idxPath);
  EXPECT_NE(after[0], idx[0]);  // written again at close

  ToolRun wrong = Hftool(dir_, "edb dump " + Db() + " cheat --table-password no");
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_EQ(Hftool(dir_, "edb --help").exitCode, 0);
  EXPECT_EQ(Hftool(dir_, "edb frobnicate").exitCode, 2);
}

INSTANTIATE_TEST_SUITE_P(ContainerAndDirectory, HftoolEdb, ::testing::Values(true, false));

}  // namespace
