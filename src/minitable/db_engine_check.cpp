// TmtbDBEng: the indexes checked against the records when a table opens, and
// rebuilt from the records when that check finds them damaged.
//
// An index is only a sorted list of record numbers, so a damaged one (a node
// file zeroed, cut or mixed with an older copy) would otherwise be believed:
// records vanish behind it and an update appends them a second time. The
// check walks every index once (O(M) record reads per index) and needs no
// file beyond what the open reads anyway.
#include <algorithm>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "minitable/db_engine.h"
#include "minitable/mtb_errors.h"

namespace hf {

namespace {

[[noreturn]] void Damaged(const std::string& table, const TIndexDef& index, int number,
                          const std::string& what) {
  throw EViduDoDBError(table + ": " + mtb_text::kIndexCorrupt + " (index \"" + index.name + "\", " +
                       NodeFileName(table, number) + ": " + what + ")");
}

}  // namespace

void TmtbDBEng::CheckIndexes() {
  // The records themselves say which are free: the free-record chain may
  // lack the records freed since the last close (it is rewritten whole then).
  int32_t total = TmtbRecMgr::RecordCount();
  std::vector<bool> isFree(size_t(total), false);
  std::vector<uint8_t> previous(size_t(RecordLength()), 0), current(size_t(RecordLength()), 0);
  int32_t live = 0;
  for (int32_t n = 0; n < total; ++n) {
    ReadRaw(n, current.data());
    isFree[size_t(n)] = current[0] == kFreeMark;
    if (!isFree[size_t(n)]) ++live;
  }
  for (int i = 0; i < IndexCount(); ++i) {
    TIndex& x = indexes_.Item(i);
    const TIndexDef& def = def_.indexes[size_t(i)];
    if (x.EntryCount() != live)
      Damaged(name_, def, i,
              std::to_string(x.EntryCount()) + " entries for " + std::to_string(live) + " records");
    std::vector<bool> seen(size_t(total), false);
    int32_t walked = 0;
    for (int32_t r = x.First(); r != -1; r = x.Next()) {
      if (r < 0 || r >= total) Damaged(name_, def, i, "record number " + std::to_string(r) + " out of range");
      if (isFree[size_t(r)]) Damaged(name_, def, i, "record " + std::to_string(r) + " is free");
      if (seen[size_t(r)]) Damaged(name_, def, i, "record " + std::to_string(r) + " listed twice");
      seen[size_t(r)] = true;
      ReadRecord(r, current.data());
      if (walked > 0 && CompareKeys(i, previous.data(), current.data()) >= 0)
        Damaged(name_, def, i, "keys out of order at record " + std::to_string(r));
      previous.swap(current);
      ++walked;
    }
    if (walked != live)
      Damaged(name_, def, i,
              std::to_string(walked) + " entries found for " + std::to_string(live) + " records");
  }
}

void TmtbDBEng::RebuildIndexes(const std::string& definitionFile) {
  CloseTableFiles();
  rebuilding_ = true;
  int r = OpenTableFiles(definitionFile, kModeReadWriteDenyWrite, 0);
  rebuilding_ = false;
  if (r != kOpenOk) {
    std::string why =
        openFailure_.empty() ? definitionFile + " cannot be opened for exclusive use." : openFailure_;
    throw EViduDoDBError(why);
  }
  RebuildFromRecordsAsOneChange();
  CloseTableFiles();
}

void TmtbDBEng::RebuildFromRecords() {
  RebuildFreeListByScan();
  indexes_.ResetAll();
  int32_t total = TmtbRecMgr::RecordCount();
  uint8_t* image = WorkBuffer(5);
  int32_t nextAutoInc = 0;
  for (int32_t n = 0; n < total; ++n) {
    if (InFreeList(n)) continue;
    ReadRecord(n, image);
    for (int i = 0; i < IndexCount(); ++i) InsertIntoIndex(i, n, image);
    if (def_.autoIncField >= 0 && image[def_.autoIncField] == 1) {
      const TFieldDef& f = def_.fields[size_t(def_.autoIncField)];
      nextAutoInc = std::max(nextAutoInc, GetI32(image + f.offset) + 1);
    }
  }
  // A damaged status node may have lost the AutoInc counter too.
  status_.nextAutoInc = std::max(status_.nextAutoInc, nextAutoInc);
  RewriteFreeChain(true);
  ++status_.changeCounter;
  WriteStatus();
  SetFullRange(0);
}

}  // namespace hf
