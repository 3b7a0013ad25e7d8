// TCfsHugeFile: one logical byte stream with 64-bit positions, kept in one or
// more part files on disk or in memory. The page layer (page_file_manager.h)
// owns one and reads and writes its pages through it.
//
// Part header (280 bytes at the start of every part file; in the first part
// at the start offset S, see below):
//
//   offset  size  field       meaning
//   0       8     signature   ASCII "AAMVHFSS"
//   8       8     part size   signed 64-bit; size of every full part file, header included
//   16      261   next part   file name (no directory) of the next part, zero-terminated;
//                             empty in the last part
//   277     3     padding     written as zero, not significant
//
// The part size of the first part governs the stream. With Q = part size -
// 280 data bytes per part, logical position p lies in part k = (p + S) div Q;
// in part 0 at file offset S + 280 + p, in part k >= 1 at ((p + S) mod Q) +
// 280. Part 0 holds logical bytes 0 to Q - S - 1 and every other part Q
// bytes, so every part but the last is exactly the part size long.
//
// S is where the first part header sits inside the first file: 0 for every
// file we create, larger when a container was appended to another file (the
// first "AAMVHFSS" followed 280 bytes later by "AASFSSGN").
//
// Part k >= 1 is named after the stream's file name plus the number k, or
// the first larger number for which no file exists ("hintforge.edb1"); the
// previous part's header records the name and opening follows those names.
//
// Default part size (part size -1): the largest file the volume allows, by
// its file system as statfs reports it:
//   ext2/3/4, xfs, btrfs, tmpfs, zfs, f2fs, overlay, ntfs, nfs, cifs, fuse
//                                           9223372036854775806 (large files)
//   vfat/msdos (FAT32)                      4294967295
//   iso9660                                 2147483647
//   udf                                     the free bytes available
//   anything else, or no answer             2147483647
// A value of 0 or less becomes 2147483647.
//
// Atomic changes: a stream on disk open for writing keeps a rollback journal
// (cfs_journal.h) over all its part files. Overwrites of stored bytes and
// size changes are held in memory until a commit writes them; long writes
// of growth go to the part files at once, once the journal names their
// stored sizes. So the stored bytes on disk are always as at the last
// commit, and growth beyond them is cut off again by a roll-back or, after
// a kill or power cut, by the next open. Outside an explicit transaction
// every Flush commits; inside one (StartTransaction) Flush writes nothing
// and Commit or Rollback ends it. A part file dropped by a shrink is
// removed only after the commit.
//
// Errors: creation problems raise hf::Exception with the stream's messages;
// Read/Write return short counts and SetSize returns false when the disk is
// full; a failed commit raises hf::Exception with the cause, the files then
// being as before the change. Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "container/abstract_file.h"
#include "platform/rollback_journal.h"

namespace hf {

class TCfsHugeFile {
 public:
  static constexpr int kPartHeaderSize = 280;
  static constexpr int kSignatureSize = 8;
  static constexpr int kPartSizeOffset = 8;
  static constexpr int kNextPartOffset = 16;
  static constexpr int kNextPartSize = 261;
  static constexpr int64_t kMinPartSize = 380;
  static constexpr int64_t kFallbackPartSize = 2147483647;
  static constexpr int kSearchChunk = 65535;
  static constexpr char kPartSignature[] = "AAMVHFSS";
  static constexpr char kContainerSignature[] = "AASFSSGN";

  // partSize -1 chooses the default for the file's volume.
  TCfsHugeFile(std::string fileName, int64_t partSize, bool inMemory, bool exclusive, bool readOnly);
  ~TCfsHugeFile();
  TCfsHugeFile(const TCfsHugeFile&) = delete;
  TCfsHugeFile& operator=(const TCfsHugeFile&) = delete;

  // create: deletes the old parts and starts part 0. Open: follows the parts;
  // tolerant accepts a chain that ends early (damaged or missing later part).
  bool InternalOpen(bool create, bool tolerant);
  // Why the last open failed to open a part file (kNone when every part
  // opened and the failure lay in their content).
  FileError OpenError() const { return openError_; }
  // The first error a part file met in a transfer or size change since it
  // was opened (kNone without one): the cause behind a failed page write.
  FileError PartError() const;
  // Commits what is held (outside an explicit transaction) and closes the
  // parts; inside one, what it holds is dropped.
  void Close();
  // Outside an explicit transaction: commits (the journal's steps). Inside
  // one: nothing. A stream without a journal syncs its parts.
  void Flush();

