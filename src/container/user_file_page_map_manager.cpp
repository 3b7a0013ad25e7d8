/*
 * Turns byte ranges of a container file into data page numbers and grows or shrinks the page lists
 * behind them. GetPageRange goes through ResizeFile, which calls AppendPages or
 * DeletePagesFromEOF; these take pages from the free space manager or give them back, and rewrite
 * the affected map pages. GetMaps loads both lists and hands out pointers into the caches, which
 * the other methods change in place. The entry's size is not set here, so after a growth the
 * cached lists run ahead of it until the caller updates it.
 */
#include "container/user_file_page_map_manager.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "common/exception.h"

namespace hf {

TUserFilePageMapManager::TUserFilePageMapManager(TPageFileManager& pageManager, TFreeSpaceManager& freeSpace)
    : pm_(pageManager),
      fsm_(freeSpace),
      d_(pageManager.PageDataSize()),
      m_(pageManager.PageDataSize() / 4),
      scratch_(pageManager.PageDataSize()) {}

// Both lists go together: GetMaps raises when it finds a map list without its data list.
void TUserFilePageMapManager::Forget(int32_t firstMapPage) {
  mapCache_.erase(firstMapPage);
  dataCache_.erase(firstMapPage);
}

void TUserFilePageMapManager::GetMaps(const DirEntry& entry, std::vector<int32_t>*& mapPages,
                                      std::vector<int32_t>*& dataPages) {
  int32_t first = entry.FirstMapPage();
  if (first == -1)
    throw Exception("TUserFilePageMapManager.GetMaps - Invalid parameter FileRec.FirstMapPageNo");
  auto found = mapCache_.find(first);
  if (found == mapCache_.end()) {
    // The caches are emptied only to make room for a file that is not in
    // them: a file whose pages were just appended must keep its lists until
    // its entry's size has caught up with them.
    if (mapCache_.size() > kCacheLimit) {
      mapCache_.clear();
      dataCache_.clear();
    }
    // Rounds up twice, from bytes to data pages and from those to map pages. With m_ = 1016, 1016
    // data pages need one map page and 1017 need two.
    int64_t n = entry.Size() < 0 ? -1 : PagesForSize(entry.Size());
    int64_t m = n < 0 ? -1 : (n + m_ - 1) / m_;
    // A size that needs more map pages than the container has is damage.
    if (m < 0 || m > pm_.PageCount())
      throw Exception("TUserFilePageMapManager.GetMaps - Invalid page No in map chain.");
    std::vector<int32_t> maps, data;
    // A file of size 0 can still own a map page. Its number is kept, but its entries are not read,
    // as none of them counts.
    if (m == 0) {
      maps.push_back(first);
    } else {
      std::unordered_set<int32_t> seen;
      int32_t pageNo = first;
      for (int64_t i = 0; i < m; ++i) {
        // A page number met twice means the chain loops, which would otherwise fill the list with
        // repeated entries.
        if (!seen.insert(pageNo).second)
          throw Exception("TUserFilePageMapManager.GetMaps - Invalid page No in map chain.");
        if (!pm_.ReadPage(scratch_, pageNo))
          throw Exception("TUserFilePageMapManager.GetMaps - Error on reading map page.");
        maps.push_back(pageNo);
        for (int k = 0; k < m_ && int64_t(data.size()) < n; ++k)
          data.push_back(GetI32(scratch_.data + 4 * k));
        // The chain may end only when all n data page numbers have been collected.
        if (int64_t(data.size()) < n && scratch_.nextPage == -1)
          throw Exception("TUserFilePageMapManager.GetMaps - Invalid page No in map chain.");
        pageNo = scratch_.nextPage;
      }
    }
    found = mapCache_.emplace(first, std::move(maps)).first;
    dataCache_[first] = std::move(data);
  }
  auto data = dataCache_.find(first);
  if (data == dataCache_.end())
    throw Exception("TUserFilePageMapManager.GetMaps - Cannot find user file page map");
  if (found->second.empty() || found->second[0] != first)
    throw Exception("TUserFilePageMapManager.GetMaps - UFPMMap.Items[0] <> FirstMapPageNo");
  mapPages = &found->second;
  dataPages = &data->second;
}

// Rewrites map page number index of the chain from the two lists. The link to the next map page is
// taken from mapPages, so both lists must be in their new state before this is called.
bool TUserFilePageMapManager::WriteMapPage(const std::vector<int32_t>& mapPages, size_t index,
                                           const std::vector<int32_t>& dataPages) {
  std::fill(scratch_.storage.begin(), scratch_.storage.end(), uint8_t(0));
  size_t from = index * size_t(m_);
  for (size_t k = 0; k < size_t(m_) && from + k < dataPages.size(); ++k)
    PutI32(scratch_.data + 4 * k, dataPages[from + k]);
  scratch_.nextPage = index + 1 < mapPages.size() ? mapPages[index + 1] : -1;
  scratch_.pageType = kPageFileMap;
  scratch_.encryptionType = kEncryptionNone;
  scratch_.checksumType = 0;
  if (!pm_.WritePage(scratch_, mapPages[index])) {
    lastError_ = pm_.LastError();
    return false;
  }
  return true;
}

bool TUserFilePageMapManager::AppendPages(DirEntry& entry, int64_t count, bool zeroFill) {
  lastError_ = 0;
  if (count <= 0) throw Exception("TUserFilePageMapManager.AppendPages - PageCount <= 0.");
  if (count > std::numeric_limits<int32_t>::max() / 2) {  // more pages than a container can number
    lastError_ = kErrDiskFull;
    return false;
  }
  std::vector<int32_t>* maps;
  std::vector<int32_t>* data;
  size_t firstToWrite;
  bool createdMap = entry.FirstMapPage() == -1;
  if (createdMap) {
    std::vector<int32_t> got;
    if (!fsm_.GetPages(int((count + m_ - 1) / m_), 1, got, false)) {
      lastError_ = kErrDiskFull;
      return false;
    }
    // Set before the data pages are obtained; if those cannot be had, the branch below clears it
    // again.
    entry.SetFirstMapPage(got[0]);
    mapCache_[got[0]] = got;
    dataCache_[got[0]].clear();
    maps = &mapCache_[got[0]];
    data = &dataCache_[got[0]];
    firstToWrite = 0;
  } else {
    GetMaps(entry, maps, data);
    // Map pages needed for the new total, less those present. With m_ = 1016, 1000 data pages and
    // count 100, 1100 pages need two map pages, so one is added.
    int64_t extra = (int64_t(data->size()) + count + m_ - 1) / m_ - int64_t(maps->size());
    // Writing starts at the last old map page: it may have room for new entries, and its link must
    // point to the first added map page.
    firstToWrite = maps->size() - 1;
    if (extra > 0) {
      std::vector<int32_t> got;
      if (!fsm_.GetPages(int(extra), maps->back() + 1, got, false)) {
        lastError_ = kErrDiskFull;
        return false;
      }
      maps->insert(maps->end(), got.begin(), got.end());
    }
  }
  int64_t firstNewIndex = int64_t(data->size());
  std::vector<int32_t> fresh;
  int32_t hint = data->empty() ? 1 : data->back() + 1;
  bool uniform = int64_t(pm_.ExtentPageCount()) < int64_t(data->size()) + count;
  if (!fsm_.GetPages(int(count), hint, fresh, uniform)) {
    // The pages already taken stay allocated, but the cached lists must go
    // on describing what is on disk: map pages that were never written are
    // not part of the chain.
    if (createdMap) {
      Forget(entry.FirstMapPage());
      entry.SetFirstMapPage(-1);
    } else {
      maps->resize(firstToWrite + 1);
    }
    lastError_ = kErrDiskFull;
    return false;
  }
  data->insert(data->end(), fresh.begin(), fresh.end());
  // Stays INT64_MAX unless GetPageRange announced a write, so FreshFrom() names no page after any
  // other growth.
  if (coverTo_ > coverFrom_) freshFrom_ = firstNewIndex;
  for (size_t i = firstToWrite; i < maps->size(); ++i)
    if (!WriteMapPage(*maps, i, *data)) return false;
  if (zeroFill) {
    std::fill(scratch_.storage.begin(), scratch_.storage.end(), uint8_t(0));
    for (size_t k = 0; k < fresh.size(); ++k) {
      int32_t p = fresh[k];
      int64_t index = firstNewIndex + int64_t(k);
      // Skips a new page only if it overlaps the announced range. With d_ = 4064 and a range of
      // 5000 to 6000, page 1 (bytes 4064 to 8127) is left to the caller, while page 0 ends before
      // the range and is zeroed here.
      if (index * d_ < coverTo_ && (index + 1) * d_ > coverFrom_) continue;  // the caller writes it
      scratch_.nextPage = -1;
      scratch_.pageType = kPageFileData;
      scratch_.encryptionType = kEncryptionNone;
      scratch_.checksumType = 0;
      if (!pm_.WritePage(scratch_, p)) {
        lastError_ = pm_.LastError();
        return false;
      }
    }
  }
  return true;
}

void TUserFilePageMapManager::DeletePagesFromEOF(DirEntry& entry, int64_t count) {
  if (entry.FirstMapPage() == -1)
    throw Exception("TUserFilePageMapManager.DeletePagesFromEOF - File map not exists.");
  std::vector<int32_t>* maps;
  std::vector<int32_t>* data;
  GetMaps(entry, maps, data);
  // r data pages and d map pages remain. With m_ = 1016, 1100 data pages and count 100, r is 1000
  // and d is 1, so 100 data pages and the second map page are freed. A count above the file's
  // length leaves r at 0.
  int64_t r = std::max<int64_t>(0, int64_t(data->size()) - count);
  int64_t d = (r + m_ - 1) / m_;
  std::vector<int32_t> freed(maps->begin() + std::min<int64_t>(d, int64_t(maps->size())), maps->end());
  freed.insert(freed.end(), data->begin() + r, data->end());
  maps->resize(size_t(std::min<int64_t>(d, int64_t(maps->size()))));
  data->resize(size_t(r));
  int32_t first = entry.FirstMapPage();
  fsm_.FreePages(freed);
  if (d == 0) {
    Forget(first);
    entry.SetFirstMapPage(-1);
  } else {
    // The last map page kept is written again, because its link must become -1 and its entries
    // past r must be cleared.
    WriteMapPage(*maps, size_t(d - 1), *data);
  }
}

// The old size gives the direction, but pages change only when the page count does. With d_ =
// 4064, growing from 100 to 4000 bytes stays within one page and does nothing. Shrinking to 0
// frees the map as well and leaves the entry without a first map page.
bool TUserFilePageMapManager::ResizeFile(DirEntry& entry, bool zeroFill, int64_t newSize) {
  lastError_ = 0;
  if (entry.FirstMapPage() == -1) {
    if (newSize <= 0) return true;
    return AppendPages(entry, PagesForSize(newSize), zeroFill);
  }
  std::vector<int32_t>* maps;
  std::vector<int32_t>* data;
  GetMaps(entry, maps, data);
  int64_t n = PagesForSize(std::max<int64_t>(0, newSize));
  int64_t have = int64_t(data->size());
  if (newSize == entry.Size()) return true;
  if (newSize < entry.Size()) {
    if (have > n) DeletePagesFromEOF(entry, have - n);
  } else if (n > have) {
    return AppendPages(entry, n - have, zeroFill);
  }
  return true;
}

// Without extend, a range past the end gives just the pages that exist, and a file without a map
// gives an empty list; both return true. False means that the growth failed.
bool TUserFilePageMapManager::GetPageRange(DirEntry& entry, bool extend, std::vector<int32_t>& pages,
                                           int64_t count, int64_t offset, bool willWrite) {
  pages.clear();
  freshFrom_ = INT64_MAX;
  int64_t end = offset + count;
  // Clears the announced range on every way out, exceptions included. If it stayed set, a later
  // growth would leave pages unzeroed that nobody is about to write.
  struct Cover {
    TUserFilePageMapManager& m;
    ~Cover() { m.coverFrom_ = m.coverTo_ = 0; }
  } reset{*this};
  if (willWrite) {
    coverFrom_ = offset;
    coverTo_ = end;
  }
  // A file without a map is grown first, since GetMaps raises for such an entry.
  if (extend && entry.FirstMapPage() == -1 && !ResizeFile(entry, true, end)) return false;
  if (entry.FirstMapPage() == -1) return true;
  std::vector<int32_t>* maps;
  std::vector<int32_t>* data;
  GetMaps(entry, maps, data);
  // Also true right after the growth above, as the entry still has its old size; ResizeFile then
  // finds enough pages and adds none.
  if (extend && end > entry.Size()) {
    if (!ResizeFile(entry, true, end)) return false;
    GetMaps(entry, maps, data);
  }
  if (count <= 0) return true;
  // First and last file page touched, both included. With d_ = 4064, offset 4000 and count 200,
  // the last byte is 4199, so pages 0 and 1 are given.
  int64_t from = offset / d_, to = (end - 1) / d_;
  pages.reserve(size_t(std::max<int64_t>(0, std::min<int64_t>(to, int64_t(data->size()) - 1) - from + 1)));
  for (int64_t i = from; i <= to && i < int64_t(data->size()); ++i) pages.push_back((*data)[size_t(i)]);
  return true;
}

}  // namespace hf
