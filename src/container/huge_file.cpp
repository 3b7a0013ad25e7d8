/*
 * Maps one logical stream position onto a chain of part files, each a header followed by data
 * bytes. Opening creates part 0 or follows the names in the headers, then puts a writable disk
 * stream under the rollback journal. Reads and writes turn position_ into a part and file offset
 * through Locate; Write and SetSize lengthen the chain with AddPartFile, and SetSize shortens it
 * with DeleteLastPartFile. parts_ and partNames_ run in parallel and must change together. Outside
 * a transaction, Flush and Close commit through CommitHeld, which also removes dropped files;
 * Rollback rebuilds the chain from disk.
 */
#include "container/huge_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "common/byte_order.h"
#include "common/exception.h"
#include "container/cfs_journal.h"
#include "platform/file.h"

namespace hf {

namespace {

// Opens a part without raising: false, with the cause in the part's
// LastError, when a disk part cannot be opened.
bool OpenPart(TAbstractFile& part, bool create) {
  // Only a disk part reports failure through the result; another kind goes through Open and counts
  // as opened.
  if (auto* disk = dynamic_cast<TDiskFile*>(&part)) return disk->TryOpen(create);
  part.Open(create);
  return true;
}

// False when the part could not be given the length (disk full, read-only,
// out of memory).
bool SetPartSize(TAbstractFile& part, int64_t size) {
  // Turning the exception into false lets SetSize stop its loop and recount what the parts really
  // hold.
  try {
    part.SetSize(size);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

constexpr int64_t kLargeFilePartSize = 9223372036854775806LL;  // 2^63 - 2
// 2^32 - 1, the longest file FAT32 can record.
constexpr int64_t kFat32PartSize = 4294967295LL;

std::string BaseName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

}  // namespace

int64_t TCfsHugeFile::DefaultPartSize(const std::string& fileName) {
  VolumeInfo info;
  if (!GetVolumeInfo(fileName, &info)) return kFallbackPartSize;
  int64_t size;
  switch (info.fileSystemType) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0x2FC12FC1:  // zfs
    case 0xF2F52010:  // f2fs
    case 0x794C7630:  // overlayfs
    case 0x5346544E:  // ntfs
    case 0x7366746E:  // ntfs3
    case 0x6969:      // nfs
    case 0xFF534D42:  // cifs
    case 0xFE534D42:  // smb2
    case 0x65735546:  // fuse
      size = kLargeFilePartSize;
      break;
    case 0x4D44:  // vfat, msdos (FAT32 as well as FAT16)
      size = kFat32PartSize;
      break;
    case 0x9660:  // iso9660 (CD file system)
      size = kFallbackPartSize;
      break;
    case 0x15013346:  // udf
      size = info.freeBytes;
      break;
    default:
      size = kFallbackPartSize;
  }
  // The free byte count used for udf can be 0, which would otherwise reach the constructor and
  // fail its minimum check.
  return size <= 0 ? kFallbackPartSize : size;
}

TCfsHugeFile::TCfsHugeFile(std::string fileName, int64_t partSize, bool inMemory, bool exclusive,
                           bool readOnly)
    : fileName_(std::move(fileName)), exclusive_(exclusive), readOnly_(readOnly), inMemory_(inMemory) {
  // The default is filled in before the minimum check. Part size and q_ as set here govern only a
  // newly created stream, since OpenParts replaces both from the header of part 0. The minimum of
  // 380 leaves 100 data bytes per part.
  if (partSize == -1) partSize = DefaultPartSize(fileName_);
  if (partSize < kMinPartSize)
    throw Exception("File part size is too small. Minimal part size is " + std::to_string(kMinPartSize));
  partSize_ = partSize;
  q_ = partSize - kPartHeaderSize;
}

TCfsHugeFile::~TCfsHugeFile() {
  try {
    Close();  // commits what is held outside a transaction
    // Close keeps the parts of an in-memory stream in the list, so they are released here.
    parts_.clear();
  } catch (...) {
  }
}

// Ends in a slash, or is empty for a bare file name, so that Directory() + name is a usable path
// in both cases.
std::string TCfsHugeFile::Directory() const {
  std::string dir = std::filesystem::path(fileName_).parent_path().string();
  return dir.empty() ? std::string() : dir + "/";
}

// Builds the part without opening it. Whenever inMemory_ is false the result is a TDiskFile, and
// the static casts in Enlist, Withdraw, ReadScattered and WriteGathered rely on that.
std::unique_ptr<TAbstractFile> TCfsHugeFile::MakePart(const std::string& name) const {
  if (inMemory_) return std::make_unique<TMemoryFile>(name, exclusive_, readOnly_, nullptr);
  return std::make_unique<TDiskFile>(name, exclusive_, readOnly_, nullptr,
                                     TDiskFile::WriterSharing::kDenyNone);
}

// With part size 380 (Q = 100) and S = 30, position 60 gives part 0, offset 30 + 280 + 60 = 370,
// 10 bytes left; position 70 gives part 1, offset 280, 100 left. The part index may lie past the
// end of parts_, so callers check it before use.
TCfsHugeFile::Location TCfsHugeFile::Locate(int64_t p) const {
  int64_t k = (p + start_) / q_;
  if (k == 0) return {0, start_ + kPartHeaderSize + p, q_ - start_ - p};
  int64_t o = (p + start_) % q_;
  return {size_t(k), o + kPartHeaderSize, q_ - o};
}

// Locates the last byte rather than the size itself, so a stream that ends on a part boundary gets
// no empty extra part. With Q = 100 and S = 0, size 200 gives part 1 with length 380, whereas
// Locate(200) would name part 2. An empty stream still keeps part 0 with its header.
TCfsHugeFile::Location TCfsHugeFile::EndOf(int64_t size) const {
  if (size <= 0) return {0, start_ + kPartHeaderSize, 0};
  Location last = Locate(size - 1);
  return {last.part, last.physical + 1, 0};
}

// The zeroed buffer terminates the name, which is cut to 260 bytes. The part's own position is put
// back afterwards.
bool TCfsHugeFile::WritePartHeader(TAbstractFile& part, int64_t at, const std::string& nextName) {
  uint8_t header[kPartHeaderSize] = {};
  std::memcpy(header, kPartSignature, kSignatureSize);
  PutI64(header + kPartSizeOffset, partSize_);
  std::memcpy(header + kNextPartOffset, nextName.data(),
              std::min<size_t>(nextName.size(), kNextPartSize - 1));
  int64_t saved = part.Position();
  part.Seek(at);
  bool ok = part.Write(header, kPartHeaderSize) == kPartHeaderSize;
  part.Seek(saved);
  return ok;
}

// Tries k, k + 1 and so on. A dropped part's file stays on disk until the commit, so the existence
// check also keeps its name from being reused while the committed chain still needs it. Numbers
// can therefore have gaps, and only the recorded names tell the order.
std::string TCfsHugeFile::NewPartName(size_t k) const {
  for (size_t n = k;; ++n) {
    std::string name = BaseName(fileName_) + std::to_string(n);
    bool taken = std::find(partNames_.begin(), partNames_.end(), name) != partNames_.end();
    if (!taken && (inMemory_ || !FileExists(Directory() + name))) return name;
  }
}

// The new part gets its header before the previous part is made to name it, and it joins the lists
// only when both writes succeeded. Otherwise it is withdrawn, closed and deleted, and the lists
// stay as they were.
bool TCfsHugeFile::AddPartFile() {
  size_t k = parts_.size();
  std::string name = k == 0 ? BaseName(fileName_) : NewPartName(k);
  std::string path = k == 0 ? fileName_ : Directory() + name;
  auto part = MakePart(path);
  if (!OpenPart(*part, true)) return false;
  // Enlisted before its first write, so the header already goes through the journal. For part 0 of
  // a new stream there is no journal yet and this does nothing.
  Enlist(*part, true);
  if (!WritePartHeader(*part, PartBase(k), std::string()) ||
      (k > 0 && !WritePartHeader(*parts_[k - 1], PartBase(k - 1), name))) {
    Withdraw(*part);
    part->Close();
    if (!inMemory_) DeleteFile(path);
    return false;
  }
  // Remembered so that Rollback can delete the file. Part 0 is left out because it is the stream's
  // own file.
  if (journal_ && k > 0) createdParts_.push_back(path);
  parts_.push_back(std::move(part));
  partNames_.push_back(name);
  return true;
}

void TCfsHugeFile::Enlist(TAbstractFile& part, bool created) {
  // The cast holds because a journal exists only for streams on disk.
  if (journal_) journal_->Enlist(static_cast<TDiskFile&>(part).Handle(), created);
}

void TCfsHugeFile::Withdraw(TAbstractFile& part) {
  if (journal_) journal_->Withdraw(static_cast<TDiskFile&>(part).Handle());
}

void TCfsHugeFile::StartJournal(bool created) {
  if (inMemory_ || readOnly_) return;
  journal_ =
      std::make_unique<RollbackJournal>(CfsJournalPath(fileName_), kCfsJournalMagic, BaseName(fileName_));
  for (auto& part : parts_) Enlist(*part, created);
}

// S is subtracted once, as only part 0 carries foreign bytes before its header. With S = 30, parts
// of 380 and 330 bytes give 100 + 50 - 30 = 120.
void TCfsHugeFile::RecountSize() {
  int64_t total = 0;
  for (auto& part : parts_) total += part->Size() - kPartHeaderSize;
  size_ = std::max<int64_t>(0, total - start_);
  position_ = std::min(position_, size_);
}

// Needs journal_ to be set. Returns whether the journal was kept, which can be true only with a
// non-empty keptPath.
bool TCfsHugeFile::CommitHeld(const std::string& keptPath) {
  bool kept = false;
  try {
    if (keptPath.empty())
      journal_->Commit();
    else
      journal_->CommitKeeping(keptPath, &kept);
  } catch (...) {
    // The files are as at the last commit (or the journal is hot); the part
    // list must be too.
    inTransaction_ = true;
    // An error from the roll-back is swallowed so that the caller sees the cause of the failed
    // commit.
    try {
      Rollback();
    } catch (...) {
    }
    throw;
  }
  // Only now do the stored headers no longer name these files. Parts created since the last commit
  // belong to the committed chain from here on, so their list is emptied without deleting them.
  for (const std::string& path : droppedParts_) DeleteFile(path);
  droppedParts_.clear();
  createdParts_.clear();
  return kept;
}

void TCfsHugeFile::Commit() {
  // Cleared first, so the transaction is over even when the commit raises.
  inTransaction_ = false;
  CommitHeld();
}

bool TCfsHugeFile::CommitKeepingJournal(const std::string& keptPath) {
  inTransaction_ = false;
  return CommitHeld(keptPath);
}

// The order matters: held changes are discarded and the parts withdrawn while their files are
// open, then the parts are closed, the files made since the last commit deleted, and the chain
// read again. Dropped parts are merely forgotten, since the committed chain still names them; one
// both created and dropped since then is in createdParts_ too and is deleted through it.
void TCfsHugeFile::Rollback() {
  inTransaction_ = false;
  journal_->Discard();
  for (auto& part : parts_) Withdraw(*part);
  parts_.clear();
  partNames_.clear();
  for (const std::string& path : createdParts_) DeleteFile(path);
  createdParts_.clear();
  droppedParts_.clear();
  // A chain that ends early is accepted as long as part 0 opened; only an empty list is fatal.
  if (!OpenParts() && parts_.empty()) {
    open_ = false;
    throw Exception("TCfsHugeFile.Rollback - " + fileName_ +
                    " cannot be opened again: " + FileErrorCause(openError_));
  }
  // The reopened parts have new handles, which the journal does not know yet.
  for (auto& part : parts_) Enlist(*part, false);
  RecountSize();
}

void TCfsHugeFile::DeleteLastPartFile() {
  if (parts_.size() <= 1) throw Exception("TCfsHugeFile.DeleteLastPartFile - No parts to delete.");
  // Copied first, because pop_back destroys the part object.
  std::string path = parts_.back()->FileName();
  Withdraw(*parts_.back());
  parts_.back()->Close();
  parts_.pop_back();
  partNames_.pop_back();
  // Under a journal the part goes only once the shorter chain is committed.
  if (journal_)
    droppedParts_.push_back(path);
  else if (!inMemory_)
    DeleteFile(path);
  // The part before it is now the last, so its next name must become empty or opening would look
  // for the removed file.
  WritePartHeader(*parts_.back(), PartBase(parts_.size() - 1), std::string());
}

// Looks for the first four signature bytes, then checks both full signatures 280 bytes apart. A
// candidate that fails the comparison does not end the search.
int64_t TCfsHugeFile::FindStartOffset(TAbstractFile& file) {
  int64_t size = file.Size();
  std::vector<uint8_t> chunk(kSearchChunk);
  int64_t base = 0;
  while (base < size) {
    file.Seek(base);
    int64_t n = file.Read(chunk.data(), kSearchChunk);
    if (n <= 0) break;
    for (int64_t i = 0; i + 4 <= n; ++i) {
      if (std::memcmp(chunk.data() + i, "AAMV", 4) != 0) continue;
      int64_t c = base + i;
      // Later candidates would have even less room behind them, so the search can end here.
      if (size - c < kPartHeaderSize + kSignatureSize) return 0;
      uint8_t a[kSignatureSize], b[kSignatureSize];
      file.Seek(c);
      if (file.Read(a, kSignatureSize) != kSignatureSize) return 0;
      file.Seek(c + kPartHeaderSize);
      if (file.Read(b, kSignatureSize) != kSignatureSize) return 0;
      if (std::memcmp(a, kPartSignature, kSignatureSize) == 0 &&
          std::memcmp(b, kContainerSignature, kSignatureSize) == 0)
        return c;
    }
    if (n < kSearchChunk) break;
    // The next chunk repeats the last 3 bytes, one less than the 4 compared. After a chunk of
    // 65535 bytes at base 0 it starts at 65532, the first offset the inner loop could not test.
    base += n - 3;  // a signature may straddle two chunks
  }
  return 0;
}

FileError TCfsHugeFile::PartError() const {
  for (const auto& part : parts_) {
    if (part->LastError() != FileError::kNone) return part->LastError();
  }
  return FileError::kNone;
}

// True only when the chain ends at a part with an empty next name. On false the parts accepted so
// far stay in the lists, and the caller decides whether such a shorter chain will do.
bool TCfsHugeFile::OpenParts() {
  openError_ = FileError::kNone;
  std::string path = fileName_;
  std::string name = BaseName(fileName_);
  for (size_t k = 0;; ++k) {
    std::unique_ptr<TAbstractFile> part;
    if (inMemory_) {
      // An in-memory stream reads each disk file once, read-only, and works on the copy.
      TDiskFile disk(path, false, true, nullptr);
      if (!disk.TryOpen(false)) return false;
      part = MakePart(path);
      OpenPart(*part, true);
      part->CopyFrom(disk, 0);
    } else {
      part = MakePart(path);
      if (!OpenPart(*part, false)) {
        openError_ = part->LastError();
        return false;
      }
    }
    // Must come before PartBase, which returns start_ for part 0.
    if (k == 0) start_ = FindStartOffset(*part);
    int64_t base = PartBase(k);
    uint8_t header[kPartHeaderSize];
    part->Seek(base);
    if (part->Size() - base < kPartHeaderSize || part->Read(header, kPartHeaderSize) != kPartHeaderSize ||
        std::memcmp(header, kPartSignature, kSignatureSize) != 0)
      return false;
    if (k == 0) {
      int64_t partSize = GetI64(header + kPartSizeOffset);
      // Part 0 must have room for data after the start offset: with part size 380, a start offset
      // of 100 or more is refused.
      if (partSize < kMinPartSize || partSize - kPartHeaderSize <= start_) return false;
      partSize_ = partSize;
      q_ = partSize - kPartHeaderSize;
    }
    header[kPartHeaderSize - 4] = 0;  // the name field ends within the header
    std::string next(reinterpret_cast<const char*>(header + kNextPartOffset));
    // A part that names a successor must be full, since Locate assumes it. A shorter one stays in
    // the list, but the chain stops there.
    bool full = part->Size() >= partSize_;
    parts_.push_back(std::move(part));
    partNames_.push_back(name);
    if (next.empty()) return true;
    if (!full) return false;
    // A name that leads out of the directory, or back to a part already in
    // the chain, ends the chain: a damaged header must not loop or escape.
    if (next.find('/') != std::string::npos || next == "." || next == ".." ||
        std::find(partNames_.begin(), partNames_.end(), next) != partNames_.end())
      return false;
    name = next;
    path = Directory() + next;
  }
}

// Reads the next name from each file before deleting it, as nothing else records the chain. A file
// without a valid header is deleted as well, but the walk ends there.
void TCfsHugeFile::DeleteAllParts() {
  if (inMemory_) {
    parts_.clear();
    partNames_.clear();
    return;
  }
  std::string path = fileName_;
  std::vector<std::string> seen;
  for (size_t k = 0;; ++k) {
    std::string next;
    {
      TDiskFile part(path, false, true, nullptr);
      if (!part.TryOpen(false)) return;
      uint8_t header[kPartHeaderSize];
      part.Seek(k == 0 ? start_ : 0, SeekOrigin::kBegin);
      bool ok = part.Read(header, kPartHeaderSize) == kPartHeaderSize &&
                std::memcmp(header, kPartSignature, kSignatureSize) == 0;
      if (ok) {
        header[kPartHeaderSize - 4] = 0;
        next = reinterpret_cast<const char*>(header + kNextPartOffset);
      }
    }
    if (!DeleteFile(path)) return;
    seen.push_back(BaseName(path));
    if (next.empty() || next.find('/') != std::string::npos ||
        std::find(seen.begin(), seen.end(), next) != seen.end())
      return;
    path = Directory() + next;
  }
}

bool TCfsHugeFile::InternalOpen(bool create, bool tolerant) {
  if (open_) throw Exception("TCfsHugeFile.InternalOpen - File is already open.");
  if (inMemory_ && !parts_.empty() && !create) {
    // In memory the parts outlive Close: reopening keeps them.
  } else {
    if (!parts_.empty()) throw Exception("TCfsHugeFile.InternalOpen - File was not closed.");
    if (create) {
      DeleteAllParts();
      start_ = 0;
      if (!AddPartFile()) return false;
      size_ = 0;
      // Started only after part 0 has its header, so that first write is made directly and not
      // through the journal.
      StartJournal(true);
    } else {
      bool ok = OpenParts();
      // Even a tolerant open needs part 0.
      if (parts_.empty() || (!ok && !tolerant)) {
        parts_.clear();
        partNames_.clear();
        return false;
      }
      StartJournal(false);
    }
  }
  if (!create) {
    int64_t total = 0;
    for (auto& part : parts_) total += part->Size() - kPartHeaderSize;
    size_ = std::max<int64_t>(0, total - start_);
  }
  position_ = 0;
  open_ = true;
  return true;
}

void TCfsHugeFile::Close() {
  if (journal_) {
    // Closing cannot report a failed commit: callers flush first.
    try {
      if (!inTransaction_) CommitHeld();
    } catch (...) {
    }
    // The journal goes before the parts are cleared, because it works on their open files.
    journal_->Close();
    journal_.reset();
    inTransaction_ = false;
  }
  open_ = false;
  if (inMemory_) return;
  parts_.clear();
  partNames_.clear();
}

void TCfsHugeFile::Flush() {
  if (!journal_) {
    for (auto& part : parts_) part->Flush();
    return;
  }
  if (!inTransaction_) CommitHeld();
}

// Growing fills the last part to the full part size before the next is added, as Locate counts on
// full parts. With Q = 100 and S = 0, going from 100 to 250 bytes sets part 0 to 380, adds part 1
// and sets it to 380, adds part 2 and sets it to 330.
bool TCfsHugeFile::SetSize(int64_t newSize) {
  if (newSize < 0 || parts_.empty()) return false;
  Location end = EndOf(newSize);
  bool ok = true;
  while (ok && parts_.size() <= end.part) {
    ok = SetPartSize(*parts_.back(), partSize_) && AddPartFile();
  }
  while (ok && parts_.size() > end.part + 1) DeleteLastPartFile();
  if (ok) ok = SetPartSize(*parts_[end.part], end.physical);
  if (!ok) {
    // Report what the parts really hold now.
    int64_t total = 0;
    for (auto& part : parts_) total += part->Size() - kPartHeaderSize;
    size_ = std::max<int64_t>(0, total - start_);
    position_ = std::min(position_, size_);
    return false;
  }
  size_ = newSize;
  // The position moves to the new end, so callers that need another one must seek again.
  position_ = newSize;
  return true;
}

// Only a negative offset from the beginning raises. The other origins can leave the position
// negative or past the end: Read then raises, while Write returns 0 for a negative position and
// first extends the stream for one past the end.
int64_t TCfsHugeFile::Seek(int64_t offset, SeekOrigin origin) {
  if (origin == SeekOrigin::kBegin) {
    if (offset < 0) throw Exception("TCfsHugeFile.Seek - Offset < 0 from file beginning.");
    position_ = offset;
  } else if (origin == SeekOrigin::kCurrent) {
    position_ += offset;
  } else {
    position_ = size_ + offset;
  }
  return position_;
}

int64_t TCfsHugeFile::Read(void* buffer, int64_t count) {
  if (position_ > size_ || position_ < 0) throw Exception("TCfsHugeFile.Read - Stream read error.");
  uint8_t* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  // A read at the very end yields 0 bytes rather than an error.
  count = std::min(count, size_ - position_);
  while (done < count) {
    Location at = Locate(position_);
    if (at.part >= parts_.size()) break;
    int64_t want = std::min(count - done, at.left);
    TAbstractFile& part = *parts_[at.part];
    part.Seek(at.physical);
    int64_t n = part.Read(out + done, want);
    if (n <= 0) break;
    done += n;
    position_ += n;
    if (n < want) break;
  }
  return done;
}

int64_t TCfsHugeFile::ReadScattered(const File::Slice* slices, int count) {
  int64_t total = 0;
  for (int i = 0; i < count; ++i) total += slices[i].size;
  if (!inMemory_ && position_ >= 0 && position_ + total <= size_) {
    Location at = Locate(position_);
    // The run must fit in one part's data area, because the next part's header lies between the
    // two data areas.
    if (at.part < parts_.size() && total <= at.left) {
      auto* disk = static_cast<TDiskFile*>(parts_[at.part].get());
      int64_t n = disk->ReadAtScattered(at.physical, slices, count);
      position_ += n;
      return n;
    }
  }
  // Memory parts, a part boundary or the end of the stream: slice by slice.
  int64_t done = 0;
  for (int i = 0; i < count; ++i) {
    int64_t n = Read(slices[i].data, slices[i].size);
    done += n;
    if (n < slices[i].size) break;
  }
  return done;
}

int64_t TCfsHugeFile::WriteGathered(const File::Slice* slices, int count) {
  int64_t total = 0;
  for (int i = 0; i < count; ++i) total += slices[i].size;
  // Each -2 is returned before anything is written or the position moves, so the caller can repeat
  // the whole request with Write.
  if (inMemory_ || position_ < 0 || position_ + total > size_) return -2;
  Location at = Locate(position_);
  if (at.part >= parts_.size() || total > at.left) return -2;
  auto* disk = static_cast<TDiskFile*>(parts_[at.part].get());
  int64_t n = disk->WriteAtGathered(at.physical, slices, count);
  position_ += n;
  return n;
}

void TCfsHugeFile::ReadBuffer(void* buffer, int64_t count) {
  // The position has already advanced by the bytes that were read when this raises.
  if (Read(buffer, count) != count) throw Exception("TCfsHugeFile.ReadBuffer - Stream read error");
}

int64_t TCfsHugeFile::Write(const void* buffer, int64_t count) {
  if (count <= 0 || parts_.empty() || position_ < 0) return 0;
  if (position_ > size_) {
    int64_t target = position_;
    if (!SetSize(target)) return 0;
    Seek(target, SeekOrigin::kBegin);
    if (position_ != target) return 0;
  }
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    Location at = Locate(position_);
    if (at.part >= parts_.size()) {
      // A position at the end of a full last part maps to the index just past the list. With Q =
      // 100, S = 0 and one part, position 100 gives part 1, so exactly one part is added; a larger
      // gap stops the write.
      if (at.part != parts_.size() || !AddPartFile()) break;
    }
    int64_t want = std::min(count - done, at.left);
    TAbstractFile& part = *parts_[at.part];
    part.Seek(at.physical);
    int64_t n = part.Write(in + done, want);
    if (n <= 0) break;
    done += n;
    position_ += n;
    // Updated after each transfer, so the size is right even when a later part cannot be added.
    if (position_ > size_) size_ = position_;
    if (n < want) break;
  }
  return done;
}

void TCfsHugeFile::WriteBuffer(const void* buffer, int64_t count) {
  // Bytes written before a failure stay in the stream, and size and position include them.
  if (Write(buffer, count) != count) throw Exception("TCfsHugeFile.WriteBuffer - Stream write error");
}

}  // namespace hf
