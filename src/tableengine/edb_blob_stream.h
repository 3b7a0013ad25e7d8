// TEdbBlobStream: a stream over one blob field of the record a TEdbTable
// shows or changes, created by DOdarEvuzivo::CreateBlobStream.
//
// It works on the dataset's cached value of the field (DOdarEvuzivo::
// CachedBlob): loaded from the table for reading, emptied for writing. The
// value reaches the table's blob files only when the record is posted.
// Destroying a stream that was written marks the field modified, sets the
// field's null flag from the value's length (CloseBlob) and sends the field's
// change event.
#pragma once

#include <vector>

#include "dataset/stream.h"
#include "dataset/typed_fields.h"

namespace hf {

class DOdarEvuzivo;

class TEdbBlobStream : public TStream {
 public:
  // Raises "Error in TEdbBlobStream.Create - Dataset is read only!" for a
  // write mode on a read-only dataset, and "Dataset not in edit or insert
  // mode" for a write mode outside those states.
  TEdbBlobStream(DOdarEvuzivo& table, TField& field, TBlobStreamMode mode);
  ~TEdbBlobStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  // Raises "Error in TEdbBlobStream.Write - blob stream is read only!" on a
  // stream opened for reading.
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;

 private:
  DOdarEvuzivo& table_;
  TField& field_;
  TBlobStreamMode mode_;
  std::vector<uint8_t>* value_;
  int64_t position_ = 0;
  bool written_ = false;
};

}  // namespace hf
