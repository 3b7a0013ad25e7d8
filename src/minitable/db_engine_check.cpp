// TmtbDBEng: the indexes checked against the records when a table opens, and
// rebuilt from the records when that check finds them damaged.
//
// An index is only a sorted list of record numbers, so a damaged one (a node
// file zeroed, cut or mixed with an older copy) would otherwise be believed:
// records vanish behind it and an update appends them a second time. The
// check reads the data file once and walks every index once in memory
// (O(M) per index), and needs no file beyond what the open reads anyway.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "minitable/db_engine.h"
#include "minitable/mtb_errors.h"
#include "platform/large_page_memory.h"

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
  // They are read in one pass and compared in memory: reading each where an
  // index puts it would cost a read call per record and index.
  const int32_t total = TmtbRecMgr::RecordCount();
  const size_t length = size_t(RecordLength());
  // On large pages where the system has them (a page fault per 2 MB, not per 4 KB).
  const size_t bytes = size_t(total) * length;
  LargePageMemory::Block mapped = LargePageMemory::Map(bytes);
  std::unique_ptr<uint8_t[]> allocated;
  uint8_t* records =
      mapped ? mapped.get() : (allocated = std::make_unique_for_overwrite<uint8_t[]>(bytes)).get();
  ReadRawRun(0, total, records);
  auto record = [&](int32_t n) { return records + size_t(n) * length; };
  int32_t live = 0;
  for (int32_t n = 0; n < total; ++n) live += record(n)[0] == kFreeMark ? 0 : 1;
  for (int i = 0; i < IndexCount(); ++i) {
    TIndex& x = indexes_.Item(i);
    const TIndexDef& def = def_.indexes[size_t(i)];
    if (x.EntryCount() != live)
      Damaged(name_, def, i,
              std::to_string(x.EntryCount()) + " entries for " + std::to_string(live) + " records");
    std::vector<bool> seen(size_t(total), false);
    int32_t walked = 0;
    const uint8_t* previous = nullptr;
    for (int32_t r = x.First(); r != -1; r = x.Next()) {
      if (r < 0 || r >= total) Damaged(name_, def, i, "record number " + std::to_string(r) + " out of range");
      if (record(r)[0] == kFreeMark) Damaged(name_, def, i, "record " + std::to_string(r) + " is free");
      if (seen[size_t(r)]) Damaged(name_, def, i, "record " + std::to_string(r) + " listed twice");
      seen[size_t(r)] = true;
      if (previous != nullptr && CompareKeys(i, previous, record(r)) >= 0)
        Damaged(name_, def, i, "keys out of order at record " + std::to_string(r));
      previous = record(r);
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
