// RIrodEzurArurodo: checking a table's files whole before they are trusted.
#include <algorithm>
#include <string>
#include <vector>

#include "tableengine/data_manager.h"
#include "tableengine/data_manager_internal.h"

namespace hf {
namespace {

// Long runs: a container then finds and checks its pages in few calls.
constexpr int64_t kVerifyRun = int64_t(1) << 20;

// Reads `count` bytes at `at` of the table's file `name`. A short read, or an
// error the store raises (a container page that fails its check), is damage.
void ReadForCheck(TableFile& file, const std::string& table, const std::string& name, int64_t at,
                  uint8_t* into, int64_t count) {
  // The cause stays empty after a short read, so the message then names just the byte range; a
  // raised error adds its own text in brackets.
  std::string cause;
  try {
    if (file.ReadAt(at, into, count)) return;
  } catch (const std::exception& e) {
    cause = std::string(" (") + e.what() + ")";
  }
  Corrupt(table, "the file " + name + " cannot be read at bytes " + std::to_string(at) + " to " +
                     std::to_string(at + count) + cause);
}

bool PartInside(const TBlobPart& part, int64_t totalBlocks) {
  // The sum is taken in 64 bits, so large start and count values cannot wrap and pass as inside.
  // An empty run may sit right at the end: start 10, count 0 passes in a file of 10 blocks, while
  // start 10, count 1 does not.
  return part.startBlock >= 0 && part.blockCount >= 0 &&
         int64_t(part.startBlock) + part.blockCount <= totalBlocks;
}

}  // namespace

void RIrodEzurArurodo::VerifyFiles() {
  Guard guard(*this);
  if (!opened_) throw Exception("RIrodEzurArurodo.VerifyFiles - table is not opened.");
  VerifyRecords();
  VerifyWhole(*idx_, kIdx);
  if (hasBlobs_) {
    VerifyWhole(*bif_, kBif);
    VerifyWhole(*bdf_, kBdf);
    VerifyBlobDirectory();
  }
}

void RIrodEzurArurodo::VerifyWhole(TableFile& file, const char* extension) {
  const int64_t size = file.Size();
  // An empty file gets an empty buffer and the loop below does not run. A file of 2.5 MiB is read
  // as 1, 1 and 0.5 MiB.
  std::vector<uint8_t> run(size_t(std::min(size, kVerifyRun)));
  for (int64_t at = 0; at < size; at += kVerifyRun) {
    const int64_t count = std::min(kVerifyRun, size - at);
    // The bytes are not looked at afterwards: being readable to the last byte is the whole check
    // here.
    ReadForCheck(file, tableName_, FileName(extension), at, run.data(), count);
  }
}

// The .dat file read whole, record by record in runs; slots the write log
// holds newer images of are not looked at.
void RIrodEzurArurodo::VerifyRecords() {
  const int64_t recordSize = int64_t(layout_.RecordSize());
  const int64_t dataOffset = int64_t(layout_.DataOffset());
  const int64_t size = dat_->Size();
  std::vector<uint8_t> head(static_cast<size_t>(std::min(size, dataOffset)));
  if (!head.empty()) ReadForCheck(*dat_, tableName_, FileName(kDat), 0, head.data(), int64_t(head.size()));
  // Counts the records that are both in the header's count and completely in the file. With 1000
  // bytes, data from 200 and records of 300 bytes, 800 / 300 gives 2, even if the header says 5. A
  // file shorter than its header area gives 0 instead of a negative count.
  const int32_t inFile =
      int32_t(std::min<int64_t>(header_.recordCount, std::max<int64_t>(size - dataOffset, 0) / recordSize));
  // At least one record per run: a record longer than kVerifyRun would otherwise give a step of 0
  // and the loop would not end.
  const int32_t perRun = int32_t(std::max<int64_t>(1, kVerifyRun / recordSize));
  std::vector<uint8_t> run(size_t(std::min(inFile, perRun)) * size_t(recordSize));
  for (int32_t first = 0; first < inFile; first += perRun) {
    const int32_t count = std::min(perRun, inFile - first);
    ReadForCheck(*dat_, tableName_, FileName(kDat), dataOffset + int64_t(first) * recordSize, run.data(),
                 int64_t(count) * recordSize);
    for (int32_t k = 0; k < count; ++k) {
      // A blank slot counts as damage only when the write log has no image for that record number.
      if (layout_.IsBlank(run.data() + size_t(k) * size_t(recordSize)) &&
          log_->FindRecord(first + k) == nullptr)
        Corrupt(tableName_, BlankRecordText(first + k));
    }
  }
}

void RIrodEzurArurodo::VerifyBlobDirectory() {
  // The loops below go by the directory's own count, so it must first agree with the table header.
  if (blobs_.RecordCount() != header_.recordCount)
    Corrupt(tableName_, "the blob directory holds " + std::to_string(blobs_.RecordCount()) +
                            " records, the table " + std::to_string(header_.recordCount));
  const int64_t total = blobs_.TotalBlocks();
  const int64_t blockSize = blobs_.BlockSize();
  for (int32_t r = 0; r < blobs_.RecordCount(); ++r) {
    for (int32_t f = 0; f < blobs_.FieldCount(); ++f) {
      const TBlobHeader& h = blobs_.Header(r, f);
      int64_t blocks = 0;
      for (const TBlobPart& part : h.parts) {
        if (!PartInside(part, total))
          Corrupt(tableName_,
                  "a blob value of record " + std::to_string(r) + " lies outside the file " + FileName(kBdf));
        blocks += part.blockCount;
      }
      // The stored bytes must fit in the blocks of all parts together: 3 blocks of 512 hold up to
      // 1536, so a stored size of 1537 is damage. The other size is checked just for being
      // negative.
      if (h.storedSize < 0 || h.size < 0 || h.storedSize > blocks * blockSize)
        Corrupt(tableName_, "the blob header of record " + std::to_string(r) + " disagrees with its blocks");
    }
  }
  for (const TBlobPart& part : blobs_.FreeList()) {
    if (!PartInside(part, total))
      Corrupt(tableName_, "a free block run lies outside the file " + FileName(kBdf));
  }
}

}  // namespace hf
