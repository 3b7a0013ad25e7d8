/*
 * Describes the tables of each table-file edition as data. Small helpers build the fields that
 * recur, Schema wraps a field list and its indexes with the settings common to these tables, and
 * TableFileEditionTables picks the set by the edition's key name. Field names must match those the
 * transfer reads and writes.
 */
#include "updater/table_file_edition_tables.h"

namespace hf {
namespace {

// Both lists are taken by value, so the shared index constants are copied on each call and moving
// from the parameters leaves them intact.
TableSchema Schema(std::vector<TableSchemaField> fields, std::vector<TableSchemaIndex> indexes) {
  TableSchema s;
  s.version = 4.0;
  s.blobBlockSize = 512;
  s.fields = std::move(fields);
  s.indexes = std::move(indexes);
  return s;
}

const TableSchemaField kTitel{"Titel", 'S', 81};
const TableSchemaField kText{"Text", 'M'};
const TableSchemaField kSystem{"System", 'S', 31};
const TableSchemaField kArt{"art", 'S', 31};
TableSchemaField Date(const char* name) {
  return {name, 'D'};
}
TableSchemaField Float(const char* name) {
  return {name, 'F'};
}
// A flag is a short text, not a boolean: the transfer writes "1", "2" or "No" into it.
TableSchemaField Flag(const char* name) {
  return {name, 'S', 4};
}
TableSchemaField Count(const char* name) {
  return {name, 'I'};
}

const std::vector<TableSchemaIndex> kByTitle{{"Titel", {"Titel"}, 0}};
// Console cheats are told apart by both fields, so one title can stand once for each System.
const std::vector<TableSchemaIndex> kByTitleAndSystem{{"TitelSystem", {"Titel", "System"}, 0}};

}  // namespace

std::vector<EditionTable> TableFileEditionTables(const Edition& edition) {
  const std::string key = edition.keyName;
  if (key == "Base2001")
    return {{"cheat.mti", Schema({kTitel, kText, Date("Date"), Flag("Flag")}, kByTitle)},
            {"new.mti", Schema({kTitel, kText}, kByTitle)}};
  // walk.mti has no date field in this release, which leaves the transfer nothing to compare a
  // walkthrough with.
  if (key == "Base2002")
    return {{"cheat.mti", Schema({kTitel, kText, Date("Date"), Date("UDate"), Flag("Flag"), Flag("NoteFlag"),
                                  Flag("FileFlag"), Flag("Graphicflag"), Count("wieoft")},
                                 kByTitle)},
            {"walk.mti",
             Schema({kTitel, kText, Flag("NoteFlag"), Flag("FileFlag"), Flag("Graphicflag"), Count("wieoft")},
                    kByTitle)},
            {"konsole.mti", Schema({kTitel, kText, kSystem, kArt, Date("Date"), Date("EDate"),
                                    Flag("NoteFlag"), Flag("FileFlag"), Flag("Graphicflag"), Count("wieoft")},
                                   kByTitleAndSystem)}};
  // This release keeps dates twice in cheat.mti and konsole.mti, as a date and as a float day
  // count, and gives walk.mti a Date.
  if (key == "Base20022")
    return {{"cheat.mti", Schema({kTitel, kText, Date("Date"), Date("UDate"), Float("FUDate"), Float("FDate"),
                                  Flag("Flag"), Flag("NoteFlag"), Flag("FileFlag"), Flag("Graphicflag"),
                                  Count("wieoft"), Count("favorit"), Count("rate")},
                                 kByTitle)},
            {"walk.mti", Schema({kTitel, kText, Date("Date"), Flag("NoteFlag"), Flag("FileFlag"),
                                 Flag("Graphicflag"), Count("wieoft"), Count("favorit")},
                                kByTitle)},
            {"konsole.mti", Schema({kTitel, kText, kSystem, kArt, Date("Date"), Date("UDate"),
                                    Float("FUDate"), Float("FDate"), Flag("NoteFlag"), Flag("FileFlag"),
                                    Flag("Graphicflag"), Count("rate"), Count("wieoft"), Count("favorit")},
                                   kByTitleAndSystem)}};
  // Any other key gives an empty list, not an error.
  return {};
}

}  // namespace hf
