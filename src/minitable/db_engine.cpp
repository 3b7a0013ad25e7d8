#include "minitable/db_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/byte_order.h"
#include "common/date_time.h"
#include "common/real48.h"
#include "common/variant.h"
#include "minitable/mtb_errors.h"

namespace hf {

namespace {

constexpr uint32_t kTopBit = 0x80000000u;

int SignOf(long double d) {
  if (std::isnan(d)) return 0;
  // Differences a 6-byte real cannot hold count as equal.
  if (std::fabs(d) < std::ldexp(1.0L, -129)) return 0;
  return d < 0 ? -1 : 1;
}

uint8_t Fold(uint8_t c, bool ci) { return (ci && c >= 'a' && c <= 'z') ? uint8_t(c - 32) : c; }

int CompareText(const uint8_t* a, const uint8_t* b, int limit, bool ci) {
  for (int i = 0; i < limit; ++i) {
    uint8_t ca = Fold(a[i], ci), cb = Fold(b[i], ci);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  return 0;
}

bool AllZero(const uint8_t* p, int n) {
  for (int i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

double RealAt(const uint8_t* p) { return Real48ToDouble(std::span<const uint8_t, kReal48Size>(p, kReal48Size)); }

}  // namespace

TmtbDBEng::TmtbDBEng() : blobFile_(this) {}

TmtbDBEng::~TmtbDBEng() { CloseTableFiles(); }

// ---- whole table ---------------------------------------------------------------

int TmtbDBEng::OpenTableFiles(const std::string& definitionFile, uint32_t mode, int retries) {
  if (open_) return kOpenOk;
  int r = kOpenDefinitionBad;
  try {
    r = OpenSteps(definitionFile, mode, retries);
  } catch (...) {
    r = r == kOpenOk ? kOpenPositionBad : r;
  }
  if (r < 0) {
    // Nothing of a failed open is written: not its compactions, not a status
    // (the files drop what they hold as they close).
    statusLoaded_ = false;
    CloseTableFiles();
    return r;
  }
  open_ = true;
  return kOpenOk;
}

int TmtbDBEng::OpenDefinitionFile(const std::string& name, OpenMode om, int retries) {
  FileError error = FileError::kNone;
  for (int attempt = 0;; ++attempt) {
    defFile_ = File::Open(name, om.access, om.share, FileCreation::kOpenExisting, &error);
    if (defFile_ || error != FileError::kSharingViolation || attempt >= retries) break;
    SleepMilliseconds(kRetryWaitMs);
  }
  if (defFile_) return kOpenOk;
  if (error != FileError::kSharingViolation) openFailure_ = name + ": " + FileErrorCause(error);
  return kOpenDefinitionLocked;
}

int TmtbDBEng::SettleJournal(const std::string& name, OpenMode om, int retries) {
  std::string journal = TableJournal::JournalFileName(name);
  auto pending = [&](const std::string& why) {
    openFailure_ = name + ": an interrupted change (" + journal + ") cannot be rolled back now: " + why;
    return kOpenJournalPending;
  };
  try {
    // A handle that writes and denies writing proves that no other process
    // is in the middle of a change; this open's own handle may be one.
    if (om.access == FileAccess::kReadWrite &&
        (om.share == FileShare::kDenyWrite || om.share == FileShare::kExclusive)) {
      TableJournal::Recover(name);
      return kOpenOk;
    }
    // A reader borrows such a handle to play the journal back or remove it;
    // while another process writes, its journal is invalidated (or gone) as
    // soon as its change is done.
    defFile_.reset();
    int waits = std::max(retries, kJournalWaits);
    for (int attempt = 0; FileExists(journal); ++attempt) {
      FileError error = FileError::kNone;
      auto guard = File::Open(name, FileAccess::kReadWrite, FileShare::kDenyWrite,
                              FileCreation::kOpenExisting, &error);
      if (guard) {
        TableJournal::Recover(name);
        break;
      }
      if (error != FileError::kSharingViolation) return pending(FileErrorCause(error));
      if (!TableJournal::IsHot(name)) break;  // the writer's journal between changes
      if (attempt >= waits) return pending("another process is changing the table");
      SleepMilliseconds(kRetryWaitMs);
    }
  } catch (const Exception& e) {
    return pending(e.Message());
  }
  return OpenDefinitionFile(name, om, retries);
}

int TmtbDBEng::OpenSteps(const std::string& name, uint32_t mode, int retries) {
  open_ = false;
  statusLoaded_ = false;
  name_ = name;
  mode_ = mode;
  openFailure_.clear();
  OpenMode om = DecodeOpenMode(mode);
  if (int r = OpenDefinitionFile(name, om, retries); r < 0) return r;
  if (FileExists(TableJournal::JournalFileName(name))) {
    if (int r = SettleJournal(name, om, retries); r < 0) return r;
  }
  FileAccess access = (mode & 3) != 0 ? FileAccess::kReadWrite : FileAccess::kRead;
  readOnly_ = access == FileAccess::kRead;
  journal_.SetDefinitionFile(name);
  def_ = TableDefinition{};
  try {
    std::vector<uint8_t> block(kDefBlockSize);
    auto readBlock = [&](int64_t n) {
      if (defFile_->ReadAt(n * kDefBlockSize, block.data(), kDefBlockSize) != kDefBlockSize)
        throw EConvertError("short definition file");
    };
    readBlock(0);
    DeclaredCounts counts = ReadTableHeader(block, def_);
    for (int i = 0; i < counts.fields; ++i) {
      readBlock(1 + i);
      ReadFieldBlock(block, def_);
    }
    for (int i = 0; i < counts.indexes; ++i) {
      readBlock(1 + counts.fields + i);
      ReadIndexBlock(block, def_);
    }
    CompleteDefinition(def_);
  } catch (...) {
    defFile_.reset();
    def_ = TableDefinition{};
    return kOpenDefinitionBad;
  }
  blobs_.clear();
  blobOfField_.assign(def_.fields.size(), -1);
  for (size_t f = 0; f < def_.fields.size(); ++f) {
    if (!IsBlobType(def_.fields[f].type)) continue;
    blobOfField_[f] = int(blobs_.size());
    blobs_.push_back(std::make_unique<TBlob>(int(f)));
  }
  std::string dataName = DataFileName(name);
  if (!FileExists(dataName) || !OpenDataFile(dataName, def_.recordLength, access, &journal_))
    return kOpenDataFileBad;
  scratch_.assign(size_t(def_.recordLength), 0);
  if (indexes_.OpenAll(name, IndexCount(), def_.formatLevel, !readOnly_, this, &journal_) < 0)
    return kOpenIndexBad;
  try {
    if (def_.indexes.empty()) return kOpenStatusBad;
    if (def_.blobFlag) blobFile_.OpenBlobFile(BlobFileName(name), access, &journal_);
    status_ = indexes_.Item(0).ReadTableStatus();
    TmtbRecMgr::RecordCount();
    LoadFreeList(status_.firstFree, status_.freeRecords);
    statusLoaded_ = true;
    if (int(FreeList().size()) > kCompactFreeRecordsAbove && !readOnly_) {
      if (CompactDataFile() < 0) return kOpenPositionBad;
    }
  } catch (...) {
    if (!statusLoaded_) indexes_.CloseAll();
    return statusLoaded_ ? kOpenPositionBad : kOpenStatusBad;
  }
  try {
    // The compactions of the open are one change.
    journal_.Commit();
  } catch (const Exception& e) {
    openFailure_ = e.Message();
    return kOpenPositionBad;
  }
  try {
    filtering_ = false;
    found_ = false;
    SelectIndex(0);
  } catch (...) {
    return kOpenPositionBad;
  }
  return kOpenOk;
}

void TmtbDBEng::CloseTableFiles() {
  filtering_ = false;
  filter_.Clear();
  open_ = false;
  if (!defFile_) {
    journal_.Forget();
    def_ = TableDefinition{};
    return;
  }
  if (indexes_.Count() > 0) {
    try {
      if (!readOnly_ && statusLoaded_ && DataFileOpen()) {
        // Everything the close writes is one change.
        SortFreeList();
        ++status_.changeCounter;
        WriteStatus();
        RewriteFreeChain();
        indexes_.WriteFreeChains();
        blobFile_.CompactBeforeClose();
        journal_.Commit();
      }
    } catch (...) {
    }
  }
  // What the handles still hold when they close is dropped with them.
  journal_.Forget();
  if (indexes_.Count() > 0) {
    indexes_.CloseAll();
  }
  blobFile_.CloseBlobFile();
  blobs_.clear();
  blobOfField_.clear();
  def_ = TableDefinition{};
  CloseDataFile();
  defFile_.reset();
  statusLoaded_ = false;
  current_ = rangeFirst_ = rangeLast_ = -1;
  bof_ = eof_ = true;
  rangeCount_ = 0;
  sel_ = 0;
}

TFieldDef TmtbDBEng::FieldDefinition(int n) const {
  if (n < 0 || n >= FieldCount()) throw EViduDoDBError("Field number is out of range " + std::to_string(n));
  return def_.fields[size_t(n)];
}

TIndexDef TmtbDBEng::IndexDefinition(int n) const {
  if (n < 0 || n >= IndexCount()) throw Exception("Invalid index number used.");
  return def_.indexes[size_t(n)];
}

int TmtbDBEng::IndexNumberByName(const std::string& name) const {
  for (int i = 0; i < IndexCount(); ++i)
    if (def_.indexes[size_t(i)].name == name) return i;
  return -1;
}

void TmtbDBEng::WriteStatus() {
  status_.freeRecords = int32_t(FreeList().size());
  status_.firstFree = FreeList().empty() ? -1 : FreeList().front();
  indexes_.Item(0).WriteTableStatus(status_);
}

int TmtbDBEng::CompactDataFile() {
  try {
    RebuildFreeListByScan();
    if (int(FreeList().size()) <= kKeepFreeRecords) return -1;
    int32_t total = TmtbRecMgr::RecordCount();
    int32_t live = total - int32_t(FreeList().size());
    if (indexes_.Item(0).EntryCount() != live) return -1;
    int32_t target = live + kKeepFreeRecords;
    std::vector<bool> isFree(size_t(total), false);
    for (int32_t n : FreeList()) isFree[size_t(n)] = true;
    std::vector<int32_t> moving;
    for (int32_t r = target; r < total; ++r)
      if (!isFree[size_t(r)]) moving.push_back(r);
    uint8_t* image = WorkBuffer(5);
    for (int32_t r : moving) {
      ReadRecord(r, image);
      int32_t d = FreeList().front();
      if (d >= target) return -1;
      for (int i = 0; i < IndexCount(); ++i) {
        TIndex& x = indexes_.Item(i);
        int32_t at = -1;
        if (!x.Search(image, &at) || at != r) return -1;
        x.ReplaceRecordNumber(d);
      }
      for (auto& b : blobs_) {
        int f = b->Field();
        if (image[f] == 1 && blobFile_.IsOpen())
          blobFile_.SetOwner(GetI32(image + def_.fields[size_t(f)].offset), d);
      }
      WriteRecord(d, image);
      ReleaseRecord(d);
      WriteFreeRecord(r, -1);
      ForgetIfHeld(r);
      RemoveFirstFree();
    }
    KeepFirstFree(kKeepFreeRecords);
    TruncateRecords(total - target);
    RewriteFreeChain(true);
    WriteStatus();
    return 1;
  } catch (...) {
    return -1;
  }
}

// ---- record images and definitions ----------------------------------------------

void TmtbDBEng::GetCurrentImage(uint8_t* target) const {
  std::memcpy(target, const_cast<TmtbDBEng*>(this)->WorkBuffer(0), size_t(RecordLength()));
}

void TmtbDBEng::PutCurrentImage(const uint8_t* source) { CopyRecord(source, WorkBuffer(0)); }

void TmtbDBEng::InitRecord(uint8_t* target) {
  ClearRecord(target);
  ResetBlobs();
}

FieldInfoResult TmtbDBEng::FieldInfo(int n) const {
  const TFieldDef f = FieldDefinition(n);
  return {f.offset, f.type, f.size};
}

std::string TmtbDBEng::FieldName(int n) const { return FieldDefinition(n).name; }

IndexInfoResult TmtbDBEng::IndexInfo(int n) const {
  if (n < 0 || n >= IndexCount()) throw Exception("Invalid index number used.");
  const TIndexDef& x = def_.indexes[size_t(n)];
  IndexInfoResult r{x.name, x.options, ""};
  for (int k = 0; k < x.keyCount; ++k) {
    if (k) r.fields += ";";
    r.fields += def_.fields[size_t(x.keyFields[size_t(k)])].name;
  }
  return r;
}

std::string TmtbDBEng::SelectedIndexName() const { return def_.indexes.empty() ? "" : def_.indexes[size_t(sel_)].name; }

int TmtbDBEng::SelectedIndexFieldCount() const { return def_.indexes.empty() ? 0 : def_.indexes[size_t(sel_)].keyCount; }

std::string TmtbDBEng::SelectedIndexFieldName(int k) const {
  if (def_.indexes.empty() || k < 0 || k >= SelectedIndexFieldCount()) throw Exception("Invalid field number used.");
  return def_.fields[size_t(def_.indexes[size_t(sel_)].keyFields[size_t(k)])].name;
}

// ---- comparisons ------------------------------------------------------------------

int TmtbDBEng::CompareField(const TFieldDef& f, const uint8_t* a, const uint8_t* b, bool ci, int limit) const {
  const uint8_t* va = a + f.offset;
  const uint8_t* vb = b + f.offset;
  switch (f.type) {
    case 'A':
    case 'I': {
      int32_t d = int32_t(uint32_t(GetI32(va)) - uint32_t(GetI32(vb)));
      return d < 0 ? -1 : (d > 0 ? 1 : 0);
    }
    case 'B':
      return va[0] < vb[0] ? -1 : (va[0] > vb[0] ? 1 : 0);
    case 'C':
    case 'D':
    case 'F':
      return SignOf((long double)GetF64(va) - (long double)GetF64(vb));
    case 'R':
      return SignOf((long double)RealAt(va) - (long double)RealAt(vb));
    case 'S': {
      int lim = f.size - 1;
      if (limit > 0 && limit < lim) lim = limit;
      return CompareText(va, vb, lim, ci);
    }
    default:
      throw EViduDoDBError(mtb_text::kTableOps);
  }
}

int TmtbDBEng::CompareIndexFields(int index, const uint8_t* a, const uint8_t* b) const {
  const TIndexDef& x = def_.indexes[size_t(index)];
  bool ci = x.options & kIndexCaseInsensitive;
  bool desc = x.options & kIndexDescending;
  for (int k = 0; k < x.keyCount; ++k) {
    int f = x.keyFields[size_t(k)];
    int c;
    if (a[f] != 1 || b[f] != 1)
      c = int(a[f]) - int(b[f]);
    else
      c = CompareField(def_.fields[size_t(f)], a, b, ci, 0);
    if (c) return desc ? -c : c;
  }
  return 0;
}

int TmtbDBEng::CompareKeys(int index, const uint8_t* a, const uint8_t* b) {
  int c = CompareIndexFields(index, a, b);
  if (c || index == 0) return c;
  return CompareIndexFields(0, a, b);
}

int TmtbDBEng::ComparePrefix(int index, const uint8_t* key, const uint8_t* prefix) {
  const TIndexDef& x = def_.indexes[size_t(index)];
  for (const KeySegment& s : x.layout) {
    uint32_t opts = s.fromPrimary ? def_.indexes[0].options : x.options;
    bool desc = opts & kIndexDescending;
    bool ci = opts & kIndexCaseInsensitive;
    const TFieldDef& f = def_.fields[size_t(s.field)];
    int pk = key[s.field];
    const uint8_t* p = prefix + s.offset;
    const uint8_t* kv = key + f.offset;
    int c = 0;
    if (pk == 2) {
      c = 1;
    } else {
      switch (f.type) {
        case 'A':
        case 'I': {
          bool pnull = AllZero(p, 4), knull = pk != 1;
          if (pnull || knull) {
            c = int(pnull) - int(knull);
          } else {
            int32_t d = int32_t(uint32_t(GetI32(kv)) - (GetU32(p) ^ kTopBit));
            c = d < 0 ? -1 : (d > 0 ? 1 : 0);
          }
          break;
        }
        case 'C':
        case 'D':
        case 'F': {
          if (s.length < 8) return 0;
          bool pnull = AllZero(p, 8), knull = pk != 1;
          if (pnull || knull)
            c = int(pnull) - int(knull);
          else
            c = SignOf((long double)GetF64(kv) - (long double)GetF64(p));
          break;
        }
        case 'S': {
          uint8_t k0 = pk == 1 ? kv[0] : 0;
          if (pk != 1 || p[0] == 0)
            c = int(k0) - int(p[0]);
          else
            c = CompareText(kv, p, std::min<int>(s.length, f.size), ci);
          break;
        }
        default:
          return 0;  // Boolean and 6-byte real slots leave the order to the record
      }
    }
    if (c) {
      c = c < 0 ? -1 : 1;
      return desc ? -c : c;
    }
  }
  return 0;
}

void TmtbDBEng::MakePrefix(int index, const uint8_t* image, uint8_t* prefix) const {
  std::memset(prefix, 0, kKeyPrefixSize);
  for (const KeySegment& s : def_.indexes[size_t(index)].layout) {
    if (image[s.field] != 1) continue;
    const TFieldDef& f = def_.fields[size_t(s.field)];
    uint8_t* p = prefix + s.offset;
    std::memcpy(p, image + f.offset, size_t(s.length));
    if (IsIntegerType(f.type) && s.length >= 4) {
      p[3] ^= 0x80;
    } else if (IsFloatType(f.type) && s.length >= 8 && GetF64(image + f.offset) == 0.0) {
      p[s.length - 1] = 0x80;
    }
  }
}

void TmtbDBEng::LowPattern(int index, uint8_t* image) const {
  ClearRecord(image);
  auto mark = [&](const TIndexDef& x, bool low) {
    bool desc = x.options & kIndexDescending;
    for (int k = 0; k < x.keyCount; ++k) image[x.keyFields[size_t(k)]] = (desc == low) ? 2 : 0;
  };
  mark(def_.indexes[0], true);
  mark(def_.indexes[size_t(index)], true);
}

void TmtbDBEng::HighPattern(int index, uint8_t* image) const {
  ClearRecord(image);
  auto mark = [&](const TIndexDef& x) {
    bool desc = x.options & kIndexDescending;
    for (int k = 0; k < x.keyCount; ++k) image[x.keyFields[size_t(k)]] = desc ? 0 : 2;
  };
  mark(def_.indexes[0]);
  mark(def_.indexes[size_t(index)]);
}

// ---- cursor -------------------------------------------------------------------------

void TmtbDBEng::LoadCurrent() {
  if (current_ >= 0)
    ReadRecord(current_, WorkBuffer(0));
  else
    ClearRecord(WorkBuffer(0));
}

void TmtbDBEng::MarkEmpty() {
  current_ = -1;
  bof_ = eof_ = true;
  ClearRecord(WorkBuffer(0));
}

void TmtbDBEng::PositionOn(const uint8_t* image) {
  int32_t r = -1;
  Sel().Search(image, &r);
}

int32_t TmtbDBEng::SearchAtOrAfter(TIndex& x, const uint8_t* key) {
  int32_t r = -1;
  x.Search(key, &r);
  return x.RecordAtOrAfter();
}

int32_t TmtbDBEng::SearchAtOrBefore(TIndex& x, const uint8_t* key) {
  int32_t r = -1;
  if (x.Search(key, &r) && r != -1) return r;
  return x.Prior();
}

bool TmtbDBEng::InRange(const uint8_t* image) {
  if (rangeFirst_ == -1 || rangeLast_ == -1) return false;
  return CompareKeys(sel_, image, WorkBuffer(3)) >= 0 && CompareKeys(sel_, image, WorkBuffer(4)) <= 0;
}

void TmtbDBEng::SetFullRange(int n) {
  sel_ = n;
  indexes_.Select(n);
  TIndex& x = Sel();
  LowPattern(n, WorkBuffer(1));
  HighPattern(n, WorkBuffer(2));
  rangeLast_ = x.Last();
  rangeFirst_ = x.First();
  if (rangeFirst_ != -1 && rangeLast_ != -1) {
    ReadRecord(rangeFirst_, WorkBuffer(3));
    ReadRecord(rangeLast_, WorkBuffer(4));
    current_ = rangeFirst_;
    eof_ = false;
  } else {
    rangeFirst_ = rangeLast_ = -1;
    LowPattern(n, WorkBuffer(3));
    HighPattern(n, WorkBuffer(4));
    current_ = -1;
    eof_ = true;
  }
  bof_ = true;
  rangeStart_ = 1;
  absPos_ = 1;
  rangeCount_ = x.EntryCount();
  LoadCurrent();
  ResetBlobs();
}

void TmtbDBEng::SelectIndex(int n) {
  if (n < 0 || n >= IndexCount()) throw Exception("Invalid index number used.");
  SetFullRange(n);
  if (filtering_) {
    FullPass(false);
    FilteredFirst();
  }
}

void TmtbDBEng::CheckRangeEmpty() {
  if (rangeFirst_ != -1 && rangeLast_ != -1 && CompareKeys(sel_, WorkBuffer(4), WorkBuffer(3)) < 0) {
    rangeFirst_ = rangeLast_ = -1;
    rangeCount_ = 0;
    MarkEmpty();
  }
}

void TmtbDBEng::UnfilteredFirst() { UnfilteredEnd(false); }

void TmtbDBEng::UnfilteredLast() { UnfilteredEnd(true); }

// Moves to the range's first or last record; work buffer 3 holds the range's
// lower key, 4 its upper key.
void TmtbDBEng::UnfilteredEnd(bool last) {
  const int32_t target = last ? rangeLast_ : rangeFirst_;
  if (target == -1) {
    MarkEmpty();
    return;
  }
  if (current_ != target) {
    PositionOn(WorkBuffer(last ? 4 : 3));
    current_ = Sel().CurrentRecordNumber();
    if (current_ == -1) current_ = target;
    LoadCurrent();
    ResetBlobs();
  }
  bof_ = !last;
  eof_ = last;
  absPos_ = Sel().AbsolutePosition();
}

void TmtbDBEng::UnfilteredNext() {
  if (eof_) return;
  bof_ = false;
  if (current_ == -1 || current_ == rangeLast_) {
    eof_ = true;
    return;
  }
  int32_t r = Sel().Next();
  if (r == -1) {
    eof_ = true;
    return;
  }
  current_ = r;
  LoadCurrent();
  ResetBlobs();
  ++absPos_;
}

void TmtbDBEng::UnfilteredPrior() {
  if (bof_) return;
  eof_ = false;
  if (current_ == -1 || current_ == rangeFirst_) {
    bof_ = true;
    return;
  }
  int32_t r = Sel().Prior();
  if (r == -1) {
    bof_ = true;
    return;
  }
  current_ = r;
  LoadCurrent();
  ResetBlobs();
  --absPos_;
}

void TmtbDBEng::First() { filtering_ ? FilteredFirst() : UnfilteredFirst(); }
void TmtbDBEng::Last() { filtering_ ? FilteredLast() : UnfilteredLast(); }
void TmtbDBEng::Next() { filtering_ ? FilteredNext() : UnfilteredNext(); }
void TmtbDBEng::Prior() { filtering_ ? FilteredPrior() : UnfilteredPrior(); }

int TmtbDBEng::MoveToPosition(int p) {
  if (p == -1 || current_ == -1) return 0;
  int steps = 0;
  while (current_ != -1 && Position() < p && current_ != rangeLast_) {
    int32_t before = current_;
    Next();
    if (current_ == before) break;
    ++steps;
  }
  while (current_ != -1 && Position() > p && current_ != rangeFirst_) {
    int32_t before = current_;
    Prior();
    if (current_ == before) break;
    ++steps;
  }
  return steps;
}

int TmtbDBEng::Position() const { return current_ == -1 ? 0 : absPos_ - rangeStart_ + 1; }

int TmtbDBEng::RecordCount() {
  if (!open_ && !statusLoaded_) return 0;
  if (filtering_) {
    FullPass(false);
    return filter_.PassCount();
  }
  return rangeCount_;
}

bool TmtbDBEng::GotoRecord(int32_t n) {
  uint8_t* img = WorkBuffer(6);
  try {
    ReadRecord(n, img);
    if (!InRange(img)) return false;
    if (filtering_ && !PassesFilter(n, img)) return false;
    TIndex& x = Sel();
    x.SaveCursor();
    int32_t r = -1;
    if (!x.Search(img, &r) || r != n) {
      x.RestoreCursorQuiet();
      return false;
    }
    current_ = n;
    CopyRecord(img, WorkBuffer(0));
    absPos_ = x.AbsolutePosition();
    bof_ = eof_ = false;
    ResetBlobs();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

int32_t TmtbDBEng::RecordReadable(int32_t n) {
  try {
    ReadRecord(n, scratch_.data());
    return n;
  } catch (const Exception&) {
    return -1;
  }
}

// ---- ranges ---------------------------------------------------------------------------

void TmtbDBEng::SetRangeKey(const std::vector<std::string>& values, int lastField, bool low) {
  uint8_t* key = WorkBuffer(low ? 1 : 2);
  if (low)
    LowPattern(sel_, key);
  else
    HighPattern(sel_, key);
  const TIndexDef& x = def_.indexes[size_t(sel_)];
  try {
    int last = std::min<int>({lastField, x.keyCount - 1, int(values.size()) - 1});
    for (int k = 0; k <= last; ++k) {
      int f = x.keyFields[size_t(k)];
      const TFieldDef& fd = def_.fields[size_t(f)];
      const std::string& t = values[size_t(k)];
      std::memset(key + fd.offset, 0, size_t(fd.size));
      key[f] = 0;
      if (t == "Nil" || t == "Null" || t == "NIL" || t == "NULL" || t.empty()) continue;
      TextToField(t.substr(0, 255), f, key, 255);
    }
  } catch (const Exception&) {
    throw EViduDoDBError(mtb_text::kConvertRange);
  }
}

void TmtbDBEng::SetRangeStart(const std::vector<std::string>& values, int lastField) {
  SetRangeKey(values, lastField, true);
}

void TmtbDBEng::SetRangeEnd(const std::vector<std::string>& values, int lastField) {
  SetRangeKey(values, lastField, false);
}

void TmtbDBEng::ApplyRange() {
  TIndex& x = Sel();
  int32_t first = SearchAtOrAfter(x, WorkBuffer(1));
  int32_t firstPos = first != -1 ? x.AbsolutePosition() : 0;
  int32_t last = SearchAtOrBefore(x, WorkBuffer(2));
  int32_t lastPos = last != -1 ? x.AbsolutePosition() : 0;
  if (first == -1 || last == -1 || lastPos < firstPos) {
    rangeFirst_ = rangeLast_ = -1;
    rangeCount_ = 0;
    CopyRecord(WorkBuffer(1), WorkBuffer(3));
    CopyRecord(WorkBuffer(2), WorkBuffer(4));
    MarkEmpty();
    return;
  }
  rangeFirst_ = first;
  rangeLast_ = last;
  ReadRecord(first, WorkBuffer(3));
  ReadRecord(last, WorkBuffer(4));
  rangeStart_ = firstPos;
  rangeCount_ = lastPos - firstPos + 1;
  PositionOn(WorkBuffer(3));
  current_ = first;
  absPos_ = firstPos;
  bof_ = true;
  eof_ = false;
  LoadCurrent();
  ResetBlobs();
  if (filtering_) {
    FullPass(false);
    FilteredFirst();
  }
}

void TmtbDBEng::CancelRange() {
  SetFullRange(sel_);
  if (filtering_) {
    FullPass(false);
    FilteredFirst();
  }
}

// ---- changes ------------------------------------------------------------------------------

void TmtbDBEng::BeginEdit() { CopyRecord(WorkBuffer(0), WorkBuffer(5)); }

void TmtbDBEng::InsertIntoIndex(int i, int32_t record, const uint8_t* image, bool search) {
  TIndex& x = indexes_.Item(i);
  int32_t at = -1;
  if (search && x.Search(image, &at)) throw EDuplicateKeyError(mtb_text::kKeyViolation);
  if (i == sel_) x.SaveCursor();
  uint8_t prefix[kKeyPrefixSize];
  MakePrefix(i, image, prefix);
  x.Insert(record, x.UsesPrefixes() ? prefix : nullptr);
}

void TmtbDBEng::RecoverCursor() {
  // Back to the stored current record, with the index cursor on it.
  try {
    if (current_ >= 0) {
      LoadCurrent();
      PositionOn(WorkBuffer(0));
      absPos_ = Sel().AbsolutePosition();
    } else {
      ClearRecord(WorkBuffer(0));
    }
  } catch (...) {
    ClearRecord(WorkBuffer(0));
  }
}

void TmtbDBEng::AdjustRangeAfterInsert(int32_t n, const uint8_t* image) {
  TIndex& x = Sel();
  bool wasEmpty = rangeFirst_ == -1 || rangeLast_ == -1;
  bool inLow = CompareKeys(sel_, image, WorkBuffer(1)) >= 0;
  bool inHigh = CompareKeys(sel_, image, WorkBuffer(2)) <= 0;
  bool inRange = inLow && inHigh;
  if (inRange) {
    if (rangeFirst_ == -1 || CompareKeys(sel_, image, WorkBuffer(3)) < 0) {
      rangeFirst_ = n;
      CopyRecord(image, WorkBuffer(3));
    }
    if (rangeLast_ == -1 || CompareKeys(sel_, image, WorkBuffer(4)) > 0) {
      rangeLast_ = n;
      CopyRecord(image, WorkBuffer(4));
    }
  }
  if (rangeFirst_ == -1 || rangeLast_ == -1) {
    rangeCount_ = 0;
    MarkEmpty();
    return;
  }
  if (!inLow || (wasEmpty && !inRange)) {
    PositionOn(WorkBuffer(3));
    current_ = rangeFirst_;
    absPos_ = x.AbsolutePosition();
    rangeStart_ = absPos_;
  } else if (inRange) {
    current_ = n;
    absPos_ = x.AbsolutePosition();
    if (wasEmpty) rangeStart_ = absPos_;
    ++rangeCount_;
  } else {
    PositionOn(WorkBuffer(4));
    current_ = rangeLast_;
    absPos_ = x.AbsolutePosition();
  }
  bof_ = eof_ = false;
}

template <typename Body>
void TmtbDBEng::Change(Body body) {
  bool committing = false;
  int32_t record = current_;
  try {
    body();
    committing = true;
    journal_.Commit();
  } catch (...) {
    // A change that failed after it began writing (or while committing) has
    // left the files as they were, but not the engine's picture of them.
    if (committing || journal_.HasChanges()) {
      journal_.Discard();
      ReloadAfterFailedChange(record);
    }
    throw;
  }
}

void TmtbDBEng::ReloadAfterFailedChange(int32_t record) {
  std::string name = name_;
  uint32_t mode = mode_;
  int sel = sel_;
  bool filtering = filtering_;
  statusLoaded_ = false;  // nothing of the failed change is written at close
  CloseTableFiles();
  if (OpenTableFiles(name, mode, kJournalWaits) != kOpenOk) return;  // closed; the caller reports the failure
  try {
    SelectIndex(sel);
    if (filtering) SetFiltering(true);
    if (record >= 0) GotoRecord(record);
  } catch (...) {
  }
}

void TmtbDBEng::Append() {
  Change([this] { AppendRecord(); });
}

void TmtbDBEng::Post() {
  Change([this] { PostRecord(); });
}

void TmtbDBEng::Delete() {
  Change([this] { DeleteRecord(); });
}

void TmtbDBEng::EmptyTable() {
  Change([this] { EmptyAllRecords(); });
}

void TmtbDBEng::AppendRecord() {
  uint8_t* image = WorkBuffer(0);
  TIndex& sel = Sel();
  try {
    if (def_.autoIncField >= 0) {
      const TFieldDef& f = def_.fields[size_t(def_.autoIncField)];
      image[def_.autoIncField] = 1;
      PutI32(image + f.offset, status_.nextAutoInc);
    }
    // The primary key is checked before anything is written.
    int32_t at = -1;
    if (indexes_.Item(0).Search(image, &at)) throw EDuplicateKeyError(mtb_text::kKeyViolation);
    int32_t n = AllocateRecordNumber();
    // Index 0's cursor still stands where the check found the key's place.
    for (int i = 0; i < IndexCount(); ++i) InsertIntoIndex(i, n, image, i != 0);
    if (!blobs_.empty()) SaveBlobs(n, image);
    WriteRecord(n, image);
    ReleaseRecord(n);
    sel.RestoreCursorQuiet();
    AdjustRangeAfterInsert(n, image);
    RemoveFirstFree();
    if (def_.autoIncField >= 0) ++status_.nextAutoInc;
    ++status_.changeCounter;
    WriteStatus();
    FilterAfterChange(n, image, false);
    Resync();
    ResetBlobs();
  } catch (...) {
    RecoverCursor();
    throw;
  }
}

void TmtbDBEng::RecomputeRangeAfterRemoval(int32_t c, bool wasFirst, bool wasLast) {
  TIndex& x = Sel();
  if (wasFirst && wasLast) {
    rangeFirst_ = rangeLast_ = -1;
    rangeCount_ = 0;
    CopyRecord(WorkBuffer(1), WorkBuffer(3));
    CopyRecord(WorkBuffer(2), WorkBuffer(4));
    MarkEmpty();
    return;
  }
  int32_t cursorRecord = x.RestoreCursor();
  if (wasFirst) {
    rangeFirst_ = SearchAtOrAfter(x, WorkBuffer(1));
    if (rangeFirst_ != -1) ReadRecord(rangeFirst_, WorkBuffer(3));
    cursorRecord = rangeFirst_;
  }
  if (wasLast) {
    rangeLast_ = SearchAtOrBefore(x, WorkBuffer(2));
    if (rangeLast_ != -1) {
      ReadRecord(rangeLast_, WorkBuffer(4));
      rangeCount_ = x.AbsolutePosition() - rangeStart_ + 1;
    } else {
      rangeCount_ = 0;
    }
    cursorRecord = rangeLast_;
  } else {
    --rangeCount_;
  }
  if (rangeFirst_ == -1 || rangeLast_ == -1 || cursorRecord == -1) {
    rangeFirst_ = rangeLast_ = -1;
    rangeCount_ = 0;
    MarkEmpty();
    return;
  }
  current_ = cursorRecord;
  ReadRecord(current_, WorkBuffer(6));
  PositionOn(WorkBuffer(6));
  absPos_ = x.AbsolutePosition();
  bof_ = eof_ = false;
}

void TmtbDBEng::PostRecord() {
  if (current_ == -1) throw EViduDoDBError(mtb_text::kRangeEmpty);
  int32_t c = current_;
  bool wasFirst = c == rangeFirst_;
  bool wasLast = c == rangeLast_;
  uint8_t* image = WorkBuffer(0);
  TIndex& sel = Sel();
  try {
    int32_t live = TmtbRecMgr::RecordCount() - int32_t(FreeList().size());
    if (live == 1) {
      WriteRecord(c, image);
      ReleaseRecord(c);
      indexes_.ResetAll();
      for (int i = 0; i < IndexCount(); ++i) InsertIntoIndex(i, c, image);
      sel.RestoreCursorQuiet();
      rangeFirst_ = rangeLast_ = -1;
      rangeCount_ = 0;
      rangeStart_ = 1;
      AdjustRangeAfterInsert(c, image);
    } else {
      uint8_t* old = WorkBuffer(5);
      ReadRecord(c, old);
      int32_t at = -1;
      if (indexes_.Item(0).Search(image, &at) && at != c) throw EDuplicateKeyError(mtb_text::kKeyViolation);
      std::vector<bool> changed(static_cast<size_t>(IndexCount()));
      for (int i = 0; i < IndexCount(); ++i) changed[size_t(i)] = CompareKeys(i, image, old) != 0;
      for (int i = 0; i < IndexCount(); ++i) {
        if (!changed[size_t(i)]) continue;
        TIndex& x = indexes_.Item(i);
        if (!x.Search(old, &at) || at != c) throw EViduDoDBError(mtb_text::kTableOps);
        if (i == sel_) x.SaveCursor();
        x.Remove();
      }
      WriteRecord(c, image);
      ReleaseRecord(c);
      if (changed[size_t(sel_)]) RecomputeRangeAfterRemoval(c, wasFirst, wasLast);
      for (int i = 0; i < IndexCount(); ++i) {
        if (!changed[size_t(i)]) continue;
        TIndex& x = indexes_.Item(i);
        if (x.Search(image, &at)) throw EViduDoDBError(mtb_text::kTableOps);
        if (i == sel_) x.SaveCursor();
        uint8_t prefix[kKeyPrefixSize];
        MakePrefix(i, image, prefix);
        x.Insert(c, x.UsesPrefixes() ? prefix : nullptr);
      }
      if (changed[size_t(sel_)]) {
        if (sel.RestoreCursor() != c) throw EViduDoDBError(mtb_text::kTableCorrupt);
        AdjustRangeAfterInsert(c, image);
      } else {
        if (wasFirst) CopyRecord(image, WorkBuffer(3));
        if (wasLast) CopyRecord(image, WorkBuffer(4));
      }
    }
    if (!blobs_.empty()) {
      uint8_t* copy = PinRecord(c);
      try {
        if (SaveBlobs(c, copy) > 0) {
          WriteRecord(c, copy);
          ReleaseRecord(c);
        }
      } catch (...) {
        ReleaseRecord(c);
        throw;
      }
      ReleaseRecord(c);
    }
    ++status_.changeCounter;
    WriteStatus();
    FilterAfterChange(c, image, true);
    Resync();
    ResetBlobs();
  } catch (...) {
    RecoverCursor();
    throw;
  }
}

void TmtbDBEng::DeleteRecord() {
  if (current_ == -1 || rangeFirst_ == -1) throw EViduDoDBError(mtb_text::kRangeEmpty);
  int32_t c = current_;
  bool wasFirst = c == rangeFirst_;
  bool wasLast = c == rangeLast_;
  try {
    int32_t live = TmtbRecMgr::RecordCount() - int32_t(FreeList().size());
    if (live == 1) {
      ResetSlots();
      TruncateRecords(-1);
      indexes_.ResetAll();
      rangeFirst_ = rangeLast_ = -1;
      LowPattern(sel_, WorkBuffer(3));
      HighPattern(sel_, WorkBuffer(4));
      rangeCount_ = 0;
      ClearFreeList();
      if (blobFile_.IsOpen()) blobFile_.ClearBlobFile();
      MarkEmpty();
    } else {
      uint8_t* old = WorkBuffer(5);
      ReadRecord(c, old);
      for (int i = 0; i < IndexCount(); ++i) {
        TIndex& x = indexes_.Item(i);
        int32_t at = -1;
        if (!x.Search(old, &at) || at != c) throw EViduDoDBError(mtb_text::kTableOps);
        if (i == sel_) x.SaveCursor();
        x.Remove();
      }
      FreeBlobs(old);
      if (InFreeList(c)) throw EViduDoDBError(mtb_text::kTableOps);
      try {
        FreeRecord(c);
      } catch (...) {
        current_ = -1;
        throw;
      }
      if (filtering_ && filter_.Get(c) == TFilterList::kPasses && filter_.PassCount() > 0)
        filter_.SetPassCount(filter_.PassCount() - 1);
      if (filtering_) filter_.Forget(c);
      RecomputeRangeAfterRemoval(c, wasFirst, wasLast);
    }
    ++status_.changeCounter;
    WriteStatus();
    if (filtering_ && filter_.PassCount() == 0) MarkEmpty();
    Resync();
    ResetBlobs();
  } catch (...) {
    RecoverCursor();
    throw;
  }
}

void TmtbDBEng::EmptyAllRecords() {
  ResetSlots();
  TruncateRecords(-1);
  indexes_.ResetAll();
  ClearFreeList();
  if (filtering_) filter_.Clear();
  status_.nextAutoInc = 0;
  if (blobFile_.IsOpen()) blobFile_.ClearBlobFile();
  ResetBlobs();
  SetFullRange(0);
}

// ---- locating ----------------------------------------------------------------------------

int TmtbDBEng::FindIndexForFields(std::vector<int>& fields, bool caseInsensitive) const {
  size_t m = fields.size();
  if (m == 0) return -1;
  for (int n = IndexCount() - 1; n >= 0; --n) {
    const TIndexDef& x = def_.indexes[size_t(n)];
    if (bool(x.options & kIndexCaseInsensitive) != caseInsensitive) continue;
    if (size_t(x.keyCount) < m) continue;
    std::vector<int> key(x.keyFields.begin(), x.keyFields.begin() + long(m));
    std::vector<int> a = key, b = fields;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a != b) continue;
    fields = key;
    return n;
  }
  return -1;
}

bool TmtbDBEng::LocateMatches(const std::vector<int>& fields, const uint8_t* key, const uint8_t* rec, bool ci,
                              int partialLength) const {
  for (size_t i = 0; i < fields.size(); ++i) {
    int f = fields[i];
    if (f < 0 || f >= FieldCount()) return false;
    bool kv = key[f] == 1, rv = rec[f] == 1;
    if (kv && rv) {
      const TFieldDef& fd = def_.fields[size_t(f)];
      int limit = (i + 1 == fields.size() && partialLength > 0 && fd.type == 'S') ? partialLength : 0;
      if (CompareField(fd, key, rec, ci, limit) != 0) return false;
    } else if (kv != rv) {
      return false;
    }
  }
  return true;
}

bool TmtbDBEng::LocateByFields(const std::vector<int>& fields, uint8_t* key, bool moveCursor, bool caseInsensitive,
                               int partialLength, int index) {
  if (!open_) return false;
  TIndex& sel = Sel();
  if (index < 0) {
    bool bof = bof_, eof = eof_;
    int32_t cur = current_, abs = absPos_;
    sel.SaveCursor();
    try {
      bool found = false;
      First();
      while (current_ != -1) {
        if (LocateMatches(fields, key, WorkBuffer(0), caseInsensitive, partialLength)) {
          found = true;
          break;
        }
        int32_t before = current_;
        Next();
        if (eof_ || current_ == before) break;
      }
      if (found) {
        CopyRecord(WorkBuffer(0), key);
        if (moveCursor) return true;
      }
      current_ = cur;
      bof_ = bof;
      eof_ = eof;
      absPos_ = abs;
      sel.RestoreCursorQuiet();
      LoadCurrent();
      ResetBlobs();
      return found;
    } catch (...) {
      current_ = cur;
      bof_ = bof;
      eof_ = eof;
      absPos_ = abs;
      sel.RestoreCursorQuiet();
      try {
        LoadCurrent();
      } catch (...) {
      }
      return false;
    }
  }
  try {
    if (index >= IndexCount()) return false;
    if (current_ == -1) throw EViduDoDBError(mtb_text::kRangeEmpty);
    const TIndexDef& xd = def_.indexes[size_t(index)];
    if (xd.options & kIndexDescending)
      for (int k = 0; k < xd.keyCount; ++k)
        if (key[xd.keyFields[size_t(k)]] != 1) key[xd.keyFields[size_t(k)]] = 2;
    TIndex& x = indexes_.Item(index);
    sel.SaveCursor();
    int32_t r = -1;
    if (!x.Search(key, &r)) r = x.RecordAtOrAfter();
    // Searching the selected index itself leaves its cursor on the record.
    bool onRecord = index == sel_;
    if (!onRecord) sel.RestoreCursorQuiet();
    auto reject = [&] {
      if (onRecord) sel.RestoreCursorQuiet();
      return false;
    };
    if (r == -1) return reject();
    uint8_t* img = WorkBuffer(6);
    if (const uint8_t* seen = x.LastReadImage(r))
      CopyRecord(seen, img);  // read by the search a moment ago
    else
      ReadRecord(r, img);
    if (!InRange(img) || !LocateMatches(fields, key, img, caseInsensitive, partialLength)) return reject();
    if (filtering_ && !PassesFilter(r, img)) return reject();
    CopyRecord(img, key);
    if (moveCursor) {
      if (!onRecord) PositionOn(img);
      current_ = r;
      CopyRecord(img, WorkBuffer(0));
      bof_ = eof_ = false;
      absPos_ = sel.AbsolutePosition();
      ResetBlobs();
    } else {
      sel.RestoreCursorQuiet();
    }
    return true;
  } catch (...) {
    try {
      RecoverCursor();
    } catch (...) {
    }
    return false;
  }
}

// ---- blobs --------------------------------------------------------------------------------

TBlob* TmtbDBEng::FetchBlob(int field, int32_t record, const uint8_t* image) {
  if (!blobFile_.IsOpen() || field < 0 || field >= int(blobOfField_.size()) || blobOfField_[size_t(field)] < 0)
    return nullptr;
  TBlob& b = *blobs_[size_t(blobOfField_[size_t(field)])];
  if (b.GetState() == TBlob::kNotLoaded || b.Record() != record) {
    const uint8_t* img = image;
    if (!img) {
      ReadRecord(record, scratch_.data());
      img = scratch_.data();
    }
    if (img[field] == 1) {
      int32_t first = GetI32(img + def_.fields[size_t(field)].offset);
      TBlobFile::ValueInfo info = blobFile_.ReadValueInfo(first);
      if (info.owner != record) throw EBlobError(mtb_text::kBlobAccess);
      blobFile_.ReadValue(first, b.Data());
    } else {
      b.Data().clear();
    }
    b.SetState(TBlob::kLoaded);
    b.SetRecord(record);
  }
  return &b;
}

int TmtbDBEng::SaveBlobs(int32_t record, uint8_t* image) {
  int changes = 0;
  if (!blobFile_.IsOpen()) return 0;
  for (auto& bp : blobs_) {
    TBlob& b = *bp;
    if (b.GetState() != TBlob::kChanged) continue;
    int f = b.Field();
    uint8_t* slot = image + def_.fields[size_t(f)].offset;
    if (b.Data().size() > size_t(INT32_MAX)) throw EBlobError(mtb_text::kBlobAccess);
    int32_t size = int32_t(b.Data().size());
    if (image[f] == 1) {
      if (size > 0) {
        if (blobFile_.RewriteValue(GetI32(slot), size, b.Data().data()) != GetI32(slot))
          throw EBlobError(mtb_text::kBlobAccess);
      } else {
        blobFile_.FreeValue(GetI32(slot));
        PutI32(slot, 0);
        image[f] = 0;
        ++changes;
      }
    } else if (size > 0) {
      PutI32(slot, blobFile_.WriteNewValue(size, b.Data().data(), record, f));
      image[f] = 1;
      ++changes;
    }
    b.SetState(TBlob::kLoaded);
    b.SetRecord(record);
  }
  return changes;
}

void TmtbDBEng::FreeBlobs(const uint8_t* image) {
  if (!blobFile_.IsOpen()) return;
  for (auto& b : blobs_) {
    int f = b->Field();
    if (image[f] == 1) blobFile_.FreeValue(GetI32(image + def_.fields[size_t(f)].offset));
  }
}

void TmtbDBEng::ResetBlobs() {
  for (auto& b : blobs_) b->Reset();
}

void TmtbDBEng::UpdateBlobPointer(int32_t record, int32_t field, int32_t offset) {
  if (field < 0 || field >= FieldCount() || !IsBlobType(def_.fields[size_t(field)].type))
    throw EBlobError(mtb_text::kBlobAccess);
  std::vector<uint8_t> image(static_cast<size_t>(RecordLength()));
  ReadRecord(record, image.data());
  image[size_t(field)] = 1;
  PutI32(&image[size_t(def_.fields[size_t(field)].offset)], offset);
  WriteRecord(record, image.data());
  ReleaseRecord(record);
}

// ---- filtering ------------------------------------------------------------------------------

void TmtbDBEng::SetFilterCallbacks(TRecordFilter expression, TRecordFilter onFilterRecord) {
  filter_.SetCallbacks(std::move(expression), std::move(onFilterRecord));
}

void TmtbDBEng::SetActiveFilters(bool onFilterRecordActive, bool expressionActive) {
  filter_.SetActive(onFilterRecordActive, expressionActive);
}

bool TmtbDBEng::PassesFilter(int32_t n, const uint8_t* image) { return filter_.Passes(n, image); }

void TmtbDBEng::FullPass(bool force) {
  filter_.SetPassCount(0);
  int32_t cur = current_, abs = absPos_;
  bool bof = bof_, eof = eof_;
  TIndex& x = Sel();
  x.SaveCursor();
  if (rangeFirst_ != -1) {
    bof_ = false;
    current_ = -2;  // force the search onto the range's first record
    UnfilteredFirst();
    int64_t limit = int64_t(KeptRecordCount()) + 1;
    for (int64_t steps = 0; current_ >= 0; ++steps) {
      if (steps > limit) throw Exception(mtb_text::kTableCorrupt);
      int32_t r = current_;
      TFilterList::State s = filter_.Get(r);
      if (s == TFilterList::kUnknown || force)
        filter_.EvaluateAndRecord(r, WorkBuffer(0), true);
      else if (s == TFilterList::kPasses && filter_.RecordCallback(WorkBuffer(0)))
        filter_.CountOne();
      if (r == rangeLast_) break;
      UnfilteredNext();
      if (eof_) break;
    }
  }
  current_ = cur;
  absPos_ = abs;
  bof_ = bof;
  eof_ = eof;
  x.RestoreCursorQuiet();
  LoadCurrent();
  if (filter_.PassCount() == 0) MarkEmpty();
}

void TmtbDBEng::SetFiltering(bool on) {
  if (on) {
    if (!filter_.AnyActive()) throw EViduDoDBError(mtb_text::kFilterOps);
    filter_.Clear();
    filter_.Size(KeptRecordCount() + 1);
    filtering_ = true;
    FullPass(true);
    return;
  }
  filter_.Clear();
  filtering_ = false;
  if (current_ == -1 && rangeFirst_ != -1) {
    int32_t r = Sel().CurrentRecordNumber();
    if (r >= 0) {
      current_ = r;
      absPos_ = Sel().AbsolutePosition();
      LoadCurrent();
    }
  }
  CheckRangeEmpty();
  if (current_ == -1 && !bof_) UnfilteredFirst();
}

bool TmtbDBEng::FilteredMove(bool forward, bool testCurrent, bool move) {
  TIndex& x = Sel();
  x.SaveCursor();
  int64_t limit = int64_t(KeptRecordCount()) + 1;
  int32_t boundary = forward ? rangeLast_ : rangeFirst_;
  int32_t r = current_;
  bool passes = false;
  uint8_t* img = WorkBuffer(6);
  if (r >= 0 && testCurrent) {
    ReadRecord(r, img);
    passes = PassesFilter(r, img);
  }
  for (int64_t steps = 0; !passes && r >= 0 && r != boundary;) {
    if (++steps > limit) throw Exception(mtb_text::kTableCorrupt);
    r = forward ? x.Next() : x.Prior();
    if (r < 0) break;
    ReadRecord(r, img);
    passes = PassesFilter(r, img);
  }
  if (passes && move) {
    current_ = r;
    absPos_ = x.AbsolutePosition();
    bof_ = eof_ = false;
    CopyRecord(img, WorkBuffer(0));
    ResetBlobs();
  } else {
    x.RestoreCursorQuiet();
  }
  return passes;
}

void TmtbDBEng::FilteredFirst() {
  bof_ = false;
  CheckRangeEmpty();
  current_ = -2;
  UnfilteredFirst();
  found_ = current_ >= 0 && FilteredMove(true, true, true);
  if (!found_) MarkEmpty();
  bof_ = true;
}

void TmtbDBEng::FilteredLast() {
  eof_ = false;
  CheckRangeEmpty();
  current_ = -2;
  UnfilteredLast();
  found_ = current_ >= 0 && FilteredMove(false, true, true);
  if (!found_) MarkEmpty();
  eof_ = true;
}

void TmtbDBEng::FilteredNext() {
  if (eof_) {
    found_ = false;
    return;
  }
  found_ = FilteredMove(true, false, true);
  bof_ = false;
  if (!found_) eof_ = true;
}

void TmtbDBEng::FilteredPrior() {
  if (bof_) {
    found_ = false;
    return;
  }
  found_ = FilteredMove(false, false, true);
  eof_ = false;
  if (!found_) bof_ = true;
}

void TmtbDBEng::FilterAfterChange(int32_t n, const uint8_t* image, bool reevaluate) {
  if (!filtering_) return;
  if (reevaluate) {
    if (filter_.Get(n) == TFilterList::kPasses && filter_.PassCount() > 0)
      filter_.SetPassCount(filter_.PassCount() - 1);
    filter_.Forget(n);
  }
  filter_.EvaluateAndRecord(n, image, InRange(image));
  if (filter_.PassCount() == 0) MarkEmpty();
}

void TmtbDBEng::Resync() {
  if (filtering_ && current_ >= 0) {
    ReadRecord(current_, WorkBuffer(6));
    if (!PassesFilter(current_, WorkBuffer(6))) {
      if (!FilteredMove(true, false, true) && !FilteredMove(false, false, true)) MarkEmpty();
    }
  }
  LoadCurrent();
}

// ---- text conversion ----------------------------------------------------------------------

void TmtbDBEng::TextToField(const std::string& text, int n, uint8_t* image, int maxLength) const {
  if (text.empty()) return;
  const TFieldDef& f = def_.fields[size_t(n)];
  uint8_t* v = image + f.offset;
  switch (f.type) {
    case 'A':
    case 'I': {
      int64_t x = TextToInt64(text);
      if (x < INT32_MIN || x > INT32_MAX) throw EConvertError("'" + text + "' is not a valid integer value");
      PutI32(v, int32_t(x));
      break;
    }
    case 'B': {
      std::string u = text;
      for (char& c : u) c = char(std::toupper(uint8_t(c)));
      if (u == "TRUE")
        v[0] = 1;
      else if (u == "FALSE")
        v[0] = 0;
      else
        throw EMTBError(std::string(" is not a valid data value") + " " + text);
      v[1] = 0;
      break;
    }
    case 'C': {
      std::string t = text;
      size_t d = t.find('$');
      if (d != std::string::npos) t.erase(d, 1);
      PutF64(v, TextToFloat(t));
      break;
    }
    case 'D':
      PutF64(v, IsoToDateTime(text));
      break;
    case 'F':
      PutF64(v, TextToFloat(text));
      break;
    case 'R': {
      Real48 r = DoubleToReal48(TextToFloat(text));
      std::memcpy(v, r.data(), kReal48Size);
      break;
    }
    case 'S': {
      size_t limit = size_t(std::max(0, f.size - 1));
      if (maxLength >= 0 && size_t(maxLength) < limit) limit = size_t(maxLength);
      size_t len = std::min(limit, text.size());
      std::memset(v, 0, size_t(f.size));
      std::memcpy(v, text.data(), len);
      break;
    }
    default:
      throw EMTBError("Invalid field type for field ");
  }
  image[n] = 1;
}

}  // namespace hf
