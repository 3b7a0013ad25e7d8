// Small helpers for the table-file engine tests: a standard schema, record
// images built field by field, and walks in index order.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "minitable/mtb_iface.h"
#include "minitable/table_writer.h"

namespace hf::test {

// Titel S(41), Text M, Date D, Nr I; index 0 on Titel, index 1 case-insensitive
// on Titel (version 4.0) or on Nr (older versions, which keep no options).
inline TableSchema CheatSchema(double version = 4.0, int blobBlockSize = 64) {
  TableSchema s;
  s.version = version;
  s.blobBlockSize = blobBlockSize;
  s.fields = {{"Titel", 'S', 41}, {"Text", 'M'}, {"Date", 'D'}, {"Nr", 'I'}};
  if (version >= 4.0)
    s.indexes = {{"Titel", {"Titel"}, 1}, {"TitelNoCase", {"Titel"}, 4}};
  else
    s.indexes = {{"Titel", {"Titel"}, 0}, {"Nr", {"Nr"}, 0}};
  return s;
}

class Image {
 public:
  explicit Image(TmtbIFace& t) : t_(t), bytes_(size_t(t.RecordLength()), 0) {}
  Image& Str(int field, const std::string& text) {
    auto info = t_.FieldInfo(field);
    std::memset(&bytes_[size_t(info.offset)], 0, size_t(info.size));
    std::memcpy(&bytes_[size_t(info.offset)], text.data(),
                std::min<size_t>(text.size(), size_t(info.size - 1)));
    bytes_[size_t(field)] = 1;
    return *this;
  }
  Image& Int(int field, int32_t v) {
    PutI32(&bytes_[size_t(t_.FieldInfo(field).offset)], v);
    bytes_[size_t(field)] = 1;
    return *this;
  }
  Image& Dbl(int field, double v) {
    PutF64(&bytes_[size_t(t_.FieldInfo(field).offset)], v);
    bytes_[size_t(field)] = 1;
    return *this;
  }
  Image& Null(int field) {
    auto info = t_.FieldInfo(field);
    std::memset(&bytes_[size_t(info.offset)], 0, size_t(info.size));
    bytes_[size_t(field)] = 0;
    return *this;
  }
  uint8_t* Data() { return bytes_.data(); }

 private:
  TmtbIFace& t_;
  std::vector<uint8_t> bytes_;
};

inline std::string StrOf(TmtbIFace& t, const uint8_t* image, int field) {
  if (image[field] != 1) return "<null>";
  auto info = t.FieldInfo(field);
  const char* p = reinterpret_cast<const char*>(image + info.offset);
  return std::string(p, strnlen(p, size_t(info.size)));
}

inline int32_t IntOf(TmtbIFace& t, const uint8_t* image, int field) {
  return GetI32(image + t.FieldInfo(field).offset);
}

// The current record's field as text.
inline std::string CurStr(TmtbIFace& t, int field) {
  std::vector<uint8_t> b(size_t(t.RecordLength()));
  t.GetCurrentImage(b.data());
  return StrOf(t, b.data(), field);
}

// Appends one record: Titel, Nr and optionally a memo text.
inline void AppendRow(TmtbIFace& t, const std::string& titel, int32_t nr, const std::string& memo = "") {
  Image img(t);
  t.InitRecord(img.Data());
  img.Str(0, titel).Int(3, nr);
  if (!memo.empty()) {
    TBlob* b = t.FetchBlob(1, -1, img.Data());
    b->Write(0, reinterpret_cast<const uint8_t*>(memo.data()), int64_t(memo.size()));
  }
  t.PutCurrentImage(img.Data());
  t.Append();
}

// Titles of the selected index from First to Eof.
inline std::vector<std::string> Walk(TmtbIFace& t, int field = 0) {
  std::vector<std::string> out;
  t.First();
  while (t.HasCurrentRecord()) {
    out.push_back(CurStr(t, field));
    t.Next();
    if (t.Eof()) break;
  }
  return out;
}

inline std::vector<std::string> WalkBack(TmtbIFace& t, int field = 0) {
  std::vector<std::string> out;
  t.Last();
  while (t.HasCurrentRecord()) {
    out.push_back(CurStr(t, field));
    t.Prior();
    if (t.Bof()) break;
  }
  return out;
}

inline std::string MemoOf(TmtbIFace& t) {
  std::vector<uint8_t> b(size_t(t.RecordLength()));
  t.GetCurrentImage(b.data());
  TBlob* blob = t.FetchBlob(1, t.CurrentRecordNumber(), b.data());
  if (!blob) return "";
  return std::string(blob->Data().begin(), blob->Data().end());
}

}  // namespace hf::test
