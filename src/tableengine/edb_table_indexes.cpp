// DOdarEvuzivo: the table's indexes: selecting one, the index definitions,
// adding and deleting indexes.
#include <algorithm>
#include <string>
#include <vector>

#include "common/ascii_case.h"
#include "tableengine/edb_table.h"

namespace hf {

// --- Indexes -------------------------------------------------------------------------

int DOdarEvuzivo::OpenIndex(const std::string& name) {
  if (!table_) throw EDatabaseError("Error in DOdarEvuzIvo.OpenIndex - table is not opened.");
  TTableIndexes& indexes = table_->Indexes();
  if (indexes.Count() == 0)
    throw EDatabaseError("Error in DOdarEvuzIvo.OpenIndex - empty index header list.");
  // An empty name means the first index, number 0.
  int i = name.empty() ? 0 : indexes.Find(name);
  if (i < 0) throw EDatabaseError("Error in DOdarEvuzIvo.OpenIndex - index \"" + name + "\" not found!");
  // An index may not be sorted yet, so it is sorted when it is first needed. Code that sets
  // currentIndex_ to a chosen index goes through here for that reason.
  if (!indexes.Sorted(size_t(i))) indexes.SortIndex(size_t(i), true);
  return i;
}

// Gives the number of the first index whose leading fields are the given ones in the same order,
// or -1 if there is none. An empty list gives 0, the same default as in OpenIndex.
int DOdarEvuzivo::FindIndexForFields(const std::string& fields) const {
  std::vector<std::string> names = SplitFieldList(fields);
  if (names.empty()) return 0;
  std::vector<int32_t> numbers;
  bool allStrings = true;
  for (const std::string& n : names) {
    int32_t f = search_->FieldNoOf(n);
    // -2 marks an unknown name. Other negative numbers stand for the row identifier, which is why
    // the string test below checks f >= 0 before using it as a subscript.
    if (f == -2) return -1;
    numbers.push_back(f);
    allStrings =
        allStrings && f >= 0 && TblFieldType(table_->Fields()[size_t(f)].dataType) == TblFieldType::kString;
  }
  TTableIndexes& indexes = table_->Indexes();
  for (size_t i = 0; i < indexes.Count(); ++i) {
    const TblIndexDef& d = indexes.Def(i);
    // The list has to match from the first key on: an index on "Name;City" serves "Name" and
    // "Name;City", but not "City".
    if (d.KeyCount() < numbers.size() || !std::equal(numbers.begin(), numbers.end(), d.fieldNos.begin()))
      continue;
    bool caseInsensitive = d.allCaseInsensitive;
    for (size_t k = 0; k < numbers.size(); ++k) caseInsensitive = caseInsensitive || d.CaseInsensitive(k);
    // When each requested field is a plain string, an index that ignores case on any of them is
    // passed over. One other field in the list, such as an integer, is enough for such an index to
    // be accepted.
    if (allStrings && caseInsensitive) continue;
    return int(i);
  }
  return -1;
}

void DOdarEvuzivo::SelectIndex(const std::string& indexName, const std::string& indexFieldNames,
                               const char* operation) {
  // A name takes precedence over field names; with neither given, the first index is used. The
  // operation serves only to word the error.
  if (!indexName.empty()) {
    if (table_->Indexes().Find(indexName) < 0)
      throw EDatabaseError(std::string("DOdarEvuzIvo.") + operation + " - Invalid index name '" + indexName +
                           "'");
    currentIndex_ = OpenIndex(indexName);
  } else if (!indexFieldNames.empty()) {
    int i = FindIndexForFields(indexFieldNames);
    if (i < 0)
      throw EDatabaseError(std::string("DOdarEvuzIvo.") + operation + " - Invalid index field names '" +
                           indexFieldNames + "'");
    currentIndex_ = OpenIndex(table_->Indexes().Def(size_t(i)).name);
  } else {
    currentIndex_ = OpenIndex("");
  }
}

void DOdarEvuzivo::SetIndexName(const std::string& name) {
  // On a closed dataset the choice is just noted, unchecked. Index name and field names exclude
  // each other, so setting one clears the other.
  if (!Active()) {
    indexName_ = name;
    indexFieldNames_.clear();
    return;
  }
  CheckBrowseMode();
  // Choosing the current name again changes nothing, so the range and the cursor position survive.
  if (AsciiEqualsIgnoringCase(name, indexName_) && indexFieldNames_.empty()) return;
  int index = OpenIndex(name);  // raises with the old index still current
  indexName_ = name;
  indexFieldNames_.clear();
  currentIndex_ = index;
  // A range was given for the fields of the old index and has no meaning under the new one.
  range_.reset();
  if (!master_.Empty()) master_ = ParseFilter(MasterExpression(), {});
  RebuildAndFirst();
}

void DOdarEvuzivo::SetIndexFieldNames(const std::string& fields) {
  if (!Active()) {
    indexFieldNames_ = fields;
    indexName_.clear();
    return;
  }
  CheckBrowseMode();
  // Both the lookup and OpenIndex come before the stored names change, so a failure leaves the old
  // selection in force.
  int i = FindIndexForFields(fields);
  if (i < 0) throw EDatabaseError("Index for fields \"" + fields + "\" does not exist.");
  currentIndex_ = OpenIndex(table_->Indexes().Def(size_t(i)).name);
  indexFieldNames_ = fields;
  indexName_.clear();
  range_.reset();
  RebuildAndFirst();
}

// Rebuilds the definitions from the open table, so entries follow the table's index numbers. With
// no table open the list is left empty.
void DOdarEvuzivo::UpdateIndexDefs() {
  IndexDefs().Clear();
  if (!table_) return;
  TTableIndexes& indexes = table_->Indexes();
  const TTableHeader& h = table_->Header();
  for (size_t i = 0; i < indexes.Count(); ++i) {
    const TblIndexDef& d = indexes.Def(i);
    std::string fields, caseIns, desc;
    for (size_t k = 0; k < d.KeyCount(); ++k) {
      // A negative field number is the row identifier, which isn't among the table's fields; its
      // name comes from the header.
      std::string name = d.fieldNos[k] < 0 ? h.rowIdFieldName : table_->Fields()[size_t(d.fieldNos[k])].name;
      fields += (k ? ";" : "") + name;
      // The side lists hold only the keys they apply to: Name ignoring case and then Day
      // descending gives fields "Name;Day", caseIns "Name" and desc "Day".
      if (d.CaseInsensitive(k)) caseIns += (caseIns.empty() ? "" : ";") + name;
      if (!d.Ascending(k)) desc += (desc.empty() ? "" : ";") + name;
    }
    TIndexOptions o;
    o.ixCaseInsensitive = d.allCaseInsensitive;
    o.ixDescending = d.allDescending;
    o.ixPrimary = (d.options & ixPrimary) != 0;
    bool rowIdIndex = d.KeyCount() == 1 && d.fieldNos[0] < 0;
    // An index on the row identifier alone isn't shown as unique while that identifier is hidden,
    // even though its option bit is set.
    o.ixUnique = (d.options & ixUnique) != 0 && !(rowIdIndex && h.rowIdFlags == kRowIdHidden);
    DataIndexDef& def = IndexDefs().Add(d.name, fields, o);
    def.caseInsFields = caseIns;
    def.descFields = desc;
  }
}

bool DOdarEvuzivo::GetIsIndexField(TField& field) {
  if (!table_ || field.FieldNo() <= 0) return false;
  // The row identifier is one past the table's fields as a field number, but -1 in an index: with
  // three table fields, FieldNo 4 becomes -1 and FieldNo 3 becomes 2.
  int32_t f = field.FieldNo() - 1 == int(table_->Fields().size()) ? -1 : field.FieldNo() - 1;
  const TblIndexDef& d = table_->Indexes().Def(size_t(currentIndex_));
  return std::find(d.fieldNos.begin(), d.fieldNos.end(), f) != d.fieldNos.end();
}

void DOdarEvuzivo::AddIndex(const std::string& name, const std::string& fields, TIndexOptions options,
                            const std::string& descFields, const std::string& caseInsFields) {
  if (!table_) throw EDatabaseError("Error in DOdarEvuzivo.InternalAddIndex - table is not opened.");
  uint8_t bits = uint8_t((options.ixPrimary ? ixPrimary : 0) | (options.ixUnique ? ixUnique : 0) |
                         (options.ixDescending ? ixDescending : 0) |
                         (options.ixCaseInsensitive ? ixCaseInsensitive : 0));
  table_->AddIndex(name, fields, false, caseInsFields, descFields, bits);
  // The definitions are a copy of the table's indexes and have to be rebuilt after each change.
  // The selected index stays as it is.
  UpdateIndexDefs();
}

void DOdarEvuzivo::DeleteIndex(const std::string& name) {
  if (!table_) throw EDatabaseError("Error in DOdarEvuzivo.InternalDeleteIndex - table is not opened.");
  CheckBrowseMode();
  // Returns the number the index had before it was removed, which is needed to correct
  // currentIndex_ below.
  int old = table_->DeleteIndex(name, false);
  UpdateIndexDefs();
  if (old == currentIndex_) {
    // The index in use is gone, so the table falls back to the first one and drops the range and
    // names that belonged to the old one.
    currentIndex_ = 0;
    indexName_.clear();
    indexFieldNames_.clear();
    range_.reset();
    RebuildAndFirst();
  } else if (old >= 0 && old < currentIndex_) {
    // Indexes behind the deleted one move down by one: with number 3 current, deleting number 1
    // makes it number 2. The order of records is the same, so the visible list isn't rebuilt.
    --currentIndex_;
  }
}

std::string DOdarEvuzivo::CreateTemporaryIndex(const std::string& fields, const std::string& descFields,
                                               const std::string& caseInsFields) {
  if (!table_) throw EDatabaseError("Error in DOdarEvuzivo.CreateTemporaryIndex - table is not opened.");
  // The table picks the name, and the index isn't selected here; the caller can pass the returned
  // name to SetIndexName.
  std::string name = table_->CreateTemporaryIndex(fields, descFields, caseInsFields);
  UpdateIndexDefs();
  return name;
}

}  // namespace hf
