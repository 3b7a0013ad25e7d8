// TmtbDBEng: the indexes checked against the records when a table opens, and
// rebuilt from the records when that check finds them damaged.
//
// An index is only a sorted list of record numbers, so a damaged one (a node
// file zeroed, cut or mixed with an older copy) would otherwise be believed:
// records vanish behind it and an update appends them a second time. The
// check reads the data file once, front to back in runs, keeping only each
// record's free mark and key fields (KeyImages), and walks every index once
// in memory (O(M) per index), its node file read in runs as well. It needs
// no file beyond what the open reads anyway, and memory for the keys, not
// for a copy of the data file.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/byte_order.h"
#include "minitable/db_engine.h"
#include "minitable/key_images.h"
#include "minitable/mtb_errors.h"
#include "platform/scratch_memory.h"

namespace hf {

namespace {

// The bytes of a run of the data file read by the check: one large page.
constexpr size_t kCheckRunBytes = LargePageMemory::kLargePage;
// How far ahead of the walk the key images are fetched (KeyImages::Prefetch*):
// where an image starts first, then the image once that has come.
constexpr size_t kPrefetchStart = 16;
constexpr size_t kPrefetchImage = 8;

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
  KeyImages keys(def_, total);
  {
    const int32_t perRun = int32_t(std::max<size_t>(1, kCheckRunBytes / length));
    ScratchMemory run(size_t(std::min(perRun, total)) * length);
    for (int32_t first = 0; first < total; first += perRun) {
      const int32_t count = std::min(perRun, total - first);
      ReadRawRun(first, count, run.Data());
      for (int32_t n = 0; n < count; ++n) {
        const uint8_t* record = run.Data() + size_t(n) * length;
        keys.Add(record, record[0] == kFreeMark);
      }
    }
  }
  const int32_t live = keys.LiveCount();
  // Two record buffers: the previous entry's key and the current one's.
  std::vector<uint8_t> previousKey(length), currentKey(length);
  std::vector<int32_t> order;
  for (int i = 0; i < IndexCount(); ++i) {
    TIndex& x = indexes_.Item(i);
    const TIndexDef& def = def_.indexes[size_t(i)];
    if (x.EntryCount() != live)
      Damaged(name_, def, i,
              std::to_string(x.EntryCount()) + " entries for " + std::to_string(live) + " records");
    x.RecordsInKeyOrder(order);
    std::vector<bool> seen(size_t(total), false);
    uint8_t* previous = previousKey.data();
    uint8_t* current = currentKey.data();
    // The record `distance` entries ahead, when it is one of the table's.
    auto ahead = [&](size_t e, size_t distance) {
      const size_t k = e + distance;
      return k < order.size() && order[k] >= 0 && order[k] < total ? order[k] : -1;
    };
    for (size_t e = 0; e < order.size(); ++e) {
      if (const int32_t later = ahead(e, kPrefetchStart); later >= 0) keys.PrefetchStart(later);
      if (const int32_t later = ahead(e, kPrefetchImage); later >= 0) keys.PrefetchImage(later);
      const int32_t r = order[e];
      if (r < 0 || r >= total) Damaged(name_, def, i, "record number " + std::to_string(r) + " out of range");
      if (keys.Free(r)) Damaged(name_, def, i, "record " + std::to_string(r) + " is free");
      if (seen[size_t(r)]) Damaged(name_, def, i, "record " + std::to_string(r) + " listed twice");
      seen[size_t(r)] = true;
      keys.Unpack(r, current);
      if (e > 0 && CompareKeys(i, previous, current) >= 0)
        Damaged(name_, def, i, "keys out of order at record " + std::to_string(r));
      std::swap(previous, current);
    }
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
