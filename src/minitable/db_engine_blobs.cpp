// TmtbDBEng: the blob fields of records.
#include "common/byte_order.h"
#include "minitable/db_engine.h"

namespace hf {

// Keeps one cached TBlob per blob field and moves values between it and the blob file. Byte f of a
// record image is 1 when field f has a value, and the field's slot then holds that value's offset
// in the blob file. FetchBlob fills the cache on demand, SaveBlobs stores entries in state
// kChanged and updates the image, and the caller writes that image to the table.
TBlob* TmtbDBEng::FetchBlob(int field, int32_t record, const uint8_t* image) {
  if (!blobFile_.IsOpen() || field < 0 || field >= int(blobOfField_.size()) ||
      blobOfField_[size_t(field)] < 0)
    return nullptr;
  TBlob& b = *blobs_[size_t(blobOfField_[size_t(field)])];
  // A cached entry of the same record is handed back as it stands, so edits not saved yet survive
  // repeated fetches.
  if (b.GetState() == TBlob::kNotLoaded || b.Record() != record) {
    const uint8_t* img = image;
    if (!img) {
      ReadRecord(record, scratch_.data());
      img = scratch_.data();
    }
    if (img[field] == 1) {
      int32_t first = GetI32(img + def_.fields[size_t(field)].offset);
      TBlobFile::ValueInfo info = blobFile_.ReadValueInfo(first);
      if (info.owner != record)
        blobFile_.Fail("the value" + TBlobFile::At(first) + " of record " + std::to_string(record) +
                       ", field " + def_.fields[size_t(field)].name + " names record " +
                       std::to_string(info.owner) + " as its owner");
      blobFile_.ReadValue(first, b.Data());
    } else {
      b.Data().clear();
    }
    b.SetState(TBlob::kLoaded);
    b.SetRecord(record);
  }
  return &b;
}

// Returns how many fields got a new offset or presence mark. One new, one emptied and one
// rewritten value give 2, because a rewrite leaves the image as it was. PostRecord writes the
// record again only when the count is above 0.
int TmtbDBEng::SaveBlobs(int32_t record, uint8_t* image) {
  int changes = 0;
  if (!blobFile_.IsOpen()) return 0;
  for (auto& bp : blobs_) {
    TBlob& b = *bp;
    if (b.GetState() != TBlob::kChanged) continue;
    int f = b.Field();
    uint8_t* slot = image + def_.fields[size_t(f)].offset;
    if (b.Data().size() > size_t(INT32_MAX))
      blobFile_.Fail("a value of " + std::to_string(b.Data().size()) + " bytes does not fit");
    int32_t size = int32_t(b.Data().size());
    if (image[f] == 1) {
      if (size > 0) {
        // The offset must stay the same here, since a rewrite is not counted and the caller would
        // not store a new one.
        if (blobFile_.RewriteValue(GetI32(slot), size, b.Data().data()) != GetI32(slot))
          blobFile_.Fail("the value" + TBlobFile::At(GetI32(slot)) + " moved while it was rewritten");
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

// The image is left unchanged and still names the freed offsets, so it must not be stored as a
// live record afterwards.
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
    blobFile_.Fail("a moved block" + TBlobFile::At(offset) + " names field " + std::to_string(field) +
                   ", which is no blob field");
  // A separate buffer leaves the work buffers alone, which may hold a change in progress.
  std::vector<uint8_t> image(static_cast<size_t>(RecordLength()));
  ReadRecord(record, image.data());
  image[size_t(field)] = 1;
  PutI32(&image[size_t(def_.fields[size_t(field)].offset)], offset);
  WriteRecord(record, image.data());
  ReleaseRecord(record);
}

}  // namespace hf
