// Shared by the table fuzz target and its regression test: a small valid table
// set (built once with the table writer), damaged by the fuzz input, then
// opened, walked in every index order, read and changed.
//
// Input: byte 0 chooses the template (bit 0: version 2.0 or 4.0) and the open
// mode (bit 1: writable). Then patches of
//   1 byte   file (modulo the number of files)
//   3 bytes  offset, little-endian (modulo the file size + 1)
//   1 byte   length n; 0 truncates the file at the offset
//   n bytes  new content (the file grows when needed)
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/exception.h"
#include "minitable/mtb_iface.h"
#include "minitable/table_writer.h"
#include "platform/file.h"

namespace hf::fuzz {

struct TableTemplate {
  std::vector<std::string> suffixes;
  std::vector<std::string> contents;
};

inline std::string ReadAll(const std::string& path) {
  auto f = File::Open(path, FileAccess::kRead, FileShare::kDenyNone, FileCreation::kOpenExisting);
  std::string s;
  if (!f) return s;
  s.resize(size_t(f->Size()));
  f->ReadAt(0, s.data(), int64_t(s.size()));
  return s;
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  auto f = File::Open(path, FileAccess::kReadWrite, FileShare::kDenyNone, FileCreation::kCreateAlways);
  if (f && !bytes.empty()) f->WriteAt(0, bytes.data(), int64_t(bytes.size()));
}

inline void AddRow(TmtbIFace& t, const std::string& title, int nr, size_t memo) {
  std::vector<uint8_t> img(size_t(t.RecordLength()));
  t.InitRecord(img.data());
  auto f0 = t.FieldInfo(0);
  std::memcpy(&img[size_t(f0.offset)], title.data(), std::min<size_t>(title.size(), size_t(f0.size - 1)));
  img[0] = 1;
  auto f3 = t.FieldInfo(3);
  img[size_t(f3.offset)] = uint8_t(nr);
  img[3] = 1;
  if (memo) {
    std::string text(memo, char('a' + nr % 26));
    // A damaged definition may have turned the memo into another type.
    if (TBlob* b = t.FetchBlob(1, -1, img.data()))
      b->Write(0, reinterpret_cast<const uint8_t*>(text.data()), int64_t(text.size()));
  }
  t.PutCurrentImage(img.data());
  t.Append();
}

inline std::string WorkDir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/hf_mti_fuzz_XXXXXX";
    const char* d = mkdtemp(tmpl);
    return std::string(d ? d : "/tmp");
  }();
  return dir;
}

inline const TableTemplate& Template(int which) {
  static TableTemplate templates[2];
  static bool built[2] = {false, false};
  TableTemplate& tt = templates[which];
  if (built[which]) return tt;
  built[which] = true;
  std::string dir = WorkDir();
  std::string name = dir + "/tmpl" + std::to_string(which) + ".mti";
  TableSchema s;
  s.version = which ? 4.0 : 2.0;
  s.blobBlockSize = 64;
  s.fields = {{"Titel", 'S', 21}, {"Text", 'M'}, {"Date", 'D'}, {"Nr", 'I'}};
  s.indexes = {{"Titel", {"Titel"}, 1}, {"Nr", {"Nr"}, which ? 6u : 0u}};
  CreateTable(name, s);
  {
    TmtbIFace t;
    if (t.OpenTableFiles(name, 0x22, 0) != 0) abort();
    for (int i = 0; i < 24; ++i) AddRow(t, "title " + std::to_string(i * 37 % 100), i, size_t(i * 13 % 90));
    t.First();
    t.Delete();
    t.CloseTableFiles();
  }
  tt.suffixes = {".mti", ".MTD", ".blb", ".ma1", ".ma2", ".mb1", ".mb2"};
  for (const std::string& suffix : tt.suffixes)
    tt.contents.push_back(ReadAll(dir + "/tmpl" + std::to_string(which) + suffix));
  return tt;
}

inline void Walk(TmtbIFace& t) {
  int64_t limit = int64_t(t.RecordCount()) * 2 + 20;
  std::vector<uint8_t> img(size_t(t.RecordLength()));
  int64_t steps = 0;
  for (t.First(); t.HasCurrentRecord() && !t.Eof(); t.Next()) {
    if (++steps > limit) abort();  // a walk that never ends is a fault of the engine
    t.GetCurrentImage(img.data());
    try {
      if (TBlob* b = t.FetchBlob(1, t.CurrentRecordNumber(), img.data())) (void)b->Length();
    } catch (const Exception&) {
    }
    t.Position();
  }
  steps = 0;
  for (t.Last(); t.HasCurrentRecord() && !t.Bof(); t.Prior())
    if (++steps > limit) abort();
}

inline void RunTableInput(const uint8_t* data, size_t size) {
  if (size < 1) return;
  int which = data[0] & 1;
  uint32_t mode = (data[0] & 2) ? 0x22 : 0x20;
  const TableTemplate& tt = Template(which);
  std::vector<std::string> files = tt.contents;
  size_t at = 1;
  while (at + 5 <= size) {
    size_t file = data[at] % files.size();
    size_t offset = size_t(data[at + 1]) | size_t(data[at + 2]) << 8 | size_t(data[at + 3]) << 16;
    size_t len = data[at + 4];
    at += 5;
    std::string& f = files[file];
    offset %= f.size() + 1;
    if (len == 0) {
      f.resize(offset);
      continue;
    }
    len = std::min(len, size - at);
    if (f.size() < offset + len) f.resize(offset + len, '\0');
    std::memcpy(f.data() + offset, data + at, len);
    at += len;
  }
  std::string base = WorkDir() + "/case";
  for (size_t i = 0; i < files.size(); ++i) WriteAll(base + tt.suffixes[i], files[i]);
  TmtbIFace t;
  if (t.OpenTableFiles(base + ".mti", mode, 0) != 0) return;
  for (int n = 0; n < t.IndexCount(); ++n) {
    try {
      t.SelectIndex(n);
      Walk(t);
    } catch (const Exception&) {
    }
  }
  if (mode == 0x22) {
    try {
      AddRow(t, "fuzz", 99, 70);
      t.First();
      t.Delete();
      t.Last();
      std::vector<uint8_t> img(size_t(t.RecordLength()));
      t.GetCurrentImage(img.data());
      t.BeginEdit();
      img[0] = 1;
      img[size_t(t.FieldInfo(0).offset)] = 'q';
      t.PutCurrentImage(img.data());
      t.Post();
      Walk(t);
    } catch (const Exception&) {
    }
  }
  t.CloseTableFiles();
}

}  // namespace hf::fuzz
