// RIrodEzurArurodo: reading, appending, changing and deleting records.
#include <algorithm>
#include <cstring>

#include "common/ascii_case.h"
#include "common/byte_order.h"
#include "common/exception.h"
#include "common/short_string.h"
#include "tableengine/data_manager.h"
#include "tableengine/data_manager_internal.h"
#include "tableengine/tbl_codec.h"

namespace hf {

// Carries out record operations on the cache, the indexes and the write log together, and flushes
// the log with the headers that describe it. Each change first sorts the indexes where needed,
// raises the change counter, updates cache and indexes, logs an image and ends in AutoFlush.
// Records are clear in the cache and enciphered, where the table asks for it, only in the log and
// the file. The record count in the header is shared by all of these steps, so the point at which
// it changes matters.
void RIrodEzurArurodo::CacheDecodeRecord(uint8_t* image, int32_t recNo) {
  if (layout_.IsBlank(image)) Corrupt(tableName_, BlankRecordText(recNo));
  if (header_.encrypted != 0) ChangeBufferEncryption(image, false);
}

// Covers the data part alone; a change to the row identifier or the null flags does not alter the
// check text.
std::string RIrodEzurArurodo::CountBufferCrc(const uint8_t* image) const {
  std::string text;
  try {
    text = TblCheckText(image, layout_.DataSize());
  } catch (const std::exception&) {
    throw Exception("Error in RIrodEzurArurodo.CountBufferCrc - crc calc error, encoding");
  }
  return text.substr(0, 12);
}

void RIrodEzurArurodo::ChangeBufferEncryption(uint8_t* image, bool encode) {
  if (image == nullptr)
    throw Exception("Error in RIrodEzurArurodo.ChangeBufferEncryption - buffer 0 pointer.");
  uint8_t* check = image + layout_.CheckTextOffset();
  if (encode) {
    // The check text must be taken while the data is still clear, since decoding compares it with
    // the deciphered bytes.
    std::string text = CountBufferCrc(image);
    WriteShortString({check, kCheckTextSize}, 12, text);
    try {
      cipher_.Encipher(password_, image, layout_.DataSize());
    } catch (const std::exception&) {
      throw Exception("Error in RIrodEzurArurodo.ChangeBufferEncryption - encoding error.");
    }
    return;
  }
  try {
    cipher_.Decipher(password_, image, layout_.DataSize());
  } catch (const std::exception&) {
    throw Exception("Error in RIrodEzurArurodo.ChangeBufferEncryption - decoding error.");
  }
  // The first byte is the length of the stored text, limited to 12. Only that many characters are
  // compared, and a length of 0 counts as a mismatch.
  size_t stored = std::min<size_t>(check[0], 12);
  std::string text = CountBufferCrc(image);
  bool match = stored > 0 && stored <= text.size() && std::memcmp(check + 1, text.data(), stored) == 0;
  if (!match)
    throw Exception("Error in RIrodEzurArurodo.ChangeBufferEncryption - crc calc error, decoding 2");
}

bool RIrodEzurArurodo::CheckPassword() {
  if (password_.empty()) return false;
  // A table without records has nothing to try the password on, so any password that is not empty
  // is accepted.
  if (header_.recordCount <= 0) return true;
  std::vector<uint8_t> first(layout_.RecordSize());
  if (!dat_->ReadAt(int64_t(layout_.DataOffset()), first.data(), int64_t(first.size()))) return false;
  try {
    // A wrong password shows itself as a check text that does not match, which raises. The record
    // comes straight from the file because the cache would decipher it first.
    ChangeBufferEncryption(first.data(), false);
  } catch (const Exception&) {
    return false;
  }
  return true;
}

std::vector<uint8_t> RIrodEzurArurodo::NewRecordImage() const {
  std::vector<uint8_t> image(layout_.RecordSize(), 0);
  for (size_t f = 0; f < fields_.size(); ++f) layout_.SetNull(image.data(), f, true);
  return image;
}

std::vector<uint8_t> RIrodEzurArurodo::GetRecord(int32_t recNo) {
  Guard guard(*this);
  if (recNo < 0 || recNo >= header_.recordCount)
    throw Exception("RIrodEzurArurodo.GetRecord - invalid record number " + std::to_string(recNo));
  const uint8_t* p = cache_->GetRecordPtr(recNo);
  return std::vector<uint8_t>(p, p + layout_.RecordSize());
}

const uint8_t* RIrodEzurArurodo::RecordPtr(int32_t recNo) {
  Guard guard(*this);
  if (recNo < 0 || recNo >= header_.recordCount)
    throw Exception("RIrodEzurArurodo.GetRecord - invalid record number " + std::to_string(recNo));
  return cache_->GetRecordPtr(recNo);
}

// Tables of more than 10 records always get true. In smaller ones a call less than 1000 ticks
// after the previous one counts towards a burst: the first call and the next 100 get true, and
// from the 102nd on the answer is false until a pause of 1000 ticks.
bool RIrodEzurArurodo::KeepIndexesUpToDate() {
  if (header_.recordCount > 10) return true;
  uint64_t now = context_->tickCount();
  bool answer;
  if (now - lastUpkeepTick_ < 1000) {
    ++upkeepCalls_;
    answer = upkeepCalls_ <= 100;
  } else {
    upkeepCalls_ = 0;
    answer = true;
  }
  lastUpkeepTick_ = now;
  return answer;
}

// KeepIndexesUpToDate can answer false only up to 10 records; above that, anything left unsorted
// is sorted before the next change.
void RIrodEzurArurodo::SortBeforeChange() {
  if (header_.recordCount > 10) indexes_->SortUnsorted(true);
}

void RIrodEzurArurodo::AddLogRecord(const uint8_t* image, int32_t recNo) {
  // The log gets its own copy, so enciphering in place leaves the caller's image clear.
  std::vector<uint8_t> copy(image, image + layout_.RecordSize());
  if (header_.encrypted != 0) ChangeBufferEncryption(copy.data(), true);
  log_->AddEntry(TaaBufferLogArray::kRecordEntry, std::move(copy), {}, recNo);
}

static void CheckWritable(bool opened, bool readOnly, const char* operation) {
  if (!opened) throw Exception(std::string("RIrodEzurArurodo.") + operation + " - table is not opened.");
  if (readOnly)
    throw Exception(std::string("RIrodEzurArurodo.") + operation + " - table is in ReadOnly mode!");
}

int32_t RIrodEzurArurodo::AddRecord(const uint8_t* image, int currentIndex) {
  Guard guard(*this);
  CheckWritable(opened_, readOnly_, "AddRecord");
  SortBeforeChange();
  int32_t rowId = layout_.RowId(image);
  // Keeps NextRowId above the identifiers in use: if the last value is 40 and a record arrives
  // with 50, the next one is 51.
  if (rowId >= header_.lastAutoIncValue) header_.lastAutoIncValue = rowId;
  ++header_.changeCounter;
  int32_t n = header_.recordCount;
  cache_->AppendRecord(image);
  ++header_.recordCount;
  // The count has already grown, so upkeep judges the new size: the eleventh record gets number 10
  // and is judged as one of 11.
  int32_t pos = indexes_->InsertRecord(n, image, currentIndex, KeepIndexesUpToDate());
  AddLogRecord(image, n);
  AutoFlush();
  return pos;
}

int32_t RIrodEzurArurodo::ChangeRecord(const uint8_t* image, int currentIndex, int32_t recNo) {
  Guard guard(*this);
  CheckWritable(opened_, readOnly_, "ChangeRecord");
  if (recNo < 0 || recNo >= header_.recordCount)
    throw Exception("RIrodEzurArurodo.ChangeRecord - invalid record number " + std::to_string(recNo));
  SortBeforeChange();
  int32_t rowId = layout_.RowId(image);
  if (rowId >= header_.lastAutoIncValue) header_.lastAutoIncValue = rowId;
  ++header_.changeCounter;
  cache_->GetRecordPtr(recNo);
  // The page stays locked while the index work goes on, and both the normal path and the catch
  // must unlock it.
  cache_->LockRecordPage(recNo);
  int32_t pos;
  try {
    // The indexes change before the cache does: until the copy below, the cache still holds the
    // old values, while the new ones are in image.
    pos = indexes_->ChangeRecord(recNo, image, currentIndex, KeepIndexesUpToDate());
    std::memcpy(cache_->GetRecordPtr(recNo), image, layout_.RecordSize());
    AddLogRecord(image, recNo);
  } catch (...) {
    cache_->UnlockRecordPage(recNo);
    throw;
  }
  cache_->UnlockRecordPage(recNo);
  AutoFlush();
  return pos;
}

int32_t RIrodEzurArurodo::aaDeleteRecord(int currentIndex, int32_t recNo) {
  Guard guard(*this);
  CheckWritable(opened_, readOnly_, "aaDeleteRecord");
  if (recNo < 0 || recNo >= header_.recordCount)
    throw Exception("RIrodEzurArurodo.aaDeleteRecord - invalid record Number, recPos = " +
                    std::to_string(recNo));
  SortBeforeChange();
  ++header_.changeCounter;
  // The last record moves into the gap. Deleting record 1 of 5 writes record 4 into slot 1 and
  // leaves 4 records; deleting the last one moves nothing and logs no image.
  int32_t last = header_.recordCount - 1;
  std::vector<uint8_t> lastImage;
  // Must come before the count drops, as GetRecord would then refuse this number.
  if (recNo < last) lastImage = GetRecord(last);
  int32_t pos = indexes_->DeleteRecord(recNo, currentIndex, KeepIndexesUpToDate());
  --header_.recordCount;
  if (recNo < last) AddLogRecord(lastImage.data(), recNo);
  cache_->DeleteRecord(recNo, lastImage.empty() ? nullptr : lastImage.data());
  AutoFlush();
  return pos;
}

void RIrodEzurArurodo::EmptyTable() {
  Guard guard(*this);
  CheckWritable(opened_, readOnly_, "EmptyTable");
  ++header_.changeCounter;
  // Pending entries belong to records that are about to vanish; flushed later, they would write
  // into the emptied files.
  log_->Discard();
  header_.recordCount = 0;
  cache_->Clear();
  indexes_->EmptyArrays();
  if (hasBlobs_) blobs_.Reset();
  SaveTableHeaders();
  SetDatLength();
  if (hasBlobs_) WriteBlobDirectory(false);
  SaveIndexes();
}

void RIrodEzurArurodo::SetAutoFlush(bool on) {
  Guard guard(*this);
  autoFlush_ = on;
  if (on) AutoFlush();
}

void RIrodEzurArurodo::AutoFlush() {
  if (!autoFlush_ || readOnly_ || !log_) return;
  // The log, the header that counts its records and the blob directory that
  // holds their blobs commit together.
  TTableStore::CommitHold hold(*store_);
  // When the log is not yet due, nothing else is written either, so the header in the file does
  // not run ahead of the records.
  if (!log_->FlushIfNeeded()) return;
  SaveTableHeaders();
  SetDatLength();
  if (hasBlobs_) WriteBlobDirectory(false);
  hold.Release();
}

void RIrodEzurArurodo::FlushBuffers() {
  Guard guard(*this);
  if (readOnly_ || !opened_ || !dat_) return;
  // Both conditions are needed, because writing a blob value adds a log entry without raising the
  // change counter.
  if (savedChangeCounter_ == header_.changeCounter && (!log_ || log_->Count() == 0)) return;
  // The log goes first, so that a header never counts records that are not
  // in the file yet (a container commits all of it at once).
  TTableStore::CommitHold hold(*store_);
  if (log_) log_->FlushBuffers();
  SaveTableHeaders();
  SetDatLength();
  dat_->Flush();
  if (hasBlobs_) {
    // Inside a transaction this may only mark the directory as due, leaving the write to the
    // commit.
    WriteBlobDirectory(false);
    bdf_->Flush();
    bif_->Flush();
  }
  hold.Release();
}

}  // namespace hf
