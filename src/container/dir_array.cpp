/*
 * Keeps directory slots as one flat byte array, with two sorted index lists over it that hold slot
 * numbers rather than copies of names or parents. Binary searches therefore read the slot bytes on
 * each comparison, so a slot's bytes may change only while its index is out of both lists. Path
 * lookup walks the name order one component at a time, and listings walk one parent's run in the
 * parent order. A search stores its matching indices when it starts, then hands them out one by
 * one until it is closed.
 */
#include "container/dir_array.h"

#include <algorithm>

#include "common/exception.h"

namespace hf {

// The name ends at the first zero byte or after kMaxEntryName bytes. The view points into slots_,
// so an append that reallocates the array invalidates it.
std::string_view TDIRArray::NameOf(int32_t index) const {
  const char* p = reinterpret_cast<const char*>(SlotBytes(index) + DirEntry::kName);
  return std::string_view(p, strnlen(p, kMaxEntryName));
}

int32_t TDIRArray::ParentOf(int32_t index) const {
  return GetI32(SlotBytes(index) + DirEntry::kParent);
}

// Gives the first position whose name is not below the given one: the start of a run of equal
// names, or the insertion point if there is none.
size_t TDIRArray::NamePosition(std::string_view name) const {
  return size_t(
      std::lower_bound(byName_.begin(), byName_.end(), name,
                       [this](int32_t i, std::string_view n) { return AnsiCompareText(NameOf(i), n) < 0; }) -
      byName_.begin());
}

size_t TDIRArray::ParentPosition(int32_t parent) const {
  return size_t(std::lower_bound(byParent_.begin(), byParent_.end(), parent,
                                 [this](int32_t i, int32_t p) { return ParentOf(i) < p; }) -
                byParent_.begin());
}

// The slot bytes must already be in place, because both sort keys are read from them. A new index
// goes in front of its equals: slots 3 and then 5 appended under one parent are listed as 5, 3.
void TDIRArray::InsertOrders(int32_t index) {
  byName_.insert(byName_.begin() + long(NamePosition(NameOf(index))), index);
  byParent_.insert(byParent_.begin() + long(ParentPosition(ParentOf(index))), index);
  ++live_;
}

// Must run while the slot still holds its old bytes, or the binary searches would work on an
// unsorted list. Both positions are found before either erase, so a failed lookup throws with both
// lists unchanged.
void TDIRArray::RemoveOrders(int32_t index, std::string_view oldName, int32_t oldParent) {
  size_t n = NamePosition(oldName);
  while (n < byName_.size() && byName_[n] != index) ++n;
  if (n >= byName_.size())
    throw Exception(
        "TDIRArray.UpdateItem - old name position not found. Position = " + std::to_string(index) +
        ", ItemCount = " + std::to_string(ItemCount()) + ", FileName = \"" + std::string(oldName) + "\"");
  size_t p = ParentPosition(oldParent);
  while (p < byParent_.size() && byParent_[p] != index) ++p;
  if (p >= byParent_.size())
    throw Exception(
        "TDIRArray.UpdateItem - old parentID position not found. Position = " + std::to_string(index) +
        ", ItemCount = " + std::to_string(ItemCount()) + ", ParentID = " + std::to_string(oldParent));
  byName_.erase(byName_.begin() + long(n));
  byParent_.erase(byParent_.begin() + long(p));
  --live_;
}

void TDIRArray::AppendItem(const DirEntry& entry) {
  slots_.insert(slots_.end(), entry.Bytes(), entry.Bytes() + kDirEntrySize);
  // A deleted entry still takes up a slot, which keeps index and slot number the same, but it
  // enters neither order.
  if (!entry.Deleted()) InsertOrders(ItemCount() - 1);
}

void TDIRArray::UpdateItem(const DirEntry& entry, int32_t index) {
  if (index < 0 || index >= ItemCount())
    throw Exception("TDIRArray.UpdateItem - invalid itemNo = " + std::to_string(index));
  DirEntry old(SlotBytes(index));
  std::string oldName(old.Name());
  if (!old.Deleted()) RemoveOrders(index, oldName, old.Parent());
  std::memcpy(slots_.data() + size_t(index) * kDirEntrySize, entry.Bytes(), kDirEntrySize);
  if (!entry.Deleted()) InsertOrders(index);
}

DirEntry TDIRArray::ReadItem(int32_t index) const {
  if (index < 0 || index >= ItemCount())
    throw Exception("TDIRArray.ReadItem - invalid itemNo = " + std::to_string(index));
  return DirEntry(SlotBytes(index));
}

int32_t TDIRArray::FindPath(std::string_view path, int32_t start) const {
  if (path.empty() || start < -1 || start >= ItemCount()) return kInvalidPath;
  if (path == "\\" || path == "/") return kRootIndex;
  int32_t current = start;
  size_t pos = 0;
  bool first = true;
  // The bound includes path.size() so that a trailing separator yields one more, empty part: "a\"
  // ends in kInvalidPath, while the empty first part of "\a" moves to the root.
  while (pos <= path.size()) {
    size_t end = path.find_first_of("\\/", pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(pos, end - pos);
    bool last = end >= path.size();
    if (part.empty()) {
      if (first) {
        current = kRootIndex;
      } else {
        return kInvalidPath;
      }
    } else if (part == "..") {
      if (current >= ItemCount()) return kNotFoundUnderParent;
      if (current >= 0) current = ParentOf(current);  // ".." at the root stays at the root
    } else {
      // Cut to the longest name a slot can return, since a longer part could never compare equal.
      if (part.size() > size_t(kMaxEntryName)) part = part.substr(0, kMaxEntryName);
      size_t n = NamePosition(part);
      // No live entry anywhere has this name. If the name exists but only under other parents, the
      // scan below runs off its run of equals and the result is kNotFoundUnderParent.
      if (n >= byName_.size() || AnsiCompareText(NameOf(byName_[n]), part) != 0) return kInvalidPath;
      while (n < byName_.size() && ParentOf(byName_[n]) != current &&
             AnsiCompareText(NameOf(byName_[n]), part) == 0)
        ++n;
      if (n >= byName_.size() || AnsiCompareText(NameOf(byName_[n]), part) != 0) return kNotFoundUnderParent;
      current = byName_[n];
    }
    first = false;
    if (last) break;
    pos = end + 1;
  }
  return current;
}

bool TDIRArray::MatchesPattern(std::string_view name, std::string_view pattern) {
  if (pattern == "*.*") return true;
  // Letter case is bit 32: 'A' (65) and 'a' (97) differ by 32 and share 65, so they match; '@'
  // (64) and '`' (96) share only 64 and do not.
  auto same = [](uint8_t a, uint8_t b) { return a == b || ((a ^ b) == 32 && (a & b) > 64); };
  // Iterative form of the left-to-right match with backtracking on "*".
  size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      if (p + 1 == pattern.size()) return true;
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || same(uint8_t(pattern[p]), uint8_t(name[n])))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      // On a mismatch the last "*" takes one more character and matching resumes after it. With
      // "*b" and "bab", the first "b" matches too early, so the star grows to cover "ba".
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

void TDIRArray::Fill(int32_t index, TSearchRec& rec) const {
  DirEntry e(SlotBytes(index));
  rec.Attr = e.Attributes();
  rec.Name = std::string(e.Name());
  // Keeps the low half only: 5 GiB gives 1073741824 here, with nFileSizeHigh = 1 below.
  rec.Size = int32_t(uint32_t(uint64_t(e.Size())));
  rec.Time = FileTimeToLocalDosDateTime(e.LastWritten());
  rec.FindData.dwFileAttributes = e.Attributes();
  rec.FindData.ftCreationTime = e.Created();
  rec.FindData.ftLastAccessTime = e.LastAccessed();
  rec.FindData.ftLastWriteTime = e.LastWritten();
  rec.FindData.nFileSizeHigh = uint32_t(uint64_t(e.Size()) >> 32);
  rec.FindData.nFileSizeLow = uint32_t(uint64_t(e.Size()));
  rec.FindData.cFileName = rec.Name;
}

// The handle is the lowest free place in searches_. It stays taken even when nothing matches and
// kSearchEnd is returned, until FindClose frees it.
int TDIRArray::FindFirst(int32_t directory, std::string_view namePattern, uint32_t excludeMask,
                         TSearchRec& rec) {
  size_t slot = 0;
  while (slot < searches_.size() && searches_[slot]) ++slot;
  if (slot == searches_.size()) searches_.emplace_back();
  searches_[slot] = Search{};
  rec.FindHandle = int(slot);
  rec.ExcludeAttr = excludeMask;
  Search& s = *searches_[slot];
  for (size_t i = ParentPosition(directory); i < byParent_.size() && ParentOf(byParent_[i]) == directory;
       ++i) {
    int32_t index = byParent_[i];
    DirEntry e(SlotBytes(index));
    // One shared bit with excludeMask is enough to drop an entry.
    if ((e.Attributes() & excludeMask) == 0 && MatchesPattern(e.Name(), namePattern))
      s.items.push_back(index);
  }
  if (s.items.empty()) return kSearchEnd;
  Fill(s.items[0], rec);
  return 0;
}

int TDIRArray::FindNext(TSearchRec& rec) {
  if (rec.FindHandle < 0 || size_t(rec.FindHandle) >= searches_.size()) return kSearchEnd;
  if (!searches_[size_t(rec.FindHandle)]) return kSearchEmptySlot;
  Search& s = *searches_[size_t(rec.FindHandle)];
  // The cursor marks the entry last handed out, starting with item 0 from FindFirst. It does not
  // move at the end, so further calls keep returning kSearchEnd.
  if (s.cursor + 1 >= s.items.size()) return kSearchEnd;
  ++s.cursor;
  Fill(s.items[s.cursor], rec);
  return 0;
}

// Empties the place without erasing it, so the handles of other open searches stay valid. Setting
// the handle to -1 makes a second close of the same record do nothing.
void TDIRArray::FindClose(TSearchRec& rec) {
  if (rec.FindHandle >= 0 && size_t(rec.FindHandle) < searches_.size())
    searches_[size_t(rec.FindHandle)].reset();
  rec.FindHandle = -1;
}

}  // namespace hf
