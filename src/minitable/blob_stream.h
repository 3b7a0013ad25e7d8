// TBlobStream: a stream over one blob field of the active record of a
// TMiniTable, created by TMiniTable::CreateBlobStream.
//
// It works on the engine's cached TBlob of that field for the record that the
// state's record buffer holds (a new record uses record number -1). Read,
// Write and Seek move the stream's own position. The value reaches the blob
// file only when the record is posted; destroying a stream that was written
// marks the field modified and tells the dataset that the field changed.
#pragma once

#include "dataset/stream.h"
#include "dataset/typed_fields.h"
#include "minitable/blob_file.h"

namespace hf {

class TMiniTable;

class TBlobStream : public TStream {
 public:
  // Raises "Blob data cannot be accessed" when the field has no value cache,
  // "Unable to access blob fields in filter mode" in the filter state, and
  // for writing "Field '%s' cannot be modified" or "Dataset not in edit or
  // insert mode". Write mode empties the value at once.
  TBlobStream(TField& field, TBlobStreamMode mode);
  ~TBlobStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;

 private:
  TField& field_;
  TMiniTable* table_;
  TBlob* blob_ = nullptr;
  int64_t position_ = 0;
  bool written_ = false;
};

}  // namespace hf
