/*
 * Encodes and decodes the undo record and computes the size and CRC-32 pairs stored in it.
 * Encoding appends fields to a growing buffer and closes with a checksum; decoding checks magic
 * and checksum first, then reads the same fields in the same order, so the two functions must
 * change together. JournalState condenses a journal already in memory, while FileStatesAround also
 * reads the files the journal names. Damaged record bytes yield nothing, whereas a file that
 * cannot be read throws.
 */
#include "updater/undo_record.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/byte_order.h"
#include "common/exception.h"
#include "container/crc32.h"
#include "platform/file.h"

namespace hf {

namespace {

constexpr char kMagic[8] = {'H', 'F', 'U', 'N', 'D', 'O', 'R', '2'};
constexpr int64_t kChunk = 1 << 20;

class Writer {
 public:
  void U16(uint16_t v) { PutU16(Grow(2), v); }
  void U32(uint32_t v) { PutU32(Grow(4), v); }
  void I64(int64_t v) { PutI64(Grow(8), v); }
  void Name(const std::string& name) {
    U16(uint16_t(name.size()));
    std::memcpy(Grow(name.size()), name.data(), name.size());
  }
  void State(const FileState& s) {
    I64(s.size);
    U32(s.crc);
  }
  std::vector<uint8_t> bytes;

 private:
  // The pointer holds only until the next Grow, because resize may move the buffer; so each field
  // is written at once.
  uint8_t* Grow(size_t n) {
    bytes.resize(bytes.size() + n);
    return bytes.data() + bytes.size() - n;
  }
};

// Reads fields; once anything is missing every later read fails too.
class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  // at_ never passes n_, because Take runs only after Has agreed, so the subtraction cannot wrap.
  // After a failure even Has(0) is false.
  bool Has(size_t n) const { return ok_ && n <= n_ - at_; }
  uint16_t U16() { return Has(2) ? GetU16(Take(2)) : Fail(); }
  uint32_t U32() { return Has(4) ? GetU32(Take(4)) : Fail(); }
  int64_t I64() { return Has(8) ? GetI64(Take(8)) : Fail(); }
  std::string Name() {
    uint16_t length = U16();
    if (!Has(length)) return Fail(), std::string();
    return std::string(reinterpret_cast<const char*>(Take(length)), length);
  }
  FileState State() {
    FileState s;
    s.size = I64();
    s.crc = U32();
    if (s.size < -1) Fail();
    return s;
  }
  bool Done() const { return ok_ && at_ == n_; }
  bool Ok() const { return ok_; }

 private:
  const uint8_t* Take(size_t n) {
    at_ += n;
    return p_ + at_ - n;
  }
  uint8_t Fail() {
    ok_ = false;
    return 0;
  }
  const uint8_t* p_;
  size_t n_;
  size_t at_ = 0;
  bool ok_ = true;
};

// A name of a file in the record's own directory, nothing else.
bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::unique_ptr<File> OpenForReading(const std::string& path) {
  FileError error = FileError::kNone;
  auto f = File::Open(path, FileAccess::kRead, FileShare::kDenyNone, FileCreation::kOpenExisting, &error);
  // A missing file is an ordinary answer here, returned as null; FileStatesAround turns it into
  // size -1.
  if (!f && error != FileError::kNotFound)
    throw Exception("Cannot read " + path + ": " + FileErrorCause(error));
  return f;
}

}  // namespace

std::vector<uint8_t> EncodeUndoRecord(const UndoRecord& record) {
  Writer w;
  w.bytes.assign(kMagic, kMagic + 8);
  w.I64(std::bit_cast<int64_t>(record.updated));
  w.Name(record.editionKey);
  w.U32(uint32_t(record.journals.size()));
  for (const UndoRecord::Journal& j : record.journals) {
    w.Name(j.name);
    w.State(j.state);
  }
  w.U32(uint32_t(record.files.size()));
  for (const UndoRecord::File& f : record.files) {
    w.Name(f.name);
    w.State(f.before);
    w.State(f.after);
  }
  w.U32(Crc32(0, w.bytes.data(), w.bytes.size()));
  return w.bytes;
}

