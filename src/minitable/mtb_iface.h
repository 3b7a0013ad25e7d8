// TmtbIFace: the facade through which the dataset component (TMiniTable) uses
// the table engine. It owns one TmtbDBEng and forwards each call unchanged;
// the component never reaches the engine's files, indexes or record manager.
//
// Lifetime: create one per dataset component; OpenTableFiles / CloseTableFiles
// bracket each table it opens; the object is reused across opens.
// Thread-safety: none; the main thread only.
//
// Record images: every image passed in or out is RecordLength() bytes laid out
// as in the data file (presence byte per field first, then the values at the
// offsets FieldInfo reports). The current record is copied out with
// GetCurrentImage; Append and Post take the image given to PutCurrentImage.
//
// Typical use:
//   TmtbIFace t;
//   if (t.OpenTableFiles("news.mti", 0x22, 3) < 0) ...;   // OpenResult codes
//   for (t.First(); !t.Eof(); t.Next()) { t.GetCurrentImage(buf); ... }
//   t.InitRecord(buf); /* fill fields */ t.PutCurrentImage(buf); t.Append();
//   t.CloseTableFiles();
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "minitable/db_engine.h"

namespace hf {

// TmtbIFace: the table-file engine's interface ("IFace") for TMiniTable.
class TmtbIFace {
 public:
  // ---- table ----
  // 0 on success; -1 .. -6 as in OpenResult (db_engine.h).
  int OpenTableFiles(const std::string& definitionFile, uint32_t mode, int retries) {
    return eng_.OpenTableFiles(definitionFile, mode, retries);
  }
  void CloseTableFiles() { eng_.CloseTableFiles(); }
  bool IsOpen() const { return eng_.IsOpen(); }
  bool ReadOnly() const { return eng_.ReadOnly(); }
  int32_t RecordLength() const { return eng_.RecordLength(); }

  // ---- definitions ----
  int FieldCount() const { return eng_.FieldCount(); }
  int IndexCount() const { return eng_.IndexCount(); }
  TFieldDef FieldDefinition(int n) const { return eng_.FieldDefinition(n); }
  TIndexDef IndexDefinition(int n) const { return eng_.IndexDefinition(n); }
  FieldInfoResult FieldInfo(int n) const { return eng_.FieldInfo(n); }
  std::string FieldName(int n) const { return eng_.FieldName(n); }
  IndexInfoResult IndexInfo(int n) const { return eng_.IndexInfo(n); }
  int IndexNumberByName(const std::string& name) const { return eng_.IndexNumberByName(name); }
  std::string SelectedIndexName() const { return eng_.SelectedIndexName(); }
  int SelectedIndexFieldCount() const { return eng_.SelectedIndexFieldCount(); }
  std::string SelectedIndexFieldName(int k) const { return eng_.SelectedIndexFieldName(k); }

  // ---- record images ----
  void GetCurrentImage(uint8_t* target) const { eng_.GetCurrentImage(target); }
  void PutCurrentImage(const uint8_t* source) { eng_.PutCurrentImage(source); }
  // Zeroes an image (all fields null) and drops every cached blob value.
  void InitRecord(uint8_t* target) { eng_.InitRecord(target); }
  // Text into one field of an image (default values, range values).
  void TextToField(const std::string& text, int field, uint8_t* image, int maxLength = -1) const {
    eng_.TextToField(text, field, image, maxLength);
  }

  // ---- cursor ----
  void SelectIndex(int n) { eng_.SelectIndex(n); }
  void First() { eng_.First(); }
  void Last() { eng_.Last(); }
  void Next() { eng_.Next(); }
  void Prior() { eng_.Prior(); }
  int MoveToPosition(int p) { return eng_.MoveToPosition(p); }
  int Position() const { return eng_.Position(); }
  int RecordCount() { return eng_.RecordCount(); }
  int32_t CurrentRecordNumber() const { return eng_.CurrentRecordNumber(); }
  bool HasCurrentRecord() const { return eng_.HasCurrentRecord(); }
  bool Bof() const { return eng_.Bof(); }
  bool Eof() const { return eng_.Eof(); }
  bool Found() const { return eng_.Found(); }
  bool GotoRecord(int32_t n) { return eng_.GotoRecord(n); }
  int32_t RecordReadable(int32_t n) { return eng_.RecordReadable(n); }

  // ---- ranges (master-detail) ----
  void SetRangeStart(const std::vector<std::string>& values, int lastField) {
    eng_.SetRangeStart(values, lastField);
  }
  void SetRangeEnd(const std::vector<std::string>& values, int lastField) {
    eng_.SetRangeEnd(values, lastField);
  }
  void ApplyRange() { eng_.ApplyRange(); }
  void CancelRange() { eng_.CancelRange(); }

  // ---- changes ----
  void BeginEdit() { eng_.BeginEdit(); }
  void Append() { eng_.Append(); }
  void Post() { eng_.Post(); }
  void Delete() { eng_.Delete(); }
  void EmptyTable() { eng_.EmptyTable(); }

  // ---- locating ----
  int FindIndexForFields(std::vector<int>& fields, bool caseInsensitive) const {
    return eng_.FindIndexForFields(fields, caseInsensitive);
  }
  bool LocateByFields(const std::vector<int>& fields, uint8_t* key, bool moveCursor, bool caseInsensitive,
                      int partialLength, int index) {
    return eng_.LocateByFields(fields, key, moveCursor, caseInsensitive, partialLength, index);
  }

  // ---- blobs (TBlobStream) ----
  // Blob code 0: the field's value for `record` (image: the record buffer
  // holding the field's presence byte and first-block offset). Null when the
  // field is no blob field or the table has no blob file. Codes 1 to 4 are the
  // TBlob's Read, Write, Clear and Length.
  TBlob* FetchBlob(int field, int32_t record, const uint8_t* image) {
    return eng_.FetchBlob(field, record, image);
  }

  // ---- filtering ----
  void SetFilterCallbacks(TRecordFilter expression, TRecordFilter onFilterRecord) {
    eng_.SetFilterCallbacks(std::move(expression), std::move(onFilterRecord));
  }
  void SetActiveFilters(bool onFilterRecordActive, bool expressionActive) {
    eng_.SetActiveFilters(onFilterRecordActive, expressionActive);
  }
  void SetFiltering(bool on) { eng_.SetFiltering(on); }
  bool Filtering() const { return eng_.Filtering(); }
  // After a change or a cancel: back onto a record that passes the filters.
  void Resync() { eng_.Resync(); }

  // The engine itself, for tools and tests.
  TmtbDBEng& Engine() { return eng_; }

 private:
  TmtbDBEng eng_;
};

}  // namespace hf
