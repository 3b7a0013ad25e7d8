// A plain file system's file as the table data manager sees it (TableFile).
//
// Small reads that continue where the previous read ended (the record cache
// reading record after record, a blob read in blocks) are served from a
// read-ahead buffer of plain bytes filled by one larger read: a container
// then finds, checks and deciphers a run of pages once instead of once per
// record. Reads elsewhere go straight to the file, so random access costs
// what it did. Every write and size change empties the buffer; the data
// manager's lock serializes all use of the file, so nothing else writes it
// meanwhile.
#pragma once

#include <cstdint>
#include <vector>

#include "container/abstract_file.h"
#include "container/plain_file_system.h"
#include "tableengine/table_file.h"

namespace hf {

class PfsTableFile : public TableFile {
 public:
  // Takes over `file`, which `fs` opened; closes it through `fs`.
  PfsTableFile(TAbstractPlainFileSystem* fs, TAbstractFile* file) : fs_(fs), file_(file) {}
  ~PfsTableFile() override;

  int64_t Size() override { return file_->Size(); }
  int64_t Position() override { return file_->Position(); }
  void Seek(int64_t position) override { file_->Seek(position); }
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  void SetSize(int64_t size) override;
  void Flush() override { file_->Flush(); }
  bool ReadOnly() const override { return file_->ReadOnly(); }
  FileError LastError() const override { return file_->LastError(); }

 private:
  static constexpr int64_t kAheadBytes = 32 * 1024;
  static constexpr int64_t kSmallRead = 4 * 1024;  // larger reads gain nothing from the buffer

  void Forget() { aheadSize_ = 0; }

  TAbstractPlainFileSystem* fs_;
  TAbstractFile* file_;
  std::vector<uint8_t> ahead_;
  int64_t aheadAt_ = 0;       // file position of ahead_[0]
  int64_t aheadSize_ = 0;     // bytes of ahead_ that hold the file's bytes
  int64_t lastReadEnd_ = -1;  // where the previous read ended
};

}  // namespace hf