std::optional<UndoRecord> DecodeUndoRecord(const std::vector<uint8_t>& bytes) {
  // Magic 8, time 8 and checksum 4 make 20 bytes, which keeps both subtractions below from
  // wrapping. Fields missing beyond that are caught by the Reader.
  if (bytes.size() < 20 || std::memcmp(bytes.data(), kMagic, 8) != 0) return std::nullopt;
  size_t body = bytes.size() - 4;
  if (GetU32(&bytes[body]) != Crc32(0, bytes.data(), body)) return std::nullopt;
  Reader r(bytes.data() + 8, body - 8);
  UndoRecord record;
  record.updated = std::bit_cast<double>(r.I64());
  record.editionKey = r.Name();
  // The count comes from the bytes, so the loop also stops at the first failed read and reserves
  // nothing up front: a count of 4 billion over ten remaining bytes ends within one pass.
  for (uint32_t n = r.U32(); r.Ok() && n > 0; --n) {
    UndoRecord::Journal j;
    j.name = r.Name();
    j.state = r.State();
    if (!PlainName(j.name)) return std::nullopt;
    record.journals.push_back(std::move(j));
  }
  for (uint32_t n = r.U32(); r.Ok() && n > 0; --n) {
    UndoRecord::File f;
    f.name = r.Name();
    f.before = r.State();
    f.after = r.State();
    if (!PlainName(f.name)) return std::nullopt;
    record.files.push_back(std::move(f));
  }
  if (!r.Done()) return std::nullopt;
  return record;
}

FileState JournalState(int64_t size, const RollbackJournal::Contents& journal) {
  FileState s{size, 0};
  uint8_t fixed[14];
  for (const RollbackJournal::FileEntry& f : journal.files) {
    s.crc = Crc32(s.crc, f.name.data(), f.name.size());
    PutI64(fixed, f.storedSize);
    s.crc = Crc32(s.crc, fixed, 8);
  }
  for (const RollbackJournal::Range& r : journal.ranges) {
    PutU16(fixed, uint16_t(r.file));
    PutI64(fixed + 2, r.offset);
    PutU32(fixed + 10, uint32_t(r.bytes.size()));
    s.crc = Crc32(Crc32(s.crc, fixed, 14), r.bytes.data(), r.bytes.size());
  }
  return s;
}

std::vector<UndoRecord::File> FileStatesAround(const RollbackJournal::Contents& journal,
                                               const std::string& directory) {
  // Saved ranges this close together are read in one call, gap and all.
  constexpr int64_t kGap = 16 * 1024;
  std::vector<UndoRecord::File> states;
  std::vector<uint8_t> span;
  for (size_t number = 0; number < journal.files.size(); ++number) {
    const RollbackJournal::FileEntry& entry = journal.files[number];
    const std::string path = directory + "/" + entry.name;
    std::unique_ptr<File> f = OpenForReading(path);
    UndoRecord::File state{entry.name, {entry.storedSize, 0}, {f ? f->Size() : -1, 0}};
    // What the fingerprint reads of the file now, in its order: the saved
    // ranges (cut at the file's size), then everything past the restored size.
    std::vector<std::pair<int64_t, int64_t>> parts;
    // Example: 50 bytes saved at offset 100 and a file that now ends at 120 give the part 100 to
    // 120, while "before" takes all 50. With no file the size is -1, no part arises and f is never
    // used.
    for (const RollbackJournal::Range& r : journal.ranges) {
      if (r.file != int(number)) continue;
      state.before.crc = Crc32(state.before.crc, r.bytes.data(), r.bytes.size());
      const int64_t end = std::min(r.offset + int64_t(r.bytes.size()), state.after.size);
      if (r.offset < end) parts.emplace_back(r.offset, end);
    }
    // A stored size of -1 starts at 0, so the whole file counts. With 3,000,000 restored and
    // 5,000,000 now, the parts are 3,000,000 to 4,048,576 and from there to 5,000,000.
    for (int64_t at = std::max<int64_t>(entry.storedSize, 0); at < state.after.size; at += kChunk)
      parts.emplace_back(at, std::min(at + kChunk, state.after.size));
    // Joins parts into one read while they ascend, lie at most 16 KiB apart and span at most 1
    // MiB. Parts 0 to 4096 and 8192 to 12288 become one read of 12288 bytes; a next part at 40000
    // starts another. An overlapping or backward part also starts a new read, which keeps the
    // CRC's order.
    for (size_t first = 0; first < parts.size();) {
      size_t last = first + 1;
      while (last < parts.size() && parts[last].first >= parts[last - 1].second &&
             parts[last].first - parts[last - 1].second <= kGap &&
             parts[last].second - parts[first].first <= kChunk)
        ++last;
      const int64_t from = parts[first].first, n = parts[last - 1].second - from;
      span.resize(size_t(n));
      if (f->ReadAt(from, span.data(), n) != n)
        throw Exception("Cannot read " + path + ": " + FileErrorCause(f->LastError()));
      // Only the parts enter the CRC; gap bytes were read along but are not covered by the
      // fingerprint.
      for (; first < last; ++first)
        state.after.crc = Crc32(state.after.crc, &span[size_t(parts[first].first - from)],
                                size_t(parts[first].second - parts[first].first));
    }
    states.push_back(std::move(state));
  }
  return states;
}

}  // namespace hf
