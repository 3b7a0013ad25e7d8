// RIrodEzurArurodo: the blob directory and blob values.
#include <algorithm>

#include "common/ascii_case.h"
#include "common/byte_order.h"
#include "common/exception.h"
#include "common/short_string.h"
#include "tableengine/compression/split_deflate.h"
#include "tableengine/data_manager.h"
#include "tableengine/data_manager_internal.h"
#include "tableengine/tbl_codec.h"

namespace hf {

// Loads and stores the blob directory in the .bif file and moves blob values between callers and
// the blocks of the .bdf file. A write takes the check text of the clear value, then compresses,
// enciphers and pads it to whole blocks, and leaves the result in the write log. A read flushes
// the log, joins the value's blocks and undoes those steps in reverse, ending with the check text.
// The directory in memory ties the two together: each value's header holds its parts, sizes and
// check text, and it reaches the file separately, through WriteBlobDirectory.
void RIrodEzurArurodo::ReadBlobDirectory() {
  std::vector<uint8_t> bytes = bif_->ReadAll();
  double version = header_.version;
  // Below 1.249 the file is the bare directory image; from 2.199 on it is a four-byte length
  // followed by the compressed image. The formats between are refused.
  if (version >= 1.249 && version < 2.199)
    throw Exception("Error in RIrodEzurArurodo.ReadBlobDirectory - the table format " + VersionText(version) +
                    " is unsupported. Please convert the table to a new format.");
  std::vector<uint8_t> image;
  if (version < 1.249) {
    image = std::move(bytes);
  } else {
    if (bytes.size() < 4) Corrupt(tableName_, "blob headers cannot be decompressed");
    uint32_t length = GetU32(bytes.data());
    // Deflate expands at most about 1032 to 1: a larger length word is damage,
    // not a reason to reserve gigabytes.
    if (uint64_t(length) > uint64_t(bytes.size()) * 1100 + 1024)
      throw Exception("Table is corrupted - blob headers cannot be decompressed. TableName = " + tableName_);
    if (!TblDecompress(1, std::span(bytes).subspan(4), length, image) || image.size() != length)
      throw Exception("Table is corrupted - blob headers cannot be decompressed. TableName = " + tableName_);
  }
  blobs_.Decode(image);
  // Fields that are not blobs carry the ordinal -1, so this counts the blob fields. The directory
  // must have as many columns, because its headers are addressed by ordinal.
  int blobFields =
      int(std::count_if(blobOrdinals_.begin(), blobOrdinals_.end(), [](int o) { return o >= 0; }));
  if (blobs_.FieldCount() != blobFields)
    Corrupt(tableName_, "the blob directory does not match the blob fields");
  // The division rounds down, so an incomplete block at the end of the file is not counted.
  // ReadBLOBValue checks the parts against this number.
  blobs_.SetTotalBlocks(bdf_->Size() / blobs_.BlockSize());
  // The block size found in the file replaces whatever was set before the table was opened.
  blockSize_ = blobs_.BlockSize();
}

// With force the directory is written even for a read-only table and inside a transaction.
void RIrodEzurArurodo::WriteBlobDirectory(bool force) {
  if (readOnly_ && !force) return;
  // The directory is one compressed image rewritten whole: inside a
  // transaction it is written once, by the flush before the commit (or the
  // close), not after every change.
  if (!force && !writingAll_ && store_->InTransaction()) {
    blobDirectoryDue_ = true;
    return;
  }
  blobDirectoryDue_ = false;
  // Without records no block is in use, so both files are cut and the block count follows. The
  // empty directory is still written below.
  if (blobs_.RecordCount() == 0) {
    bdf_->SetSize(0);
    bif_->SetSize(0);
    blobs_.SetTotalBlocks(0);
  }
  // The length word and the compressed image are written one behind the
  // other, and the image goes before they are: at a million records both
  // are tens of megabytes, and a joined copy costs as much again.
  uint8_t length[4];
  std::vector<uint8_t> packed;
  {
    const std::vector<uint8_t> image = blobs_.Encode();
    PutU32(length, uint32_t(image.size()));
    if (!DeflateLevel1OnCores(image, packed))
      throw Exception("Error in RIrodEzurArurodo.WriteBlobDirectory - blob headers cannot be compressed.");
  }
  // The size is set to the exact new length, so a directory that has shrunk leaves no old bytes
  // behind it; ReadBlobDirectory takes the whole file as its input.
  bif_->SetSize(int64_t(sizeof length + packed.size()));
  if (!bif_->WriteAt(0, length, int64_t(sizeof length)) ||
      !bif_->WriteAt(int64_t(sizeof length), packed.data(), int64_t(packed.size())))
    throw Exception("Error in RIrodEzurArurodo.WriteBlobDirectory - cannot write the blob index file." +
                    bif_->FailureCause());
}

// Turns a position among the field headers into one among the blob fields. For the fields integer,
// blob, string, blob the ordinals are -1, 0, -1, 1, so field 3 gives 1 and field 2 raises. The
// operation serves only the message.
int RIrodEzurArurodo::BlobOrdinal(int fieldNo, const char* operation) const {
  if (fieldNo < 0 || size_t(fieldNo) >= fields_.size() || blobOrdinals_[size_t(fieldNo)] < 0)
    throw Exception(std::string("Error in RIrodEzurArurodo.") + operation +
                    " - 0 pointer to pFieldHeader, fieldNum = ." + std::to_string(fieldNo));
  return blobOrdinals_[size_t(fieldNo)];
}

void RIrodEzurArurodo::aaAddBLOBRecord() {
  Guard guard(*this);
  // The map must agree with the record count before it grows, or the new entry would belong to the
  // wrong record.
  if (int32_t(blobs_.Map().size()) != blobs_.RecordCount())
    throw Exception("RIrodEzurArurodo.aaAddBLOBRecord - blobMap.ItemCount <> blobFileHeader.RecordCount");
  blobs_.AddRecord();
}

void RIrodEzurArurodo::aaDeleteBLOBRecord(int32_t recNo) {
  Guard guard(*this);
  blobs_.DeleteRecord(recNo);
}

void RIrodEzurArurodo::WriteBLOBValue(std::span<const uint8_t> value, int fieldNo, int32_t recNo) {
  Guard guard(*this);
  int ordinal = BlobOrdinal(fieldNo, "WriteBLOBValue");
  // An empty value is kept as no value at all: its blocks are freed, and a later read returns an
  // empty vector.
  if (value.empty()) {
    DeleteBLOBValue(fieldNo, recNo);
    return;
  }
  // Eight bytes in front of a "BM" signature are dropped, so such a value of 108 bytes is stored,
  // and read back, as the 100 bytes that start at "BM".
  if (value.size() >= 10 && value[0] == 1 && value[1] == 0 && value[2] == 0 && value[3] == 1 &&
      value[8] == 'B' && value[9] == 'M')
    value = value.subspan(8);
  TBlobHeader& header = blobs_.Header(recNo, ordinal);
  std::string checkText;
  try {
    // The check text covers the clear value, after the cut above and before compression, so a read
    // can compare it only as its last step.
    checkText = TblCheckText(value.data(), value.size()).substr(0, 12);
  } catch (const std::exception&) {
    throw Exception("Error in RIrodEzurArurodo.aaWriteBLOBValue - crc calc error");
  }
  std::vector<uint8_t> stored;
  if (header_.blobCompression != 0) {
    if (!TblCompress(header_.blobCompression, value, stored))
      throw Exception("Error in RIrodEzurArurodo.aaWriteBLOBValue - aaCompress compressing error! mode = " +
                      std::to_string(header_.blobCompression) + ", tSize = " + std::to_string(value.size()) +
                      ", hSize = " + std::to_string(stored.size()));
  } else {
    stored.assign(value.begin(), value.end());
  }
  // Enciphering follows compression, since enciphered bytes hardly compress, and ReadBLOBValue
  // relies on this order.
  if (header_.encrypted != 0) {
    if (password_.empty())
      throw Exception("Error in RIrodEzurArurodo.aaWriteBLOBValue - no password specified.");
    cipher_.Encipher(password_, stored.data(), stored.size());
  }
  int32_t storedSize = int32_t(stored.size());
  int32_t blocks = blobs_.BlocksFor(storedSize);
  // The padding comes after enciphering and is not counted in storedSize: 250 bytes in three
  // blocks of 100 fill 300 bytes, while the header keeps 250.
  stored.resize(size_t(blocks) * size_t(blobs_.BlockSize()), 0);
  std::vector<TBlobPart> parts = blobs_.ChooseBlocks(header, blocks);
  header.storedSize = storedSize;
  header.size = int32_t(value.size());
  header.checkText = checkText;
  // The parts say where the bytes go, so the entry carries -1 in place of a record number.
  log_->AddEntry(TaaBufferLogArray::kBlobEntry, std::move(stored), std::move(parts), -1);
  AutoFlush();
}

void RIrodEzurArurodo::DeleteBLOBValue(int fieldNo, int32_t recNo) {
  Guard guard(*this);
  int ordinal = BlobOrdinal(fieldNo, "DeleteBLOBValue");
  blobs_.FreeValue(blobs_.Header(recNo, ordinal));
}

std::vector<uint8_t> RIrodEzurArurodo::ReadBLOBValue(int fieldNo, int32_t recNo) {
  Guard guard(*this);
  int ordinal = BlobOrdinal(fieldNo, "ReadBLOBValue");
  // A value without parts is answered before the flush, so reading an empty blob causes no
  // writing.
  if (blobs_.Header(recNo, ordinal).parts.empty()) return {};
  // The blocks are read from the file, not from the log, so a value still waiting in the log must
  // be written first.
  if (log_->Count() > 0) {
    log_->FlushBuffers();
    if (!readOnly_) WriteBlobDirectory(false);
  }
  // Writing the directory compacts the headers: look the header up afterwards.
  const TBlobHeader& header = blobs_.Header(recNo, ordinal);
  const std::string prefix = "Error in RIrodEzurArurodo.aaReadBLOBValue - ";
  int64_t blockSize = blobs_.BlockSize();
  int64_t total = 0;
  // The part ends are checked and the sizes added up in 64 bits before the buffer is reserved, so
  // a part reaching past the last whole block raises here.
  for (const auto& part : header.parts) {
    if (int64_t(part.startBlock) + part.blockCount > blobs_.TotalBlocks())
      throw Exception(prefix + "decompressing error, mode=" + std::to_string(header_.blobCompression) + ".");
    total += int64_t(part.blockCount) * blockSize;
  }
  if (header.storedSize < 0 || header.storedSize > total || header.size < 0)
    throw Exception(prefix + "crc error");
  std::vector<uint8_t> buffer(static_cast<size_t>(total));
  int64_t at = 0;
  // Parts are joined in list order: with blocks of 100 bytes, a part of two blocks fills bytes 0
  // to 199 and the next part starts at 200.
  for (const auto& part : header.parts) {
    int64_t count = int64_t(part.blockCount) * blockSize;
    if (!bdf_->ReadAt(int64_t(part.startBlock) * blockSize, buffer.data() + at, count))
      throw Exception(prefix + "0 pointer to buffer.");
    at += count;
  }
  // Cuts off the block padding, so that Decipher gets exactly the length that was enciphered.
  buffer.resize(size_t(header.storedSize));
  if (header_.encrypted != 0) {
    if (password_.empty()) throw Exception(prefix + "no password specified.");
    try {
      cipher_.Decipher(password_, buffer.data(), buffer.size());
    } catch (const std::exception&) {
      throw Exception(prefix + "decoding error.");
    }
  }
  std::vector<uint8_t> value;
  if (header_.blobCompression != 0) {
    // Mode 1 is refused in tables older than 2.199, with the same message as a failed
    // decompression.
    bool ok = !(header_.version < 2.199 && header_.blobCompression == 1) &&
              TblDecompress(header_.blobCompression, buffer, size_t(header.size), value) &&
              value.size() == size_t(header.size);
    if (!ok)
      throw Exception(prefix + "decompressing error, mode=" + std::to_string(header_.blobCompression) + ".");
  } else {
    value = std::move(buffer);
    // Without compression the stored size and the clear size must be equal.
    if (value.size() != size_t(header.size)) throw Exception(prefix + "crc error");
  }
  if (TblCheckText(value.data(), value.size()).substr(0, 12) != header.checkText.View())
    throw Exception(prefix + "crc error");
  return value;
}

}  // namespace hf
