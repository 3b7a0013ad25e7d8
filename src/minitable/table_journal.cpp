#include "minitable/table_journal.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "common/byte_order.h"
#include "minitable/mtb_errors.h"
#include "minitable/table_definition.h"
#include "platform/large_page_memory.h"
#include "platform/replace_file.h"

namespace hf {

namespace {

uint32_t Crc(const uint8_t* p, size_t n) {
  return uint32_t(crc32(crc32(0L, Z_NULL, 0), p, uInt(n)));
}

std::string DirectoryOf(const std::string& path) {
  std::string dir = std::filesystem::path(path).parent_path().string();
  return dir.empty() ? "." : dir;
}

std::string NameOf(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

std::string PathIn(const std::string& dir, const std::string& name) {
  return dir + "/" + name;
}

// The engine's own text for a failing file, with the file and the cause.
[[noreturn]] void FailOn(const std::string& path, const char* what, FileError error) {
  std::string text = std::string("Cannot ") + what + " " + path + ": " + FileErrorCause(error);
  if (ReplaceExtension(path, ".MTD") == path) text = std::string(mtb_text::kMtdIo) + " (" + text + ")";
  throw EViduDoDBError(text);
}

[[noreturn]] void FailOnErrno(const std::string& path, const char* what) {
  throw EViduDoDBError(std::string("Cannot ") + what + " " + path + ": " + std::strerror(errno));
}

struct JournalFile {
  int64_t storedSize = 0;
  std::string name;
};

struct JournalRange {
  int file = 0;
  int64_t offset = 0;
  std::vector<uint8_t> bytes;
};

struct Journal {
  std::string super;  // relative to the journal's directory; empty for a commit of one table
  std::vector<JournalFile> files;
  std::vector<JournalRange> ranges;
};

// Decodes a journal; false when it is cut short or any checksum fails.
bool Decode(const std::vector<uint8_t>& b, Journal& j) {
  size_t at = 0;
  auto has = [&](int64_t n) { return n >= 0 && uint64_t(n) <= b.size() - at; };
  uint32_t salt = 0;
  auto crcOk = [&](size_t start) { return GetU32(&b[at]) == (Crc(&b[start], at - start) ^ salt); };
  if (!has(TableJournal::kHeaderSize)) return false;
  bool withSuper = std::memcmp(b.data(), TableJournal::kMagicWithSuper, 8) == 0;
  if (!withSuper && std::memcmp(b.data(), TableJournal::kMagic, 8) != 0) return false;
  uint32_t fileCount = GetU32(&b[8]), rangeCount = GetU32(&b[12]);
  at = 20;
  if (!crcOk(0)) return false;
  salt = GetU32(&b[16]);
  at = size_t(TableJournal::kHeaderSize);
  if (withSuper) {
    size_t start = at;
    if (!has(2)) return false;
    uint16_t length = GetU16(&b[at]);
    at += 2;
    if (!has(int64_t(length) + 4)) return false;
    j.super.assign(reinterpret_cast<const char*>(&b[at]), length);
    at += length;
    if (!crcOk(start) || j.super.empty()) return false;
    at += 4;
  }
  for (uint32_t i = 0; i < fileCount; ++i) {
    size_t start = at;
    if (!has(TableJournal::kFileEntryFixedSize)) return false;
    JournalFile f;
    f.storedSize = GetI64(&b[at]);
    uint16_t length = GetU16(&b[at + 8]);
    at += 10;
    if (!has(int64_t(length) + 4)) return false;
    f.name.assign(reinterpret_cast<const char*>(&b[at]), length);
    at += length;
    if (!crcOk(start) || f.storedSize < 0 || f.name.empty()) return false;
    at += 4;
    j.files.push_back(std::move(f));
  }
  for (uint32_t i = 0; i < rangeCount; ++i) {
    size_t start = at;
    if (!has(TableJournal::kRangeEntryFixedSize)) return false;
    JournalRange r;
    r.file = GetU16(&b[at]);
    r.offset = GetI64(&b[at + 2]);
    uint32_t length = GetU32(&b[at + 10]);
    at += 14;
    if (!has(int64_t(length) + 4)) return false;
    ReserveOnLargePages(r.bytes, length);
    r.bytes.assign(b.begin() + long(at), b.begin() + long(at + length));
    at += length;
    if (!crcOk(start) || r.file >= int(j.files.size()) || r.offset < 0) return false;
    at += 4;
    j.ranges.push_back(std::move(r));
  }
  return true;
}

void PutCrc(std::vector<uint8_t>& b, size_t start, uint32_t salt) {
  size_t at = b.size();
  b.resize(at + 4);
  PutU32(&b[at], Crc(&b[start], at - start) ^ salt);
}

// True when the header is whole and passes its checksum.
bool HeaderValid(const uint8_t* h) {
  return (std::memcmp(h, TableJournal::kMagic, 8) == 0 ||
          std::memcmp(h, TableJournal::kMagicWithSuper, 8) == 0) &&
         GetU32(&h[20]) == Crc(h, 20);
}

std::string Absolute(const std::string& path) {
  return std::filesystem::absolute(std::filesystem::path(path)).lexically_normal().string();
}

// `path` as seen from `dir`; both made absolute first.
std::string RelativeTo(const std::string& dir, const std::string& path) {
  return std::filesystem::path(Absolute(path)).lexically_relative(Absolute(dir)).string();
}

std::string Resolve(const std::string& dir, const std::string& relative) {
  return (std::filesystem::path(Absolute(dir)) / relative).lexically_normal().string();
}

std::vector<uint8_t> ReadWhole(const std::string& path, const char* what) {
  FileError error = FileError::kNone;
  auto f = File::Open(path, FileAccess::kRead, FileShare::kDenyNone, FileCreation::kOpenExisting, &error);
  if (!f) FailOn(path, what, error);
  std::vector<uint8_t> bytes;
  ResizeOnLargePages(bytes, size_t(std::max<int64_t>(f->Size(), 0)));
  if (f->ReadAt(0, bytes.data(), int64_t(bytes.size())) != int64_t(bytes.size()))
    FailOn(path, what, f->LastError());
  return bytes;
}

// The journals a super-journal lists (absolute paths); empty when it is cut
// short or fails its checksum: it was never complete, so no table changed.
std::vector<std::string> SuperJournalChildren(const std::string& super) {
  std::vector<uint8_t> b = ReadWhole(super, "read the unfinished change in");
  std::vector<std::string> children;
  if (b.size() < 16 || std::memcmp(b.data(), TableJournal::kSuperMagic, 8) != 0) return {};
  if (GetU32(&b[b.size() - 4]) != Crc(b.data(), b.size() - 4)) return {};
  uint32_t count = GetU32(&b[8]);
  size_t at = 12, end = b.size() - 4;
  for (uint32_t i = 0; i < count; ++i) {
    if (end - at < 2) return {};
    uint16_t length = GetU16(&b[at]);
    at += 2;
    if (end - at < length) return {};
    children.push_back(
        Resolve(DirectoryOf(super), std::string(reinterpret_cast<const char*>(&b[at]), length)));
    at += length;
  }
  return children;
}

// Whether the journal's change was cut short and must be played back: one
// table's change always; a change of several tables only while their
// super-journal exists and lists this journal (without it the change either
// committed or never touched a table).
bool NeedsPlayBack(const Journal& j, const std::string& journal) {
  if (j.super.empty()) return true;
  std::string super = Resolve(DirectoryOf(journal), j.super);
  if (!FileExists(super)) return false;
  std::vector<std::string> children = SuperJournalChildren(super);
  // A super-journal cut short was never complete: no table changed, and
  // nothing else needs it.
  if (children.empty() && !DeleteFile(super)) FailOnErrno(super, "remove");
  return std::find(children.begin(), children.end(), Absolute(journal)) != children.end();
}

// A nonzero salt other than `last`, random after an open.
uint32_t NextSalt(uint32_t last) {
  uint32_t salt = last != 0 ? last + 1 : uint32_t(std::random_device{}());
  return salt != 0 ? salt : 1;
}

// Writes the saved bytes back and restores the sizes, durably.
void PlayBack(const Journal& j, const std::string& dir) {
  for (size_t n = 0; n < j.files.size(); ++n) {
    std::string path = PathIn(dir, j.files[n].name);
    FileError error = FileError::kNone;
    auto f =
        File::Open(path, FileAccess::kReadWrite, FileShare::kDenyNone, FileCreation::kOpenExisting, &error);
    if (!f) FailOn(path, "restore", error);
    for (const JournalRange& r : j.ranges) {
      if (r.file != int(n)) continue;
      if (f->WriteAt(r.offset, r.bytes.data(), int64_t(r.bytes.size())) != int64_t(r.bytes.size()))
        FailOn(path, "restore", f->LastError());
    }
    if (f->Size() != j.files[n].storedSize && !f->SetSize(j.files[n].storedSize))
      FailOn(path, "restore", f->LastError());
    if (!f->Flush()) FailOn(path, "restore", f->LastError());
  }
}

void RemoveJournal(const std::string& journal, bool synchronous = true) {
  if (!DeleteFile(journal)) FailOnErrno(journal, "remove");
  if (synchronous) SyncDirectory(DirectoryOf(journal));
}

// Removes a super-journal once none of the journals it lists still needs it.
void RemoveSuperJournalWhenDone(const std::string& super) {
  for (const std::string& child : SuperJournalChildren(super)) {
    if (!FileExists(child)) continue;
    Journal j;
    if (Decode(ReadWhole(child, "read the unfinished change in"), j) && !j.super.empty() &&
        Resolve(DirectoryOf(child), j.super) == Absolute(super))
      return;  // that table is still to be rolled back
  }
  RemoveJournal(super);
}

std::string NewSuperJournalName(const std::string& definitionFile) {
  static const char kHex[] = "0123456789abcdef";
  std::string name = definitionFile + "-mj";
  uint32_t r = uint32_t(std::random_device{}());
  for (int i = 0; i < 8; ++i) name += kHex[(r >> (28 - 4 * i)) & 15];
  return name;
}

// Writes the super-journal listing `journals` and makes it and its directory
// entry durable.
void WriteSuperJournal(const std::string& super, const std::vector<std::string>& journals) {
  std::vector<uint8_t> b(12);
  std::memcpy(b.data(), TableJournal::kSuperMagic, 8);
  PutU32(&b[8], uint32_t(journals.size()));
  for (const std::string& journal : journals) {
    std::string name = RelativeTo(DirectoryOf(super), journal);
    size_t at = b.size();
    b.resize(at + 2 + name.size());
    PutU16(&b[at], uint16_t(name.size()));
    std::memcpy(&b[at + 2], name.data(), name.size());
  }
  size_t at = b.size();
  b.resize(at + 4);
  PutU32(&b[at], Crc(b.data(), at));
  FileError error = FileError::kNone;
  auto f =
      File::Open(super, FileAccess::kReadWrite, FileShare::kDenyWrite, FileCreation::kCreateAlways, &error);
  if (!f) FailOn(super, "create", error);
  if (f->WriteAt(0, b.data(), int64_t(b.size())) != int64_t(b.size()) || !f->Flush()) {
    FileError e = f->LastError();
    f.reset();
    DeleteFile(super);
    FailOn(super, "write", e);
  }
  if (!SyncDirectory(DirectoryOf(super))) {
    int err = errno;
    f.reset();
    DeleteFile(super);
    errno = err;
    FailOnErrno(DirectoryOf(super), "sync");
  }
}

}  // namespace

std::string TableJournal::JournalFileName(const std::string& definitionFile) {
  return definitionFile + "-journal";
}

bool TableJournal::IsHot(const std::string& definitionFile) {
  std::string journal = JournalFileName(definitionFile);
  if (!FileExists(journal)) return false;
  auto f = File::Open(journal, FileAccess::kRead, FileShare::kDenyNone, FileCreation::kOpenExisting);
  if (!f) return FileExists(journal);  // there but unreadable: assume a change is under way
  uint8_t header[kHeaderSize];
  return f->ReadAt(0, header, kHeaderSize) == kHeaderSize && HeaderValid(header);
}

TableJournal::Recovery TableJournal::Recover(const std::string& definitionFile) {
  std::string journal = JournalFileName(definitionFile);
  if (!FileExists(journal)) return Recovery::kNone;
  std::vector<uint8_t> bytes = ReadWhole(journal, "read the unfinished change in");
  Journal j;
  if (!Decode(bytes, j) || !NeedsPlayBack(j, journal)) {
    RemoveJournal(journal);
    return Recovery::kDiscarded;
  }
  PlayBack(j, DirectoryOf(journal));
  RemoveJournal(journal);
  if (!j.super.empty()) RemoveSuperJournalWhenDone(Resolve(DirectoryOf(journal), j.super));
  return Recovery::kRolledBack;
}

bool TableJournal::ReadKept(const std::string& path, RollbackJournal::Contents* contents) {
  Journal j;
  try {
    if (!Decode(ReadWhole(path, "read"), j)) return false;
  } catch (const EViduDoDBError&) {
    return false;
  }
  RollbackJournal::Contents c;
  for (JournalFile& f : j.files) c.files.push_back({std::move(f.name), f.storedSize});
  for (JournalRange& r : j.ranges) c.ranges.push_back({r.file, r.offset, std::move(r.bytes)});
  *contents = std::move(c);
  return true;
}

void TableJournal::Enlist(File* file) {
  if (!file || file->Access() != FileAccess::kReadWrite) return;
  file->HoldChanges();
  files_.push_back(file);
}

bool TableJournal::HasChanges() const {
  for (File* f : files_)
    if (f->HasHeldChanges()) return true;
  return false;
}

void TableJournal::Discard() {
  for (File* f : files_) f->DropHeldChanges();
}

void TableJournal::Forget() {
  files_.clear();
  if (!journalFile_) return;
  // Between commits the journal is invalidated: nothing to keep.
  journalFile_.reset();
  DeleteFile(JournalFileName(definitionFile_));
}

std::vector<uint8_t> TableJournal::BuildJournal(uint32_t salt, const std::string& super, Kept* kept) {
  std::vector<uint8_t> b(size_t(kHeaderSize), 0);
  std::memcpy(b.data(), super.empty() ? kMagic : kMagicWithSuper, 8);
  if (!super.empty()) {
    size_t start = b.size();
    b.resize(start + 2 + super.size());
    PutU16(&b[start], uint16_t(super.size()));
    std::memcpy(&b[start + 2], super.data(), super.size());
    PutCrc(b, start, salt);
  }
  uint32_t fileCount = 0, rangeCount = 0;
  std::vector<std::pair<uint16_t, std::vector<ByteRange>>> touched;
  for (File* f : files_) {
    if (!f->HasHeldChanges()) continue;
    size_t start = b.size();
    std::string name = NameOf(f->Path());
    b.resize(start + 10 + name.size());
    PutI64(&b[start], f->StoredSize());
    PutU16(&b[start + 8], uint16_t(name.size()));
    std::memcpy(&b[start + 10], name.data(), name.size());
    PutCrc(b, start, salt);
    if (kept) kept->contents.files.push_back({std::move(name), f->StoredSize()});
    touched.emplace_back(uint16_t(fileCount++), f->StoredRangesTouched());
  }
  // The body is sized once, on large pages (grown range by range, it would
  // be moved again and again).
  size_t bodySize = b.size();
  for (const auto& [file, ranges] : touched)
    for (const ByteRange& r : ranges) bodySize += 14 + size_t(r.size) + 4;
  ReserveOnLargePages(b, bodySize);
  size_t n = 0;
  for (File* f : files_) {
    if (!f->HasHeldChanges()) continue;
    for (const ByteRange& r : touched[n].second) {
      size_t start = b.size();
      b.resize(start + 14 + size_t(r.size));
      PutU16(&b[start], touched[n].first);
      PutI64(&b[start + 2], r.offset);
      PutU32(&b[start + 10], uint32_t(r.size));
      if (f->ReadStoredKeptAt(r.offset, &b[start + 14], r.size) != r.size)
        FailOn(f->Path(), "read", f->LastError());
      if (kept) {
        RollbackJournal::Range& saved = kept->contents.ranges.emplace_back();
        saved.file = touched[n].first;
        saved.offset = r.offset;
        saved.bytes.assign(&b[start + 14], &b[start + 14] + r.size);
      }
      PutCrc(b, start, salt);
      ++rangeCount;
    }
    ++n;
  }
  PutU32(&b[8], fileCount);
  PutU32(&b[12], rangeCount);
  PutU32(&b[16], salt);
  PutU32(&b[20], Crc(b.data(), 20));
  return b;
}

void TableJournal::CloseAndRemove(bool synchronous) {
  journalFile_.reset();
  RemoveJournal(JournalFileName(definitionFile_), synchronous);
}

void TableJournal::WriteJournal(const std::vector<uint8_t>& bytes) {
  std::string journal = JournalFileName(definitionFile_);
  bool created = false;
  if (!journalFile_) {
    // Any journal left here was settled when the table opened.
    FileError error = FileError::kNone;
    // Deny write, not read: readers look at its header (IsHot).
    journalFile_ = File::Open(journal, FileAccess::kReadWrite, FileShare::kDenyWrite,
                              FileCreation::kCreateAlways, &error);
    if (!journalFile_) FailOn(journal, "create", error);
    created = true;
    journalSize_ = 0;
  }
  if (journalFile_->WriteAt(0, bytes.data(), int64_t(bytes.size())) != int64_t(bytes.size()) ||
      (synchronous_ && !journalFile_->Flush())) {
    FileError e = journalFile_->LastError();
    journalFile_.reset();
    DeleteFile(journal);
    FailOn(journal, "write", e);
  }
  journalSize_ = std::max(journalSize_, int64_t(bytes.size()));
  if (created && synchronous_ && !SyncDirectory(DirectoryOf(journal))) {
    int err = errno;
    journalFile_.reset();
    DeleteFile(journal);
    errno = err;
    FailOnErrno(DirectoryOf(journal), "sync");
  }
}

void TableJournal::Invalidate(bool synchronous) {
  static constexpr uint8_t kZeros[kHeaderSize] = {};
  if (journalFile_->WriteAt(0, kZeros, kHeaderSize) != kHeaderSize ||
      (synchronous && !journalFile_->Flush())) {
    CloseAndRemove(synchronous);
    return;
  }
  // With the header zero, what follows it means nothing: a large change
  // gives its space back here, not when the table closes. Cutting needs no
  // sync (longer or shorter, the journal is not hot), and a journal that
  // cannot be cut is only larger than it need be.
  if (journalSize_ > kKeptSize && journalFile_->SetSize(kKeptSize)) journalSize_ = kKeptSize;
}

bool TableJournal::Keep(const std::string& keptPath) {
  if (!ReplaceFile(JournalFileName(definitionFile_), keptPath)) return false;
  journalFile_.reset();  // it names the kept file now
  journalSize_ = 0;
  return true;
}

TableJournal::Kept TableJournal::KeptJournal(const Keeping& keeping) const {
  Kept kept;
  kept.path = definitionFile_ + keeping.suffix;
  return kept;
}

void TableJournal::Commit() {
  CommitKeeping({});
}

void TableJournal::CommitKeeping(const Keeping& keeping) {
  if (!HasChanges()) return;
  const bool keep = !keeping.suffix.empty();
  std::vector<Kept> kept;
  if (keep) kept.push_back(KeptJournal(keeping));
  try {
    salt_ = NextSalt(salt_);
    WriteJournal(BuildJournal(salt_, {}, keep ? &kept.front() : nullptr));
  } catch (...) {
    Discard();
    throw;
  }
  if (keep) kept.front().size = journalSize_;
  WriteHeld();
  // The rename is the commit point: the caller's record of the change before it.
  if (keep && (!keeping.beforeCommitPoint || keeping.beforeCommitPoint(kept)) && Keep(kept.front().path)) {
    if (synchronous_) SyncDirectory(DirectoryOf(definitionFile_));
    return;
  }
  Invalidate(synchronous_);
}

void TableJournal::WriteHeld() {
  // From here on the files change: any failure plays the journal back.
  try {
    std::vector<File*> changed;
    for (File* f : files_) {
      if (!f->HasHeldChanges()) continue;
      changed.push_back(f);
      if (!f->WriteHeldChanges()) FailOn(f->Path(), "write", f->LastError());
    }
    for (File* f : changed)
      if (synchronous_ && !f->Flush()) FailOn(f->Path(), "write", f->LastError());
  } catch (...) {
    PutBack();
    throw;
  }
}

void TableJournal::PutBack() {
  journalFile_.reset();
  try {
    Recover(definitionFile_);
  } catch (...) {
    // The journal stays hot; the next open plays it back.
  }
  // After the play-back: holding starts again from the restored sizes.
  Discard();
}

void TableJournal::CommitTogether(const std::vector<TableJournal*>& journals, const Keeping& keeping) {
  std::vector<TableJournal*> changed;
  for (TableJournal* j : journals)
    if (j->HasChanges()) changed.push_back(j);
  if (changed.size() <= 1) {
    if (!changed.empty()) changed.front()->CommitKeeping(keeping);
    return;
  }
  const std::string super = NewSuperJournalName(changed.front()->definitionFile_);
  const bool keep = !keeping.suffix.empty();
  std::vector<Kept> kept;
  kept.reserve(changed.size());
  std::vector<std::string> names;
  size_t written = 0;
  try {
    for (TableJournal* j : changed) {
      std::string journal = JournalFileName(j->definitionFile_);
      Kept* k = keep ? &kept.emplace_back(j->KeptJournal(keeping)) : nullptr;
      j->salt_ = NextSalt(j->salt_);
      j->WriteJournal(j->BuildJournal(j->salt_, RelativeTo(DirectoryOf(journal), super), k));
      if (k) k->size = j->journalSize_;
      ++written;
      names.push_back(journal);
    }
    WriteSuperJournal(super, names);
  } catch (...) {
    // No table was touched; journals naming a super-journal that does not
    // exist are stale, but are not left looking hot.
    for (size_t n = 0; n < changed.size(); ++n) {
      if (n < written) changed[n]->Invalidate(false);
      changed[n]->Discard();
    }
    throw;
  }
  bool linked = false;
  try {
    std::vector<File*> touched;
    for (TableJournal* j : changed)
      for (File* f : j->files_) {
        if (!f->HasHeldChanges()) continue;
        touched.push_back(f);
        if (!f->WriteHeldChanges()) FailOn(f->Path(), "write", f->LastError());
      }
    for (File* f : touched)
      if (!f->Flush()) FailOn(f->Path(), "write", f->LastError());
    // The kept journals under their names before the commit point, so that
    // no kill after it finds the change committed without them.
    linked =
        keep && (!keeping.beforeCommitPoint || keeping.beforeCommitPoint(kept)) && LinkKept(changed, kept);
    // The commit point.
    if (!DeleteFile(super)) FailOnErrno(super, "remove");
  } catch (...) {
    // Every table back as it was; the super-journal goes with the last
    // journal played back (or stays, with them, for the next opens).
    for (TableJournal* j : changed) j->PutBack();
    if (linked)
      for (const Kept& k : kept) DeleteFile(k.path);
    throw;
  }
  SyncDirectory(DirectoryOf(super));
  // Without their super-journal the table journals are stale. A kept one
  // loses its own name (never written through again, it would reach the
  // kept bytes); should that fail, the kept name goes instead.
  for (size_t n = 0; n < changed.size(); ++n) {
    TableJournal* j = changed[n];
    if (!linked) {
      j->Invalidate(false);
      continue;
    }
    j->journalFile_.reset();
    j->journalSize_ = 0;
    if (!DeleteFile(JournalFileName(j->definitionFile_))) DeleteFile(kept[n].path);
  }
}

bool TableJournal::LinkKept(const std::vector<TableJournal*>& changed, const std::vector<Kept>& kept) {
  std::vector<std::string> directories;
  for (size_t n = 0; n < changed.size(); ++n) {
    bool ok = LinkFile(JournalFileName(changed[n]->definitionFile_), kept[n].path);
    const std::string directory = DirectoryOf(kept[n].path);
    if (ok && std::find(directories.begin(), directories.end(), directory) == directories.end()) {
      directories.push_back(directory);
      ok = SyncDirectory(directory);
    }
    if (!ok) {
      for (size_t made = 0; made <= n; ++made) DeleteFile(kept[made].path);
      return false;
    }
  }
  return true;
}

}  // namespace hf
