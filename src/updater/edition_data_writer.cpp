/*
 * Creates an edition's tables and fills them from entries held in memory. Both storage forms share
 * one path: a table is created, its name selects the entry list, and each entry is appended by
 * offering it to every field, which takes a value according to its name. Table files are created
 * and filled one by one, while a database is created whole, then opened and filled table by table.
 */
#include "updater/edition_data_writer.h"

#include <memory>

#include "common/ascii_case.h"
#include "common/exception.h"
#include "dataset/data_set.h"
#include "minitable/mini_table.h"
#include "platform/file.h"
#include "tableengine/edb_table.h"
#include "updater/database_edition_tables.h"
#include "updater/edition_database.h"
#include "updater/table_file_edition_tables.h"

namespace hf {
namespace {

void SetDate(TField& f, TDateTime value) {
  if (value == 0) return;  // never set: the field stays empty
  // Some tables keep dates in plain float fields, which get the same day number.
  if (f.DataType() == TFieldType::ftFloat)
    f.SetAsFloat(value);
  else
    f.SetAsDateTime(value);
}

// The same value may be text in one edition and a number in another; the field's own type decides,
// so flag 2 is stored as "2" or 2.
void SetNumber(TField& f, int value) {
  if (f.DataType() == TFieldType::ftString)
    f.SetAsString(std::to_string(value));
  else
    f.SetAsInteger(value);
}

// Sets the field of the record being appended that the entry has a value
// for; fields it has none for stay empty.
void SetField(TField& f, const EditionEntry& e) {
  // Lower-casing lets one chain serve each edition's spelling. A name not listed here leaves its
  // field empty, so a new column needs a branch of its own.
  const std::string name = AsciiLower(f.FieldName());
  if (name == "titel")
    f.SetAsString(e.title);
  else if (name == "text")
    f.SetAsString(e.text);
  else if (name == "system")
    f.SetAsString(e.system);
  else if (name == "art")
    f.SetAsString(e.art);
  else if (name == "date" || name == "adate" || name == "datum" || name == "fdate")
    SetDate(f, e.date);
  else if (name == "udate" || name == "fudate" || name == "edate" || name == "upondate" || name == "datumup")
    SetDate(f, e.updated);
  else if (name == "apondate")
    SetDate(f, e.added);
  else if (name == "flag")
    SetNumber(f, e.flag);
  else if (name == "noteflag" || name == "fileflag" || name == "fileflag1" || name == "graphicflag")
    f.SetAsString("No");
  else if (name == "wieoft")
    SetNumber(f, e.timesRead);
  else if (name == "favorit")
    SetNumber(f, e.favourite);
  else if (name == "rate")
    SetNumber(f, e.rate);
  else if (name == "seite" && e.page != 0)
    f.SetAsString(std::to_string(e.page));
}

void AppendEntries(TDataSet& t, const std::vector<EditionEntry>& entries) {
  for (const EditionEntry& e : entries) {
    t.Append();
    for (TField* f : t.Fields()) SetField(*f, e);
    t.Post();
  }
}

void FillTableFile(const std::string& path, const std::vector<EditionEntry>& entries) {
  TMiniTable t;
  t.SetTableName(path);
  // Drops the wait for the disk on each record; a table cut off midway can simply be made again.
  t.Engine().Engine().SetSynchronous(false);
  t.Open();
  AppendEntries(t, entries);
  t.Close();
}

const std::vector<EditionEntry>& EntriesOf(const std::string& table, const EditionEntries& entries) {
  // Static because the function returns a reference, which must outlive the call.
  static const std::vector<EditionEntry> none;
  if (table == "cheat" || table == "cheat.mti") return entries.cheats;
  if (table == "walk" || table == "walk.mti") return entries.walks;
  if (table == "konsole" || table == "konsole.mti") return entries.consoles;
  return none;
}

}  // namespace

void WriteTableFileEdition(const Edition& edition, const std::string& hostDirectory,
                           const EditionEntries& entries, double formatVersion) {
  for (EditionTable& t : TableFileEditionTables(edition)) {
    // Must be set before CreateTable, which takes the schema.
    t.schema.version = formatVersion;
    std::string path = hostDirectory + t.fileName;
    CreateTable(path, t.schema);
    if (std::string(t.fileName) == "new.mti") {
      // Edition 2001 keeps the last issue's new entries apart as well.
      std::vector<EditionEntry> fresh;
      // The chosen entries are copies; cheats itself is unchanged, so they also appear in the main
      // cheat table.
      for (const EditionEntry& e : entries.cheats)
        if (e.flag == kFlagFromLastIssue) fresh.push_back(e);
      FillTableFile(path, fresh);
    } else {
      FillTableFile(path, EntriesOf(t.fileName, entries));
    }
  }
}

void WriteDatabaseEdition(const Edition& edition, const std::string& file, const EditionEntries& entries,
                          const std::string& password, TCompressionLevel compression) {
  // An old file is removed first, and failing to do so stops the work before anything is created.
  if (FileExists(file) && !DeleteFile(file)) throw Exception("Cannot replace " + file);
  CreateDatabaseEdition(edition, file, password, compression);
  // Opened after creation and declared outside the loop, so the connection outlives each table
  // opened through it.
  EditionDatabase db(file, password);
  for (const DatabaseEditionTable& table : DatabaseEditionTables(edition)) {
    std::unique_ptr<TEdbTable> t = db.OpenTable(table.name);
    // This table holds issue names and their Ok values rather than entries, so it is filled by
    // field name here.
    if (std::string(table.name) == "update") {
      for (const auto& [issue, ok] : entries.updates) {
        t->Append();
        t->FieldByName("Issue").SetAsString(issue);
        t->FieldByName("Ok").SetAsString(ok);
        t->Post();
      }
    } else {
      AppendEntries(*t, EntriesOf(table.name, entries));
    }
    t->FlushBuffers();
    t->Close();
  }
}

}  // namespace hf
