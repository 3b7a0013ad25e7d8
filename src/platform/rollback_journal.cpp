#include "platform/rollback_journal.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>

#include "common/byte_order.h"
#include "common/exception.h"
#include "platform/large_page_memory.h"
#include "platform/replace_file.h"

namespace hf {

namespace {

constexpr int64_t kFileEntryFixedSize = 14;   // without the name
constexpr int64_t kRangeEntryFixedSize = 18;  // without the bytes
constexpr int64_t kOwnerFixedSize = 6;        // without the name
constexpr uint8_t kZeroHeader[RollbackJournal::kHeaderSize] = {};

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

[[noreturn]] void FailOn(const std::string& path, const char* what, FileError error) {
  throw Exception(std::string("Cannot ") + what + " " + path + ": " + FileErrorCause(error));
}

void PutCrc(std::vector<uint8_t>& b, size_t start, uint32_t salt) {
  size_t at = b.size();
  b.resize(at + 4);
  PutU32(&b[at], Crc(&b[start], at - start) ^ salt);
}

void PutName(std::vector<uint8_t>& b, const std::string& name) {
  size_t at = b.size();
  b.resize(at + 2 + name.size());
  PutU16(&b[at], uint16_t(name.size()));
  std::memcpy(&b[at + 2], name.data(), name.size());
}

// Decodes the body; false when it is short or any checksum fails.
bool DecodeBody(const std::vector<uint8_t>& b, uint32_t salt, uint32_t fileCount, uint32_t rangeCount,
                RollbackJournal::Contents& c) {
  size_t at = 0;
  auto has = [&](int64_t n) { return n >= 0 && uint64_t(n) <= b.size() - at; };
  auto crcOk = [&](size_t start) { return GetU32(&b[at]) == (Crc(&b[start], at - start) ^ salt); };
  auto name = [&](std::string& into) {
    uint16_t length = GetU16(&b[at]);
    at += 2;
    if (!has(int64_t(length) + 4)) return false;
    into.assign(reinterpret_cast<const char*>(&b[at]), length);
    at += length;
    return true;
  };
  if (!has(kOwnerFixedSize) || !name(c.owner) || !crcOk(0)) return false;
  at += 4;
  for (uint32_t i = 0; i < fileCount; ++i) {
    size_t start = at;
    RollbackJournal::FileEntry f;
    if (!has(kFileEntryFixedSize)) return false;
    f.storedSize = GetI64(&b[at]);
    at += 8;
    if (!name(f.name) || !crcOk(start) || f.storedSize < -1 || f.name.empty() ||
        f.name.find('/') != std::string::npos || f.name == "." || f.name == "..")
      return false;
    at += 4;
    c.files.push_back(std::move(f));
  }
  for (uint32_t i = 0; i < rangeCount; ++i) {
    size_t start = at;
    if (!has(kRangeEntryFixedSize)) return false;
    RollbackJournal::Range r;
    r.file = GetU16(&b[at]);
    r.offset = GetI64(&b[at + 2]);
    uint32_t length = GetU32(&b[at + 10]);
    at += 14;
    if (!has(int64_t(length) + 4)) return false;
    r.bytes.assign(b.begin() + long(at), b.begin() + long(at + length));
    at += length;
    if (!crcOk(start) || r.file >= int(c.files.size()) || r.offset < 0) return false;
    at += 4;
    c.ranges.push_back(std::move(r));
  }
  return at == b.size();
}

// A nonzero salt other than `last`, random after an open.
uint32_t NextSalt(uint32_t last) {
  uint32_t salt = last != 0 ? last + 1 : uint32_t(std::random_device{}());
  return salt != 0 ? salt : 1;
}

}  // namespace

RollbackJournal::State RollbackJournal::Read(const std::string& path, const Magic& magic, Contents* contents,
                                             std::string* why) {
  if (!FileExists(path)) return State::kNone;
  FileError error = FileError::kNone;
  auto f = File::Open(path, FileAccess::kRead, FileShare::kDenyNone, FileCreation::kOpenExisting, &error);
  if (!f) {
    *why = FileErrorCause(error);
    return State::kDamaged;
  }
  return Read(*f, magic, contents, why);
}

RollbackJournal::State RollbackJournal::Read(File& file, const Magic& magic, Contents* contents,
                                             std::string* why) {
  File* f = &file;
  uint8_t h[kHeaderSize] = {};
  int64_t got = f->ReadAt(0, h, kHeaderSize);
  if (got < 0) {
    *why = FileErrorCause(f->LastError());
    return State::kDamaged;
  }
  if (std::all_of(h, h + got, [](uint8_t b) { return b == 0; })) return State::kIdle;
  if (got < kHeaderSize || std::memcmp(h, magic.data(), 8) != 0 || GetU32(&h[28]) != Crc(h, 28)) {
    *why = "its header is damaged";
    return State::kDamaged;
  }
  uint32_t fileCount = GetU32(&h[8]), rangeCount = GetU32(&h[12]), salt = GetU32(&h[16]);
  int64_t bodySize = GetI64(&h[20]);
  if (bodySize < 0 || bodySize > f->Size() - kHeaderSize) {
    *why = "it is cut short";
    return State::kDamaged;
  }
  std::vector<uint8_t> body(static_cast<size_t>(bodySize), 0);
  if (f->ReadAt(kHeaderSize, body.data(), bodySize) != bodySize) {
    *why = FileErrorCause(f->LastError());
    return State::kDamaged;
  }
  Contents c;
  if (!DecodeBody(body, salt, fileCount, rangeCount, c)) {
    *why = "its saved bytes fail their checksums";
    return State::kDamaged;
  }
  *contents = std::move(c);
  return State::kHot;
}

void RollbackJournal::PlayBack(const Contents& contents, const std::string& directory) {
  for (size_t n = 0; n < contents.files.size(); ++n) {
    const FileEntry& entry = contents.files[n];
    std::string path = directory + "/" + entry.name;
    if (entry.storedSize < 0) {
      if (FileExists(path) && !DeleteFile(path)) FailOn(path, "remove", FileError::kAccessDenied);
      continue;
    }
    FileError error = FileError::kNone;
    auto f =
        File::Open(path, FileAccess::kReadWrite, FileShare::kDenyNone, FileCreation::kOpenAlways, &error);
    if (!f) FailOn(path, "restore", error);
    for (const Range& r : contents.ranges) {
      if (r.file != int(n)) continue;
      if (f->WriteAt(r.offset, r.bytes.data(), int64_t(r.bytes.size())) != int64_t(r.bytes.size()))
        FailOn(path, "restore", f->LastError());
    }
    if (f->Size() != entry.storedSize && !f->SetSize(entry.storedSize))
      FailOn(path, "restore", f->LastError());
    if (!f->Flush()) FailOn(path, "restore", f->LastError());
  }
  SyncDirectory(directory);
}

bool RollbackJournal::Remove(const std::string& path) {
  if (!DeleteFile(path)) return !FileExists(path);
  SyncDirectory(DirectoryOf(path));
  return true;
}

RollbackJournal::RollbackJournal(std::string path, Magic magic, std::string owner)
    : path_(std::move(path)), magic_(magic), owner_(std::move(owner)) {}

RollbackJournal::~RollbackJournal() {
  Close();
}

void RollbackJournal::Enlist(File* file, bool created) {
  if (!file || file->Access() != FileAccess::kReadWrite) return;
  file->HoldChanges();
  file->SetGrowthGate([this, file] { return MayGrowDirectly(file); });
  members_.push_back({file, created});
}

void RollbackJournal::Withdraw(File* file) {
  auto it = std::find_if(members_.begin(), members_.end(), [&](const Member& m) { return m.file == file; });
  if (it == members_.end()) return;
  // Its growth is cut off, durably where a hot journal names it (a part
  // file a shrink drops goes after the commit anyway, so this is only the
  // best that can be done without failing the change).
  if (it->file->DropHeldChanges() && it->listed >= 0) it->file->Flush();
  it->file->SetGrowthGate(nullptr);
  members_.erase(it);
}

bool RollbackJournal::HasChanges() const {
  return std::any_of(members_.begin(), members_.end(),
                     [](const Member& m) { return m.file->HasHeldChanges(); });
}

void RollbackJournal::Discard() {
  bool cut = true;
  for (const Member& m : members_) cut = m.file->DropHeldChanges() && cut;
  if (!hotEarly_) return;
  // The growth is cut off again; once that is durable the journal has
  // nothing left to undo. Else it stays hot for the next open.
  for (const Member& m : members_)
    if (m.listed >= 0) cut = cut && m.file->Flush();
  EndEarlyHot();
  if (cut && !stranded_) {
    Invalidate();
  } else {
    journal_.reset();
    stranded_ = true;
  }
}

void RollbackJournal::Close() {
  Discard();
  for (const Member& m : members_) m.file->SetGrowthGate(nullptr);
  members_.clear();
  if (!journal_ || stranded_) return;
  // Between commits the header is zero: nothing to keep.
  journal_.reset();
  DeleteFile(path_);
}

void RollbackJournal::EndEarlyHot() {
  hotEarly_ = false;
  early_ = Contents();
  earlyBodySize_ = 0;
  for (Member& m : members_) m.listed = -1;
}

bool RollbackJournal::MayGrowDirectly(File* file) {
  auto it = std::find_if(members_.begin(), members_.end(), [&](const Member& m) { return m.file == file; });
  if (it == members_.end() || stranded_) return false;
  if (!hotEarly_) {
    // Every file enlisted now is named with its stored size: any of them
    // may grow before the commit. A file enlisted later holds its growth.
    Contents contents;
    contents.owner = owner_;
    std::vector<uint8_t> b;
    PutName(b, owner_);
    uint32_t salt = NextSalt(salt_);
    PutCrc(b, 0, salt);
    for (Member& m : members_) PutFileEntry(b, m, contents, salt);
    try {
      WriteJournal(b, salt, uint32_t(contents.files.size()), 0);
    } catch (const Exception&) {
      for (Member& m : members_) m.listed = -1;
      return false;  // the growth is held: the commit meets the cause again
    }
    salt_ = salt;
    hotEarly_ = true;
    early_ = std::move(contents);
    earlyBodySize_ = int64_t(b.size());
  }
  return it->listed >= 0;
}

void RollbackJournal::PutFileEntry(std::vector<uint8_t>& b, Member& m, Contents& contents, uint32_t salt) {
  FileEntry entry{NameOf(m.file->Path()), m.created ? -1 : m.file->StoredSize()};
  size_t start = b.size();
  b.resize(start + 8);
  PutI64(&b[start], entry.storedSize);
  PutName(b, entry.name);
  PutCrc(b, start, salt);
  m.listed = int(contents.files.size());
  contents.files.push_back(std::move(entry));
}

void RollbackJournal::PutChanges(std::vector<uint8_t>& b, Contents& contents, uint32_t& rangeCount) {
  for (Member& m : members_)
    if (m.file->HasHeldChanges() && m.listed < 0) PutFileEntry(b, m, contents, salt_);
  rangeCount = 0;
  // The body is sized once (a large change saves tens of megabytes; grown
  // range by range it would be moved again and again).
  std::vector<std::vector<ByteRange>> touched(members_.size());
  size_t bodySize = b.size();
  for (size_t i = 0; i < members_.size(); ++i) {
    const Member& m = members_[i];
    if (!m.file->HasHeldChanges() || m.created) continue;  // a roll-back removes a created file whole
    touched[i] = m.file->StoredRangesTouched();
    for (const ByteRange& r : touched[i]) bodySize += 14 + size_t(r.size) + 4;
  }
  // The stored bytes are read straight into their place in the body: held
  // apart as well, they would double the memory of a large change (and, in
  // many small pieces, cost a page fault per 4 KB).
  ReserveOnLargePages(b, bodySize);
  for (size_t i = 0; i < members_.size(); ++i) {
    const Member& m = members_[i];
    for (const ByteRange& r : touched[i]) {
      size_t start = b.size();
      b.resize(start + 14 + size_t(r.size));
      PutU16(&b[start], uint16_t(m.listed));
      PutI64(&b[start + 2], r.offset);
      PutU32(&b[start + 10], uint32_t(r.size));
      if (m.file->ReadStoredKeptAt(r.offset, &b[start + 14], r.size) != r.size)
        FailOn(m.file->Path(), "read", m.file->LastError());
      PutCrc(b, start, salt_);
      ++rangeCount;
    }
  }
}

void RollbackJournal::WriteJournal(const std::vector<uint8_t>& body, uint32_t salt, uint32_t fileCount,
                                   uint32_t rangeCount) {
  bool created = false;
  FileError error = FileError::kNone;
  if (!journal_) {
    // Any journal left here was settled when the owner opened its files.
    // Deny write, not read: an opener elsewhere looks at the header.
    journal_ =
        File::Open(path_, FileAccess::kReadWrite, FileShare::kDenyWrite, FileCreation::kCreateAlways, &error);
    if (!journal_) FailOn(path_, "create", error);
    created = true;
    journalSize_ = 0;
  }
  const int64_t bodySize = int64_t(body.size());
  bool ok = journal_->WriteAt(0, kZeroHeader, kHeaderSize) == kHeaderSize &&
            journal_->WriteAt(kHeaderSize, body.data(), bodySize) == bodySize && journal_->Flush();
  if (ok && created && !SyncDirectory(DirectoryOf(path_))) {
    journal_->Flush();  // keeps LastError of the file; the directory's cause is errno's
    ok = false;
  }
  journalSize_ = std::max(journalSize_, kHeaderSize + bodySize);
  if (ok) ok = WriteHeader(salt, fileCount, rangeCount, bodySize);
  if (!ok) {
    error = journal_->LastError();
    Invalidate();
    FailOn(path_, "write", error == FileError::kNone ? FileError::kIoError : error);
  }
}

bool RollbackJournal::WriteHeader(uint32_t salt, uint32_t fileCount, uint32_t rangeCount, int64_t bodySize) {
  uint8_t h[kHeaderSize] = {};
  std::memcpy(h, magic_.data(), 8);
  PutU32(&h[8], fileCount);
  PutU32(&h[12], rangeCount);
  PutU32(&h[16], salt);
  PutI64(&h[20], bodySize);
  PutU32(&h[28], Crc(h, 28));
  return journal_->WriteAt(0, h, kHeaderSize) == kHeaderSize && journal_->Flush();
}

void RollbackJournal::AppendToHotJournal(const std::vector<uint8_t>& tail, uint32_t fileCount,
                                         uint32_t rangeCount) {
  int64_t at = kHeaderSize + earlyBodySize_;
  bool ok =
      journal_->WriteAt(at, tail.data(), int64_t(tail.size())) == int64_t(tail.size()) && journal_->Flush();
  journalSize_ = std::max(journalSize_, at + int64_t(tail.size()));
  if (ok) ok = WriteHeader(salt_, fileCount, rangeCount, earlyBodySize_ + int64_t(tail.size()));
  // The header may be either one now; the files are as stored but for
  // their growth, which Discard cuts off before the journal ends.
  if (!ok)
    FailOn(path_, "write",
           journal_->LastError() == FileError::kNone ? FileError::kIoError : journal_->LastError());
}

void RollbackJournal::Invalidate() {
  if (journal_->WriteAt(0, kZeroHeader, kHeaderSize) != kHeaderSize || !journal_->Flush()) {
    // A header that cannot be zeroed must not outlive the change as hot.
    journal_.reset();
    Remove(path_);
    return;
  }
  // With the header zero the body means nothing: a large change gives its
  // space back now. Longer or shorter, the journal is not hot, so the cut
  // needs no sync; a journal that cannot be cut is only larger than need be.
  if (journalSize_ > kKeptSize && journal_->SetSize(kKeptSize)) journalSize_ = kKeptSize;
}

bool RollbackJournal::WriteChange() {
  if (!HasChanges() && !hotEarly_) return false;
  if (stranded_) {
    Discard();
    throw Exception("Cannot write " + path_ +
                    ": an unfinished change must be rolled back first (open the files again)");
  }
  Contents contents;
  try {
    uint32_t rangeCount = 0;
    if (hotEarly_) {
      // The growth first: its sync is the long one, and the journal's own
      // syncs would otherwise queue behind it (twice).
      for (const Member& m : members_)
        if (m.listed >= 0 && m.file->HasHeldChanges() && !m.file->Flush())
          FailOn(m.file->Path(), "write", m.file->LastError());
      contents = early_;
      std::vector<uint8_t> tail;
      PutChanges(tail, contents, rangeCount);
      AppendToHotJournal(tail, uint32_t(contents.files.size()), rangeCount);
    } else {
      salt_ = NextSalt(salt_);
      contents.owner = owner_;
      std::vector<uint8_t> body;
      PutName(body, owner_);
      PutCrc(body, 0, salt_);
      PutChanges(body, contents, rangeCount);
      WriteJournal(body, salt_, uint32_t(contents.files.size()), rangeCount);
    }
  } catch (...) {
    Discard();
    throw;
  }
  EndEarlyHot();
  // From here on the files change: any failure plays the journal back.
  try {
    std::vector<File*> changed;
    for (const Member& m : members_) {
      if (!m.file->HasHeldChanges()) continue;
      changed.push_back(m.file);
      if (!m.file->WriteHeldChanges()) FailOn(m.file->Path(), "write", m.file->LastError());
    }
    for (File* f : changed)
      if (!f->Flush()) FailOn(f->Path(), "write", f->LastError());
  } catch (...) {
    try {
      // The journal is whole and durable by now: its saved bytes are read
      // back from it rather than kept in memory a second time all along.
      Contents saved;
      std::string why;
      if (Read(*journal_, magic_, &saved, &why) != State::kHot)
        throw Exception("Cannot read " + path_ + ": " + why);
      for (FileEntry& f : saved.files)
        if (f.storedSize < 0) f.storedSize = 0;  // still open here: cut, not removed
      PlayBack(saved, DirectoryOf(path_));
      Invalidate();
    } catch (...) {
      // The journal stays hot; the next open plays it back. Until then no
      // commit may write over it.
      journal_.reset();
      stranded_ = true;
    }
    // After the play-back: holding starts again from the restored sizes.
    Discard();
    throw;
  }
  for (Member& m : members_) m.created = false;
  return true;
}

void RollbackJournal::Commit() {
  if (WriteChange()) Invalidate();
}

void RollbackJournal::CommitKeeping(const std::string& keptPath, bool* kept) {
  *kept = false;
  if (!WriteChange()) return;
  *kept = Keep(keptPath);
  if (!*kept) Invalidate();
}

bool RollbackJournal::Keep(const std::string& keptPath) {
  if (!ReplaceFile(path_, keptPath)) return false;
  // The handle now names the kept file: the next commit starts a new journal.
  journal_.reset();
  journalSize_ = 0;
  SyncDirectory(DirectoryOf(path_));
  return true;
}

}  // namespace hf
