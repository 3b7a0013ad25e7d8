#include "container/cfs_container.h"

#include <algorithm>
#include <cstring>

#include "common/exception.h"
#include "container/password_block.h"
#include "platform/file.h"

namespace hf {

namespace {
constexpr uint32_t kReadOnlyLookMode = kOpenRead | kOpenShareCompat;

// Whether the entries of the first directory page, deciphered with the page
// key `pm` derived, read as entries: flags of 0 or 1, a name that ends
// within its field, a parent inside the directory. The password check of the
// header is 16 bits wide, so one wrong password in 65536 passes it; its key
// deciphers the page into noise that fails this test all but certainly.
// Without a directory page nothing has been written under the key yet, and
// a page that cannot be read is left to the directory's own load to report.
bool DirectoryDeciphers(TPageFileManager& pm) {
  int32_t pageNo = pm.HeaderI32(TPageFileManager::kFirstDirPageOffset);
  int32_t entryCount = pm.HeaderI32(TPageFileManager::kDirEntryCountOffset);
  int perPage = pm.PageDataSize() / kDirEntrySize;
  if (pm.HeaderI32(TPageFileManager::kDirPageCountOffset) <= 0 || pageNo <= 0 || entryCount <= 0) return true;
  OwnedPage page(pm.PageDataSize());
  if (!pm.ReadPage(page, pageNo, false, {}, perPage * kDirEntrySize)) return pm.LastError() != kErrDecode;
  if (page.pageType != kPageDirectory || page.encryptionType == kEncryptionNone) return true;
  for (int i = 0; i < std::min(perPage, entryCount); ++i) {
    const uint8_t* e = page.data + size_t(i) * kDirEntrySize;
    DirEntry entry(e);
    for (int flag : {DirEntry::kIsDirectory, DirEntry::kDeleted, DirEntry::kHasPassword})
      if (e[flag] > 1) return false;
    if (e[DirEntry::kName + DirEntry::kNameField - 1] != 0) return false;
    if (entry.Parent() < -1 || entry.Parent() >= entryCount) return false;
  }
  return true;
}

}  // namespace

TCfsContainer::TCfsContainer(TContainerOptions options)
    : fileName_(options.fileName), mode_(options.mode), inMemory_(options.inMemory) {
  const std::string& fileName = options.fileName;
  const std::string& password = options.password;
  if (options.inMemory && options.mode == kCreateMode && hf::FileExists(fileName))
    mode_ = options.mode = kOpenReadWrite | kOpenShareCompat;
  if (options.mode != kCreateMode && !CheckPassword(fileName, password)) {
    std::string quoted;
    for (char c : fileName) {
      quoted += c;
      if (c == '"') quoted += '"';
    }
    throw Exception("TCfsContainer.Create - invalid password specified, file name = \"" + quoted + "\"");
  }
  pm_ = std::make_unique<TPageFileManager>(options);
  password_ = password;
  fsm_ = std::make_unique<TFreeSpaceManager>(*pm_);
  dir_ = std::make_unique<TDIRManager>(*pm_, *fsm_);
  ufm_ = std::make_unique<TUserFilePageMapManager>(*pm_, *fsm_);
  readOnly_ = pm_->ReadOnly();
  exclusive_ = pm_->Exclusive();
  if (!IsEncrypted()) password_.clear();
}

TCfsContainer::~TCfsContainer() {
  handles_.clear();
  try {
    if (pm_) pm_->Flush();
  } catch (...) {
  }
}

void TCfsContainer::ReleaseCommits(bool commit) {
  if (commitHolds_ > 0 && --commitHolds_ == 0 && commit) Flush();
}

void TCfsContainer::Flush() {
  if (commitHolds_ > 0) return;
  try {
    pm_->Flush();
  } catch (const Exception& e) {
    Reload();
    // Growth is held until the commit: a full disk shows here.
    if (e.Message().find(FileErrorCause(FileError::kDiskFull)) != std::string::npos)
      ReportError(kErrDiskFull);
    throw;
  }
}

void TCfsContainer::StartTransaction() {
  if (!pm_->Stream().Journaled())
    throw Exception("TCfsContainer.StartTransaction - " + fileName_ +
                    " takes no transactions (open read-only or in memory).");
  if (InTransaction()) throw Exception("TCfsContainer.StartTransaction - a transaction is already active.");
  // What came before the transaction is committed on its own.
  Flush();
  pm_->Stream().StartTransaction();
}

void TCfsContainer::Commit() {
  CommitKeepingJournal({});
}

bool TCfsContainer::CommitKeepingJournal(const std::string& keptPath) {
  if (!InTransaction()) throw Exception("TCfsContainer.Commit - no transaction is active.");
  try {
    if (keptPath.empty()) {
      pm_->Stream().Commit();
      return false;
    }
    return pm_->Stream().CommitKeepingJournal(keptPath);
  } catch (const Exception&) {
    Reload();
    throw;
  }
}

void TCfsContainer::Rollback() {
  if (!InTransaction()) throw Exception("TCfsContainer.Rollback - no transaction is active.");
  pm_->Stream().Rollback();
  Reload();
}

void TCfsContainer::Reload() {
  pm_->Reload();
  ufm_.reset();
  dir_.reset();
  fsm_ = std::make_unique<TFreeSpaceManager>(*pm_);
  dir_ = std::make_unique<TDIRManager>(*pm_, *fsm_);
  ufm_ = std::make_unique<TUserFilePageMapManager>(*pm_, *fsm_);
  // A handle of a file that the lost change made has nothing left to name.
  for (auto it = handles_.begin(); it != handles_.end();) {
    if (dir_->KeepOpen(it->second.entryIndex))
      ++it;
    else
      it = handles_.erase(it);
  }
}

bool TCfsContainer::CheckPassword(const std::string& fileName, const std::string& password) {
  TPageFileManager pm({.fileName = fileName, .mode = kReadOnlyLookMode, .password = password});
  if (pm.EncryptionType() == kEncryptionNone) return true;
  std::string key;
  return OpenPasswordBlock(pm.PasswordBlock(), password, key) && DirectoryDeciphers(pm);
}

bool TCfsContainer::IsEncryptedFile(const std::string& fileName) {
  TPageFileManager pm({.fileName = fileName, .mode = kReadOnlyLookMode});
  return pm.EncryptionType() != kEncryptionNone;
}

bool TCfsContainer::AllocatePages(int count, int32_t hintPage, std::vector<int32_t>& pages, bool uniform) {
  lastError_ = 0;
  if (fsm_->GetPages(count, hintPage, pages, uniform)) return true;
  ReportError(kErrDiskFull);
  return false;
}

void TCfsContainer::ReportError(int code) {
  lastError_ = code;
  if (code == kErrDiskFull && OnDiskFull) OnDiskFull(*this);
}

TUserFileHandle* TCfsContainer::Handle(int handle) {
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second;
}

const std::string& TCfsContainer::KeyFor(const DirEntry& entry, const TUserFileHandle& h) const {
  static const std::string kPageKey;  // empty: the page layer uses the page key
  return entry.HasPassword() ? h.fileKey : kPageKey;
}

int TCfsContainer::FileCreate(const std::string& name, const std::string& password,
                              const std::string& question, const std::string& answer) {
  lastError_ = 0;
  int32_t existing = dir_->FindItem(name);
  if (existing >= 0 && dir_->ReadItem(existing).IsDirectory())
    return -1;  // a file never replaces a directory
  if (existing >= 0 && !DeleteFile(name)) {
    lastError_ = kErrFileOpen;
    return kErrFileOpen;
  }
  int32_t result = dir_->CreateFileItem(name, password, question, answer);
  if (result < 0 && dir_->LastError() != 0) ReportError(dir_->LastError());
  return result;
}

int TCfsContainer::FileOpen(const std::string& name, uint32_t mode, const std::string& password,
                            const std::string& question, const std::string& answer) {
  lastError_ = 0;
  if (mode == kCreateMode) FileCreate(name, password, question, answer);
  std::string pw = password;
  if (mode != kCreateMode && dir_->FindItem(name) >= 0 && !dir_->CheckFilePassword(name, pw)) {
    bool right = false, cancel = false;
    while (!right && !cancel) {
      if (!OnPassword) break;
      OnPassword(*this, name, pw, cancel);
      right = dir_->CheckFilePassword(name, pw);
    }
    if (!right) return -1;
  }
  std::string key;
  int32_t index = dir_->OpenItem(name, pw, key);
  if (index < 0) return index;
  int handle = nextHandle_++;
  handles_[handle] = TUserFileHandle{index, 0, mode, key};
  return handle;
}

void TCfsContainer::FileClose(int handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return;
  dir_->CloseItem(it->second.entryIndex);
  handles_.erase(it);
  if (aheadHandle_ == handle) aheadHandle_ = -1;
}

int64_t TCfsContainer::FileRead(int handle, void* buffer, int64_t count) {
  lastError_ = 0;
  TUserFileHandle* h = Handle(handle);
  if (h == nullptr) return 0;
  DirEntry entry = dir_->ReadItem(h->entryIndex);
  count = std::min(count, entry.Size() - h->position);
  if (count <= 0) return 0;
  int d = pm_->PageDataSize();
  int64_t wanted = (h->position + count - 1) / d - h->position / d + 1;  // pages the range touches
  std::vector<int32_t>& pages = pageList_;
  const std::string& key = KeyFor(entry, *h);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (wanted >= int64_t(kDirectPages)) {
    // A long read that goes on where the last one of this handle ended,
    // with no other handle's long read in between, is taken for a
    // sequential run: the pages after it are read ahead in the same
    // transfer. Readers that take turns would only push each other's pages
    // out of the one run read ahead, so they read what they ask for.
    bool sequential = h->position == h->longReadEnd && (aheadHandle_ == handle || aheadHandle_ < 0);
    int64_t ahead = sequential ? std::min(kReadAheadBytes, entry.Size() - h->position - count) : 0;
    ufm_->GetPageRange(entry, false, pages, count + ahead, h->position);
    if (pages.empty()) throw Exception("TCfsContainer.FileRead - no pages were found by UFM.");
    int64_t read = ReadDirect(pages, h->position, count, out, key);
    h->position += read;
    h->longReadEnd = h->position;
    aheadHandle_ = handle;
    return read;
  }
  ufm_->GetPageRange(entry, false, pages, count, h->position);
  if (pages.empty()) throw Exception("TCfsContainer.FileRead - no pages were found by UFM.");
  int pageSize = pm_->PageSize();
  int64_t done = 0;
  // Each page is checked whole (its payload checksum) but only the bytes
  // wanted from it are deciphered. A page the page cache holds is taken from
  // there; runs of consecutive pages that it does not hold (the usual case:
  // files grow extent by extent) are read in one plain transfer.
  if (runBuffer_.size() < size_t(kMaxRun) * size_t(pageSize))
    runBuffer_.resize(size_t(kMaxRun) * size_t(pageSize));
  constexpr int kHeader = TPageFileManager::kPageHeaderSize;
  auto copyOut = [&](size_t index, const uint8_t* stored, const uint8_t* blockXor, uint8_t encryptionType) {
    int offset = index == 0 ? int(h->position % d) : 0;
    int chunk = int(std::min<int64_t>(d - offset, count - done));
    if (!pm_->DecodeRange(stored, blockXor, offset, chunk, out + done, key, encryptionType)) return false;
    done += chunk;
    return true;
  };
  size_t i = 0;
  bool failed = false;
  while (i < pages.size() && done < count && !failed) {
    if (const TPageCache::Entry* cached = pm_->CachedPage(pages[i])) {
      failed = !copyOut(i, cached->payload, cached->blockXor, cached->encryptionType);
      ++i;
      continue;
    }
    size_t run = 1;
    while (i + run < pages.size() && run < size_t(kMaxRun) && pages[i + run] == pages[i] + int32_t(run) &&
           pm_->CachedPage(pages[i + run]) == nullptr)
      ++run;
    if (!pm_->ReadRawPages(pages[i], int(run), runBuffer_.data())) {
      ReportError(kErrReadPageHeader);
      break;
    }
    for (size_t r = 0; r < run && done < count && !failed; ++r, ++i) {
      const uint8_t* rawPage = runBuffer_.data() + r * size_t(pageSize);
      TPageBuffer page;
      if (!pm_->CheckRawPage(pages[i], rawPage, page)) {
        failed = true;
      } else if (const TPageCache::Entry* kept = pm_->CachedPage(pages[i])) {
        failed = !copyOut(i, kept->payload, kept->blockXor, kept->encryptionType);
      } else {
        failed = !copyOut(i, rawPage + kHeader, nullptr, page.encryptionType);
      }
    }
  }
  if (failed) ReportError(pm_->LastError());
  h->position += done;
  return done;
}

int64_t TCfsContainer::ReadDirect(const std::vector<int32_t>& pages, int64_t position, int64_t count,
                                  uint8_t* out, const std::string& key) {
  int d = pm_->PageDataSize();
  // A page the range covers whole is decoded straight into the caller's
  // buffer; one it covers in part (the first or the last) into the
  // remnant, whose wanted bytes are copied out.
  int64_t done = 0;
  size_t i = 0;
  int firstOffset = int(position % d);
  if (firstOffset > 0 && remnant_.pageNo == pages[0] && remnant_.changeCount == pm_->ChangeCount() &&
      remnant_.key == key) {
    done = std::min<int64_t>(d - firstOffset, count);
    std::memcpy(out, remnant_.plain.data() + firstOffset, size_t(done));
    i = 1;
  }
  for (; i < pages.size() && done < count; ++i) {
    const uint8_t* stored = ahead_.Find(*pm_, pages[i]);
    if (stored == nullptr) {
      // The run of consecutive pages from here, as far as the list goes (it
      // holds the pages of the range and those to read ahead), in at most
      // kReadAheadBytes: a run that size stays in the processor's cache
      // until it is deciphered.
      size_t maxRun = size_t(std::max<int64_t>(1, kReadAheadBytes / pm_->PageSize()));
      size_t run = 1;
      while (i + run < pages.size() && run < maxRun && pages[i + run] == pages[i] + int32_t(run)) ++run;
      // A page of the run that cannot be read (a container cut short, a
      // failing disk) must not fail the read of the pages before it: those
      // are then read one by one.
      bool read = ahead_.Read(*pm_, pages[i], int(run));
      if (!read && run > 1) read = ahead_.Read(*pm_, pages[i], 1);
      if (!read) {
        ReportError(pm_->LastError());
        break;
      }
      stored = ahead_.Find(*pm_, pages[i]);
    }
    int offset = i == 0 ? firstOffset : 0;
    int64_t chunk = std::min<int64_t>(d - offset, count - done);
    bool whole = offset == 0 && chunk == d;
    if (!whole) remnant_.plain.resize(size_t(d));
    if (!pm_->DecodeStoredPage(stored, whole ? out + done : remnant_.plain.data(), key)) {
      remnant_.pageNo = -1;
      ReportError(pm_->LastError());
      break;
    }
    if (!whole) {
      std::memcpy(out + done, remnant_.plain.data() + offset, size_t(chunk));
      remnant_.pageNo = pages[i];
      remnant_.changeCount = pm_->ChangeCount();
      remnant_.key = key;
    }
    done += chunk;
  }
  return done;
}

int64_t TCfsContainer::FileWrite(int handle, const void* buffer, int64_t count) {
  lastError_ = 0;
  TUserFileHandle* h = Handle(handle);
  if (count <= 0 || h == nullptr) return 0;
  DirEntry entry = dir_->ReadItem(h->entryIndex);
  std::vector<int32_t>& pages = pageList_;
  if (!ufm_->GetPageRange(entry, true, pages, count, h->position, true)) {
    ReportError(ufm_->LastError());
    return 0;
  }
  if (pages.empty()) return 0;
  const std::string& key = KeyFor(entry, *h);
  uint8_t encryption = entry.HasPassword() ? kEncryptionRijndael : pm_->EncryptionType();
  int d = pm_->PageDataSize();
  int pageSize = pm_->PageSize();
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  // Staged pages lie a cache line more than a page apart: a page apart (a
  // multiple of 4 KB) the blocks that are enciphered side by side would all
  // fall into one set of the processor's cache and push each other out.
  size_t stride = size_t(pageSize) + 64;
  if (runBuffer_.size() < size_t(kMaxRun) * stride) runBuffer_.resize(size_t(kMaxRun) * stride);
  // Runs of consecutive pages are written in one transfer. A page that the
  // range covers only in part is read first, unless the file has just been
  // given it (then its other bytes are zeros); a whole unencrypted page is
  // written straight from the caller's buffer.
  int64_t firstIndex = h->position / d;
  bool direct = pages.size() >= kDirectPages;
  TPageBuffer runPages[kMaxRun];
  size_t i = 0;
  bool failed = false;
  while (i < pages.size() && done < count && !failed) {
    size_t run = 1;
    while (i + run < pages.size() && run < size_t(kMaxRun) && pages[i + run] == pages[i] + int32_t(run))
      ++run;
    int64_t at = done;
    int64_t chunks[kMaxRun];
    size_t ready = 0;
    for (; ready < run && at < count; ++ready) {
      int offset = i + ready == 0 ? int(h->position % d) : 0;
      int64_t chunk = std::min<int64_t>(d - offset, count - at);
      TPageBuffer& page = runPages[ready];
      uint8_t* area = runBuffer_.data() + ready * stride;
      if (offset == 0 && chunk == d && encryption == kEncryptionNone) {
        page.data = const_cast<uint8_t*>(in + at);  // type 0 leaves the payload untouched
      } else {
        page.data = area;
        bool fresh = firstIndex + int64_t(i + ready) >= ufm_->FreshFrom();
        if (offset > 0 || chunk < d) {
          if (fresh) {
            std::memset(area, 0, size_t(d));
          } else if (!pm_->ReadPage(page, pages[i + ready], false, key)) {
            ReportError(pm_->LastError());
            failed = true;
            break;
          }
        }
        std::memcpy(area + offset, in + at, size_t(chunk));
      }
      page.nextPage = -1;
      page.pageType = kPageFileData;
      page.encryptionType = encryption;
      page.checksumType = 0;
      chunks[ready] = chunk;
      at += chunk;
    }
    int written = ready == 0 ? 0 : pm_->WritePages(pages[i], int(ready), runPages, key, !direct);
    for (int w = 0; w < written; ++w) {
      done += chunks[w];
      // The next write of a sequential run starts in a page this one covered
      // in part: keeping it spares that write a read.
      if (direct && chunks[w] < d) pm_->Remember(pages[i + size_t(w)], runPages[w]);
    }
    if (written < int(ready)) {
      ReportError(pm_->LastError());
      failed = true;
    }
    i += ready;
  }
  h->position += done;
  if (h->position > entry.Size() || entry.Size() == 0) entry.SetSize(h->position);
  entry.SetLastWritten(CfsFileTimeNow());
  dir_->WriteItem(h->entryIndex, entry);
  return done;
}

int64_t TCfsContainer::FileSeek(int handle, int64_t offset, SeekOrigin origin) {
  TUserFileHandle* h = Handle(handle);
  if (h == nullptr) return -1;
  if (origin == SeekOrigin::kBegin)
    h->position = offset;
  else if (origin == SeekOrigin::kCurrent)
    h->position += offset;
  else
    h->position = dir_->ReadItem(h->entryIndex).Size() + offset;
  return h->position;
}

int64_t TCfsContainer::FileSetSize(int handle, int64_t newSize) {
  lastError_ = 0;
  TUserFileHandle* h = Handle(handle);
  if (h == nullptr) return -6;
  if (newSize < 0) return -1;
  DirEntry entry = dir_->ReadItem(h->entryIndex);
  if (!ufm_->ResizeFile(entry, true, newSize)) {
    int code = ufm_->LastError();
    ReportError(code);
    return code;
  }
  entry.SetSize(newSize);
  entry.SetLastWritten(CfsFileTimeNow());
  dir_->WriteItem(h->entryIndex, entry);
  h->position = newSize;
  return newSize;
}

int64_t TCfsContainer::FileSize(int handle) {
  TUserFileHandle* h = Handle(handle);
  return h == nullptr ? -1 : dir_->ReadItem(h->entryIndex).Size();
}

int64_t TCfsContainer::FilePosition(int handle) {
  TUserFileHandle* h = Handle(handle);
  return h == nullptr ? -1 : h->position;
}

bool TCfsContainer::DeleteFile(const std::string& name) {
  int32_t index = dir_->FindItem(name);
  if (index < 0 || dir_->OpenCount(index) > 0) return false;
  DirEntry entry = dir_->ReadItem(index);
  // The entries below a directory would be left without a parent, and
  // their pages would never come back to the free space.
  if (entry.IsDirectory() && dir_->HasChildren(index)) return false;
  entry.SetDeleted(true);
  uint64_t now = CfsFileTimeNow();
  entry.SetLastWritten(now);
  entry.SetLastAccessed(now);
  ufm_->ResizeFile(entry, true, 0);
  entry.SetSize(0);
  dir_->WriteItem(index, entry);
  return true;
}

bool TCfsContainer::RenameFile(const std::string& oldName, const std::string& newName) {
  return dir_->RenameItem(oldName, newName);
}

bool TCfsContainer::ReplaceFile(const std::string& from, const std::string& to) {
  int32_t target = dir_->FindItem(to);
  if (target < 0) return RenameFile(from, to);
  int32_t source = dir_->FindItem(from);
  if (source < 0 || source == target || dir_->OpenCount(source) > 0 || dir_->OpenCount(target) > 0)
    return false;
  DirEntry moved = dir_->ReadItem(source);
  DirEntry old = dir_->ReadItem(target);
  if (moved.IsDirectory() || old.IsDirectory()) return false;
  // One entry write at a time, each leaving the name with a whole file: the
  // new file takes the name (for a moment both entries carry it), then the
  // old entry goes, and only then its pages (a stop before that leaks them
  // but loses nothing).
  uint64_t now = CfsFileTimeNow();
  moved.SetName(old.Name());
  moved.SetParent(old.Parent());
  moved.SetLastAccessed(now);
  dir_->WriteItem(source, moved);
  old.SetDeleted(true);
  old.SetLastWritten(now);
  old.SetLastAccessed(now);
  dir_->WriteItem(target, old);
  ufm_->ResizeFile(old, true, 0);
  old.SetSize(0);
  dir_->WriteItem(target, old);
  return true;
}

bool TCfsContainer::FileExists(const std::string& name) {
  return dir_->FindItem(name) >= 0;
}

int TCfsContainer::FindFirst(const std::string& pattern, int attributes, TSearchRec& searchRec) {
  return dir_->FindFirst(pattern, attributes, searchRec);
}

int TCfsContainer::FindNext(TSearchRec& searchRec) {
  return dir_->FindNext(searchRec);
}

void TCfsContainer::FindClose(TSearchRec& searchRec) {
  dir_->FindClose(searchRec);
}

}  // namespace hf
