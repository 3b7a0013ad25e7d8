// Fixtures of the updater tests: issue tables and database editions made
// with the project's own writers in a temporary directory, and their rows
// read back as text.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "container/cfs_container.h"
#include "container/dir_manager.h"
#include "container/page_file_manager.h"
#include "container/user_file_page_map_manager.h"
#include "issue/issue_writer.h"
#include "support/temp_dir.h"
#include "updater/database_edition_tables.h"
#include "updater/database_edition_transfer.h"
#include "updater/edition_database.h"

namespace hf::test {

inline constexpr const char* kPassword = "580317264";

// Flips one bit in the stored payload of the first data page (or map page)
// of `file` inside the database container `edb`.
inline void FlipBitInContainerFile(const std::string& edb, const std::string& file, bool mapPage) {
  int64_t at = -1;
  {
    TCfsContainer cfs({.fileName = edb, .mode = kOpenRead | kOpenShareDenyNone, .password = kPassword});
    int32_t item = cfs.Directory().FindItem(file);
    ASSERT_GE(item, 0) << file;
    DirEntry entry = cfs.Directory().ReadItem(item);
    std::vector<int32_t>* maps = nullptr;
    std::vector<int32_t>* data = nullptr;
    cfs.PageMaps().GetMaps(entry, maps, data);
    ASSERT_FALSE(data->empty());
    TPageFileManager& pm = cfs.PageManager();
    const int32_t page = mapPage ? maps->front() : data->front();
    at = pm.Stream().StartOffset() + TCfsHugeFile::kPartHeaderSize + pm.PageOffset(page) +
         TPageFileManager::kPageHeaderSize + 100;
  }
  std::string bytes = ReadFileBytes(edb);
  bytes.at(size_t(at)) ^= 0x10;
  WriteFileBytes(edb, bytes);
}

using Row = std::map<std::string, std::string>;  // field name -> value as text ("" for null)

inline const TDateTime kOld = EncodeDate(2009, 6, 1);
inline const TDateTime kIssueDay = EncodeDate(2010, 2, 1);
inline const TDateTime kLater = EncodeDate(2010, 5, 1);

inline IssueEntry Entry(const std::string& title, TDateTime date, const std::string& text,
                        const std::string& system = "", const std::string& art = "", int page = 0) {
  IssueEntry e;
  e.title = title;
  e.date = date;
  e.text = text;
  e.system = system;
  e.art = art;
  e.page = page;
  return e;
}

// Writes the three issue tables into `dir` (created).
inline void WriteIssue(const std::string& dir, const std::vector<IssueEntry>& pc,
                       const std::vector<IssueEntry>& walks, const std::vector<IssueEntry>& console) {
  std::filesystem::create_directories(dir);
  WriteIssueTable(dir, IssueCollectionOf(IssueKind::kPc), pc);
  WriteIssueTable(dir, IssueCollectionOf(IssueKind::kWalk), walks);
  WriteIssueTable(dir, IssueCollectionOf(IssueKind::kConsole), console);
}

// A database edition's "hintforge.edb" in `dir` (created, ending with "/").
inline void MakeDatabaseEdition(const Edition& edition, const std::string& dir) {
  std::filesystem::create_directories(dir);
  CreateDatabaseEdition(edition, dir + kEditionDatabaseFile, kPassword);
}

// Appends one row; values are set as text, except the keys of `dates`
// which are set as date-time values.
inline void AddRow(const std::string& databaseFile, const std::string& table, const Row& values,
                   const std::map<std::string, TDateTime>& dates = {}) {
  EditionDatabase db(databaseFile, kPassword);
  auto t = db.OpenTable(table);
  t->Append();
  for (const auto& [name, value] : values) t->FieldByName(name).SetAsString(value);
  for (const auto& [name, value] : dates) t->FieldByName(name).SetAsFloat(value);
  t->Post();
  t->Close();
}

// A date-time or float value as Rows shows it.
inline std::string AsFieldText(double value) {
  return std::to_string(value);
}

// Every row of `table` in its storage order, every field as text (floats and
// date-times through AsFieldText, null as "").
inline std::vector<Row> Rows(const std::string& databaseFile, const std::string& table) {
  EditionDatabase db(databaseFile, kPassword);
  auto t = db.OpenTable(table);
  std::vector<Row> rows;
  for (t->First(); !t->Eof(); t->Next()) {
    Row r;
    for (TField* f : t->Fields()) {
      bool number = f->DataType() == TFieldType::ftFloat || f->DataType() == TFieldType::ftDateTime;
      r[f->FieldName()] = number && !f->IsNull() ? AsFieldText(f->AsFloat()) : f->AsString();
    }
    rows.push_back(r);
  }
  t->Close();
  return rows;
}

// The rows whose Titel (and System, when given) are these, compared exactly.
inline std::vector<Row> RowsOf(const std::vector<Row>& rows, const std::string& title,
                               const std::string& system = "") {
  std::vector<Row> out;
  for (const Row& r : rows)
    if (r.at("Titel") == title && (system.empty() || r.at("System") == system)) out.push_back(r);
  return out;
}

}  // namespace hf::test
