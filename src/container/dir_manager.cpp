/*
 * Keeps the whole directory in memory and writes each change through to its page on disk. Load
 * fills array_, pages_ and openCounts_ from the page chain; afterwards lookups use array_ alone,
 * and changes go through WriteItem or AddItem, which update array_ first and then let WriteDirPage
 * rebuild the page from it. An entry's index is its identity: parents, open counts and page
 * positions use it, so slots are reused but not moved. openCounts_ exists in memory only and runs
 * parallel to array_.
 */
#include "container/dir_manager.h"

#include <algorithm>
#include <unordered_set>

#include "common/exception.h"
#include "container/password_block.h"

namespace hf {

int& TDIRManager::UniformThreshold() {
  static int threshold = 8;
  return threshold;
}

TDIRManager::TDIRManager(TPageFileManager& pageManager, TFreeSpaceManager& freeSpace)
    : pm_(pageManager),
      fsm_(freeSpace),
      k_(pageManager.PageDataSize() / kDirEntrySize),
      scratch_(pageManager.PageDataSize()) {
  Load();
}

void TDIRManager::Load() {
  int32_t pageCount = pm_.HeaderI32(TPageFileManager::kDirPageCountOffset);
  int32_t entryCount = pm_.HeaderI32(TPageFileManager::kDirEntryCountOffset);
  int32_t pageNo = pm_.HeaderI32(TPageFileManager::kFirstDirPageOffset);
  int bytes = k_ * kDirEntrySize;
  std::vector<uint8_t> buffer;
  std::unordered_set<int32_t> seen;
  for (int32_t i = 0; i < pageCount; ++i) {
    // A chain that comes back to one of its pages is damage, not a longer
    // directory.
    if (!seen.insert(pageNo).second || !pm_.ReadPage(scratch_, pageNo, false, {}, bytes))
      throw Exception("TDIRManager.Load - can not load page, pageNo = " + std::to_string(pageNo));
    buffer.insert(buffer.end(), scratch_.data, scratch_.data + bytes);
    pages_.push_back(pageNo);
    pageNo = scratch_.nextPage;
  }
  // The header's entry count must fit the pages just read: with k_ = 7 and 2 pages at most 14
  // entries, so the copies below stay inside buffer.
  if (entryCount < 0 || int64_t(entryCount) > int64_t(pageCount) * k_)
    throw Exception("TDIRManager.Load - can not load page, pageNo = " + std::to_string(pageNo));
  for (int32_t i = 0; i < entryCount; ++i) {
    array_.AppendItem(DirEntry(buffer.data() + size_t(i) * kDirEntrySize));
    openCounts_.push_back(0);
  }
}

bool TDIRManager::WriteDirPage(size_t pageIndex, const char* loadMessage, const char* saveMessage,
                               bool readFirst) {
  int32_t pageNo = pages_[pageIndex];
  // An existing page is read for its nextPage, which goes back out unchanged; the payload is
  // rebuilt from array_, not patched. A page just added to the chain has nothing to read and gets
  // -1 instead.
  if (readFirst && !pm_.ReadPage(scratch_, pageNo, false, {}, 0))
    throw Exception(std::string(loadMessage) + std::to_string(pageNo));
  int bytes = k_ * kDirEntrySize;
  std::fill(scratch_.storage.begin(), scratch_.storage.end(), uint8_t(0));
  int32_t first = int32_t(pageIndex) * k_;
  // The last page may be partly filled: with k_ = 7 and 10 entries, page 1 starts at entry 7 and
  // copies 3; the rest stays zero.
  int32_t count = std::min(k_, array_.ItemCount() - first);
  std::memcpy(scratch_.data, array_.SlotBytes(first), size_t(count) * kDirEntrySize);
  if (!readFirst) scratch_.nextPage = -1;
  scratch_.pageType = kPageDirectory;
  scratch_.encryptionType = pm_.EncryptionType();
  scratch_.checksumType = 0;
  if (!pm_.WritePage(scratch_, pageNo, {}, bytes))
    throw Exception(std::string(saveMessage) + std::to_string(pageNo));
  return true;
}

void TDIRManager::WriteItem(int32_t index, const DirEntry& entry) {
  // array_ must change first, since WriteDirPage copies the slots from it.
  array_.UpdateItem(entry, index);
  // A freed slot starts again at zero opens, and a CloseItem that comes later finds nothing to
  // count down.
  if (entry.Deleted()) openCounts_[size_t(index)] = 0;
  WriteDirPage(size_t(index / k_), "TDIRManager.WriteItem - can not load  page, pageNo = ",
               "TDIRManager.WriteItem - can not save page, pageNo = ", true);
}

bool TDIRManager::AddItem(const DirEntry& entry) {
  lastError_ = 0;
  // A deleted slot is reused before the directory grows; equal live and total counts mean there is
  // none, and the search is skipped. Reuse leaves the header alone because its entry count
  // includes deleted slots.
  for (int32_t i = 0; array_.LiveCount() < array_.ItemCount() && i < array_.ItemCount(); ++i) {
    if (array_.ReadItem(i).Deleted()) {
      WriteItem(i, entry);
      return true;
    }
  }
  int32_t entryCount = pm_.HeaderI32(TPageFileManager::kDirEntryCountOffset);
  // All pages are full, for example 14 entries on 2 pages with k_ = 7, so a page is needed first.
  // The hint asks for one near the last directory page.
  if (int64_t(pages_.size()) * k_ == entryCount) {
    int32_t hint = pages_.empty() ? pm_.FirstExtentPage() : pages_.back();
    // The size is taken before the new page joins: with a threshold of 8, uniform turns true once
    // 9 pages exist, so for the tenth.
    bool uniform = int(pages_.size()) > UniformThreshold();
    std::vector<int32_t> got;
    if (!fsm_.GetPages(1, hint, got, uniform)) {
      lastError_ = kErrDiskFull;
      return false;
    }
    if (!pages_.empty()) {
      int32_t last = pages_.back();
      if (!pm_.ReadPage(scratch_, last, false, {}, 0))
        throw Exception("TDIRManager.AddItem - can not load last page, pageNo = " + std::to_string(last));
      scratch_.nextPage = got[0];
      if (!pm_.WritePage(scratch_, last, {}, 0))
        throw Exception("TDIRManager.AddItem - can not save last page, pageNo = " + std::to_string(last));
    } else {
      pm_.SetHeaderI32(TPageFileManager::kFirstDirPageOffset, got[0]);
    }
    pages_.push_back(got[0]);
    pm_.SetHeaderI32(TPageFileManager::kDirPageCountOffset, int32_t(pages_.size()));
  }
  pm_.SetHeaderI32(TPageFileManager::kDirEntryCountOffset, entryCount + 1);
  array_.AppendItem(entry);
  openCounts_.push_back(0);
  int32_t index = array_.ItemCount() - 1;
  // index % k_ == 0 means the entry is the first on a page just added, whose old content is
  // meaningless, so that page is not read.
  WriteDirPage(size_t(index / k_), "TDIRManager.AddItem - can not load  page, pageNo = ",
               "TDIRManager.AddItem - can not save page, pageNo = ", index % k_ != 0);
  pm_.SaveHeader();
  return true;
}

bool TDIRManager::IsValidNewPath(std::string_view path) {
  bool named = false;
  // Empty parts from leading, doubled or trailing separators are allowed, but a path of separators
  // alone names nothing and is refused.
  for (size_t pos = 0; pos <= path.size();) {
    size_t end = path.find_first_of("\\/", pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(pos, end - pos);
    if (part == "." || part == ".." || part.size() > size_t(kMaxEntryName)) return false;
    named = named || !part.empty();
    pos = end + 1;
  }
  return named;
}

bool TDIRManager::HasChildren(int32_t index) const {
  for (int32_t i = 0; i < array_.ItemCount(); ++i) {
    DirEntry entry = array_.ReadItem(i);
    if (!entry.Deleted() && i != index && entry.Parent() == index) return true;
  }
  return false;
}

void TDIRManager::SplitPath(std::string_view path, std::string& directory, std::string& name) {
  directory.clear();
  size_t at = std::string_view::npos;
  for (size_t i = 0; i + 1 < path.size(); ++i)
    if (path[i] == '\\' || path[i] == '/') at = i;
  if (at == std::string_view::npos) {
    name = std::string(path);
    return;
  }
  directory = at == 0 ? std::string("\\") : std::string(path.substr(0, at));
  name = std::string(path.substr(at + 1));
  if (!name.empty() && (name.back() == '\\' || name.back() == '/')) name.pop_back();
}

int32_t TDIRManager::CreateFileItem(std::string_view path, const std::string& password,
                                    const std::string& question, const std::string& answer) {
  if (path.empty() || path == "\\" || path == "/" || !IsValidNewPath(path)) return -1;
  int32_t existing = FindItem(path);
  if (existing >= 0 && array_.ReadItem(existing).IsDirectory()) return -1;
  DirEntry entry;
  std::string dir, name;
  SplitPath(path, dir, name);
  int32_t parent = dir.empty() ? current_ : array_.FindPath(dir, current_);
  // FindPath gives -1 for the root, a valid parent, and less than -1 for a path that is not found.
  if (parent < -1 || (parent >= 0 && !array_.ReadItem(parent).IsDirectory())) return -1;
  entry.SetName(name);
  entry.SetParent(parent);
  if (!password.empty()) {
    entry.SetHasPassword(true);
    MakePasswordBlock(entry.PasswordBlock(), password, question, answer);
  }
  // No map chain yet. The fields not set here keep the constructor's zeros, which make the entry
  // live, empty and not a directory.
  entry.SetFirstMapPage(-1);
  uint64_t now = CfsFileTimeNow();
  entry.SetCreated(now);
  entry.SetLastWritten(now);
  entry.SetLastAccessed(now);
  if (!AddItem(entry)) return -1;
  return array_.ItemCount() - 1;
}

bool TDIRManager::CreateDirectory(std::string_view path) {
  if (path.empty() || path == "\\" || path == "/" || DirectoryExists(path)) return false;
  if (!IsValidNewPath(path) || FindItem(path) >= 0) return false;
  DirEntry entry;
  std::string dir, name;
  SplitPath(path, dir, name);
  int32_t parent = dir.empty() ? current_ : array_.FindPath(dir, current_);
  if (parent < -1 || (parent >= 0 && !array_.ReadItem(parent).IsDirectory())) return false;
  entry.SetName(name);
  entry.SetParent(parent);
  entry.SetAttributes(kAttrDirectory);
  entry.SetIsDirectory(true);
  entry.SetFirstMapPage(-1);
  uint64_t now = CfsFileTimeNow();
  entry.SetCreated(now);
  entry.SetLastWritten(now);
  entry.SetLastAccessed(now);
  return AddItem(entry);
}

bool TDIRManager::DirectoryExists(std::string_view path) {
  if (path == "\\" || path == "/" || path == ".") return true;
  TSearchRec rec;
  // With 16 passed, the exclusion mask becomes 0x0E, which has no bit in common with a file's
  // attribute 0, so a file can match too and Attr must be checked.
  bool found = FindFirst(path, int(kAttrDirectory), rec) == 0 && (rec.Attr & kAttrDirectory) != 0;
  FindClose(rec);
  return found;
}

bool TDIRManager::ForceDirectories(std::string_view path) {
  if (path.empty()) return false;
  std::string dir, name;
  SplitPath(path, dir, name);
  if (dir.empty()) return DirectoryExists(path) || CreateDirectory(path);
  // Recursion makes missing parents first: for \a\b\c it goes down to \a, whose parent is the
  // root, then creates \a, \a\b and \a\b\c on the way back.
  if (!DirectoryExists(dir) && !ForceDirectories(dir))
    throw Exception("TDIRManager.ForceDirectories - ForceDirectories error!");
  std::string full = (dir == "\\" ? std::string() : dir) + "\\" + name;
  return DirectoryExists(full) || CreateDirectory(full);
}

int32_t TDIRManager::OpenItem(std::string_view path, const std::string& password, std::string& key) {
  int32_t index = FindItem(path);
  if (index < 0) return -1;
  DirEntry entry = array_.ReadItem(index);
  if (entry.IsDirectory()) return -1;
  ++openCounts_[size_t(index)];
  key.clear();
  if (entry.HasPassword()) OpenPasswordBlock(entry.PasswordBlock(), password, key);
  if (!pm_.ReadOnly()) {
    entry.SetLastAccessed(CfsFileTimeNow());
    WriteItem(index, entry);
  }
  return index;
}

void TDIRManager::CloseItem(int32_t index) {
  if (index >= 0 && size_t(index) < openCounts_.size() && openCounts_[size_t(index)] > 0)
    --openCounts_[size_t(index)];
}

bool TDIRManager::KeepOpen(int32_t index) {
  if (index < 0 || index >= array_.ItemCount()) return false;
  DirEntry entry = array_.ReadItem(index);
  if (entry.Deleted() || entry.IsDirectory()) return false;
  ++openCounts_[size_t(index)];
  return true;
}

int TDIRManager::OpenCount(int32_t index) const {
  if (index < 0 || size_t(index) >= openCounts_.size()) return -1;
  return openCounts_[size_t(index)];
}

bool TDIRManager::CheckFilePassword(std::string_view path, const std::string& password) const {
  int32_t index = FindItem(path);
  if (index < 0) return false;
  DirEntry entry = array_.ReadItem(index);
  if (!entry.HasPassword()) return true;
  std::string key;
  return OpenPasswordBlock(entry.PasswordBlock(), password, key);
}

bool TDIRManager::RenameItem(std::string_view oldPath, std::string_view newPath) {
  if (!IsValidNewPath(newPath)) return false;
  // A hit on the new path is accepted when the two paths differ only in case, so a.txt can be
  // renamed to A.txt.
  if (FindItem(newPath) >= 0 && AnsiCompareText(oldPath, newPath) != 0) return false;
  int32_t index = FindItem(oldPath);
  if (index < 0 || OpenCount(index) > 0) return false;
  std::string dir, name;
  SplitPath(newPath, dir, name);
  int32_t parent = current_;
  if (!dir.empty()) {
    parent = array_.FindPath(dir, current_);
    if (parent < -1) {
      ForceDirectories(dir);
      parent = array_.FindPath(dir, current_);
      if (parent < -1) return false;
    }
    if (parent >= 0 && !array_.ReadItem(parent).IsDirectory()) return false;
  }
  // The entry is written twice to the same slot, first deleted under its old name, then live under
  // the new one. The index stays, so children of a renamed directory still point to it.
  DirEntry entry = array_.ReadItem(index);
  entry.SetDeleted(true);
  WriteItem(index, entry);
  entry.SetParent(parent);
  entry.SetDeleted(false);
  entry.SetName(name);
  uint64_t now = CfsFileTimeNow();
  entry.SetLastWritten(now);
  entry.SetLastAccessed(now);
  WriteItem(index, entry);
  return true;
}

int TDIRManager::FindFirst(std::string_view pattern, int attributes, TSearchRec& rec) {
  // Of the attribute bits in 0x1E, those the caller does not ask for become the exclusion mask: 0
  // gives 0x1E, 16 gives 0x0E.
  uint32_t exclude = (uint32_t(attributes) & 0x1E) ^ 0x1E;
  std::string dir, name;
  SplitPath(pattern, dir, name);
  bool fromRoot = !pattern.empty() && (pattern[0] == '\\' || pattern[0] == '/');
  int32_t start = fromRoot ? kRootIndex : current_;
  int32_t directory = start;
  if (!dir.empty()) {
    directory = array_.FindPath(dir, start);
    if (directory < -1) {
      // DirectoryExists closes the record even after a failed search, so the handle is set here
      // too.
      rec.FindHandle = -1;
      return kInvalidPath;
    }
  } else {
    name = std::string(pattern);
  }
  return array_.FindFirst(directory, name, exclude, rec);
}

}  // namespace hf