  // REQUIRES for all three: Journaled().
  void StartTransaction() { inTransaction_ = true; }
  bool InTransaction() const { return inTransaction_; }
  // Commits what is held and ends the transaction; raises as Flush would
  // (the transaction is over either way).
  void Commit();
  // Commit, keeping the commit's journal as `keptPath` for an undo of it
  // (RollbackJournal::CommitKeeping); true when it was kept.
  bool CommitKeepingJournal(const std::string& keptPath);
  // Drops what is held and ends the transaction: the stream is again as at
  // the last commit, its parts reopened from the disk.
  void Rollback();
  bool Journaled() const { return journal_ != nullptr; }

  int64_t Read(void* buffer, int64_t count);
  // Reads consecutive bytes from the position into several buffers and
  // advances the position; one transfer when they lie in one disk part.
  // Returns the bytes read (short at the end of the stream).
  int64_t ReadScattered(const File::Slice* slices, int count);
  // Writes several buffers as consecutive bytes from the position in one
  // transfer and advances the position; only bytes the stream already holds
  // (no growth). Returns the bytes written, or -2 when they do not lie in
  // one disk part (the caller then writes them with Write).
  int64_t WriteGathered(const File::Slice* slices, int count);
  void ReadBuffer(void* buffer, int64_t count);
  int64_t Write(const void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  int64_t Seek(int64_t offset, SeekOrigin origin);
  // False when the parts could not be given the new length.
  bool SetSize(int64_t newSize);
  int64_t Size() const { return size_; }
  int64_t Position() const { return position_; }

  bool IsOpen() const { return open_; }
  int64_t PartSize() const { return partSize_; }
  int64_t StartOffset() const { return start_; }
  size_t PartCount() const { return parts_.size(); }
  const std::string& FileName() const { return fileName_; }
  bool InMemory() const { return inMemory_; }
  bool ReadOnly() const { return readOnly_; }
  // The part file object k (tests look at names and lengths through it).
  TAbstractFile& Part(size_t k) { return *parts_[k]; }

  // The default part size for a file on the volume that holds `fileName`.
  static int64_t DefaultPartSize(const std::string& fileName);
  // Offset of the first part header followed by a container header within
  // `file`, or 0 when there is none.
  static int64_t FindStartOffset(TAbstractFile& file);

 private:
  struct Location {
    size_t part;
    int64_t physical;  // offset in the part file
    int64_t left;      // data bytes from there to the end of the part's data area
  };
  Location Locate(int64_t position) const;
  // The part that holds the last byte of a stream of `size` bytes, and the
  // physical length that part then has.
  Location EndOf(int64_t size) const;
  std::unique_ptr<TAbstractFile> MakePart(const std::string& name) const;
  bool AddPartFile();
  void DeleteLastPartFile();
  bool OpenParts();
  void DeleteAllParts();
  bool WritePartHeader(TAbstractFile& part, int64_t at, const std::string& nextName);
  // Starts the journal and enlists every part (created: the stream was just
  // made).
  void StartJournal(bool created);
  void Enlist(TAbstractFile& part, bool created);
  void Withdraw(TAbstractFile& part);
  // `keptPath`: see CommitKeepingJournal ("" keeps nothing).
  bool CommitHeld(const std::string& keptPath = {});
  void RecountSize();
  std::string Directory() const;
  std::string NewPartName(size_t k) const;
  int64_t PartBase(size_t k) const { return k == 0 ? start_ : 0; }

  std::string fileName_;
  bool exclusive_;
  bool readOnly_;
  bool inMemory_;
  int64_t position_ = 0;
  int64_t size_ = 0;
  int64_t partSize_;
  int64_t q_;
  std::vector<std::unique_ptr<TAbstractFile>> parts_;
  std::vector<std::string> partNames_;  // names as recorded (no directory for k >= 1)
  bool open_ = false;
  int64_t start_ = 0;
  FileError openError_ = FileError::kNone;
  // Declared after parts_: it goes first, while the files it holds are open.
  std::unique_ptr<RollbackJournal> journal_;
  bool inTransaction_ = false;
  std::vector<std::string> droppedParts_;  // removed from disk after the next commit
  std::vector<std::string> createdParts_;  // made since the last commit
};

}  // namespace hf
