/*
 * Hands out and takes back pages through three bitmaps kept in memory and saved to their own map
 * pages. A set bit in pfs_ marks a free page, in gam_ an entirely free extent, in sgam_ a shared
 * extent with pages left; freeExtents_ and sharedFree_ count the last two. GetPages tries the
 * hint's extent, then scans the existing ones, and only then has AddExtents extend the bitmaps
 * before the file grows; FreePages sets bits again and may shorten the file. Both clear the
 * changed flags first, mark the map pages they touch and finish through SaveBitmaps.
 */
#include "container/free_space_manager.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "common/exception.h"

namespace hf {

TFreeSpaceManager::TFreeSpaceManager(TPageFileManager& pageManager) : pm_(pageManager) {
  d_ = pm_.PageDataSize();
  e_ = pm_.ExtentPageCount();
  int64_t bits = int64_t(d_) * 8;
  // Worked through with 1001 data bytes and 16-page extents: 8008 bits are cut to 8000, so
  // pfsBytes_ is 1000 and x_, the extents per PFS page, is 500; 8008 cut to a multiple of 500
  // gives gamBytes_ 1000 and y_, the extents per GAM page, 8000, which is the range of 16 PFS
  // pages.
  pfsBytes_ = int((bits - bits % e_) / 8);
  x_ = int64_t(pfsBytes_) * 8 / e_;
  if (x_ <= 0)  // an extent larger than a PFS page can describe
    throw Exception("TFreeSpaceManager.Create - PFSPageCount * FPageSize < FExtentCount!");
  gamBytes_ = int((bits - bits % x_) / 8);
  y_ = int64_t(gamBytes_) * 8;
  first_ = pm_.FirstExtentPage();
  pagesInExtents_ = std::max<int64_t>(0, int64_t(pm_.PageCount()) - first_);
  extentCount_ = pagesInExtents_ / e_;
  int64_t pfsCount = pm_.HeaderI32(TPageFileManager::kPFSPageCountOffset);
  int64_t gamCount = pm_.HeaderI32(TPageFileManager::kGAMPageCountOffset);
  if (pfsCount < 0 || pfsCount * x_ < extentCount_)
    throw Exception("TFreeSpaceManager.Create - PFSPageCount * FPageSize < FExtentCount!");
  if (gamCount < 0 || gamCount * y_ < extentCount_)
    throw Exception("TFreeSpaceManager.Create - GAMPageCount * FPageSize < FExtentCount!");
  LoadPFS();
  LoadGAM();
  for (int64_t e = 0; e < extentCount_; ++e) {
    if (Bit(gam_, e)) ++freeExtents_;
    if (Bit(sgam_, e)) ++sharedFree_;
  }
}

void TFreeSpaceManager::LoadPFS() {
  int64_t count = pm_.HeaderI32(TPageFileManager::kPFSPageCountOffset);
  TPageBuffer page;
  for (int64_t i = 0; i < count; ++i) {
    int64_t pageNo = 1 + i * x_ * e_;
    // Pages beyond the page count do not exist; reading stops before the
    // bitmap grows past what the file holds.
    size_t at = pfs_.size();
    if (pageNo >= pm_.PageCount()) {
      throw Exception("TFreeSpaceManager.LoadPFS - can not load page, pageNo = " + std::to_string(pageNo));
    }
    pfs_.resize(at + size_t(pfsBytes_));
    // Taken after the resize, which may move the vector's memory.
    page.data = pfs_.data() + at;
    if (!pm_.ReadPage(page, int32_t(pageNo), false, {}, pfsBytes_))
      throw Exception("TFreeSpaceManager.LoadPFS - can not load page, pageNo = " + std::to_string(pageNo));
    pfsPages_.push_back(int32_t(pageNo));
    pfsChanged_.push_back(false);
  }
}

void TFreeSpaceManager::LoadGAM() {
  int64_t count = pm_.HeaderI32(TPageFileManager::kGAMPageCountOffset);
  TPageBuffer page;
  for (int64_t j = 0; j < count; ++j) {
    int64_t pageNo = 2 + j * y_ * e_;
    // The SGAM page lies directly behind its GAM page, so both must exist.
    if (pageNo + 1 >= pm_.PageCount())
      throw Exception("TFreeSpaceManager.LoadGAM - can not load page, pageNo = " + std::to_string(pageNo));
    size_t at = gam_.size();
    gam_.resize(at + size_t(gamBytes_));
    sgam_.resize(at + size_t(gamBytes_));
    page.data = gam_.data() + at;
    if (!pm_.ReadPage(page, int32_t(pageNo), false, {}, gamBytes_))
      throw Exception("TFreeSpaceManager.LoadGAM - can not load page, pageNo = " + std::to_string(pageNo));
    page.data = sgam_.data() + at;
    if (!pm_.ReadPage(page, int32_t(pageNo + 1), false, {}, gamBytes_))
      throw Exception("TFreeSpaceManager.LoadGAM - can not load SGAM page, pageNo = " +
                      std::to_string(pageNo));
    gamPages_.push_back(int32_t(pageNo));
    gamChanged_.push_back(false);
  }
}

void TFreeSpaceManager::SavePFS() {
  if (pfsChanged_.size() != pfsPages_.size())
    throw Exception("TFreeSpaceManager.SavePFS - pages.ItemCount <> PFSPageMap.ItemCount!");
  TPageBuffer page;
  page.pageType = kPagePFS;
  for (size_t i = 0; i < pfsPages_.size(); ++i) {
    if (!pfsChanged_[i]) continue;
    page.nextPage = -1;
    page.data = pfs_.data() + i * size_t(pfsBytes_);
    if (!pm_.WritePage(page, pfsPages_[i], {}, pfsBytes_))
      throw Exception("TFreeSpaceManager.SavePFS - can not save page, pageNo = " +
                      std::to_string(pfsPages_[i]));
    pfsChanged_[i] = false;
  }
}

void TFreeSpaceManager::SaveGAM() {
  if (gamChanged_.size() != gamPages_.size())
    throw Exception("TFreeSpaceManager.SaveGAM - pages.ItemCount <> GAMPageMap.ItemCount!");
  TPageBuffer page;
  for (size_t j = 0; j < gamPages_.size(); ++j) {
    // One flag serves the GAM and SGAM pages together, since they cover the same extents; a change
    // in either writes both.
    if (!gamChanged_[j]) continue;
    page.nextPage = -1;
    page.pageType = kPageGAM;
    page.data = gam_.data() + j * size_t(gamBytes_);
    if (!pm_.WritePage(page, gamPages_[j], {}, gamBytes_))
      throw Exception("TFreeSpaceManager.SaveGAM - can not save page, pageNo = " +
                      std::to_string(gamPages_[j]));
    page.nextPage = -1;
    page.pageType = kPageSGAM;
    page.data = sgam_.data() + j * size_t(gamBytes_);
    if (!pm_.WritePage(page, gamPages_[j] + 1, {}, gamBytes_))
      throw Exception("TFreeSpaceManager.SaveGAM - can not save SGAM page, pageNo = " +
                      std::to_string(gamPages_[j]));
    gamChanged_[j] = false;
  }
}

void TFreeSpaceManager::SaveBitmaps() {
  // Every growth of a file changes all three; a call to the system costs
  // more than the bytes of a page.
  bool whole = pfsBytes_ == pm_.PageDataSize() && gamBytes_ == pm_.PageDataSize() &&
               pfsChanged_.size() == pfsPages_.size() && gamChanged_.size() == gamPages_.size();
  // WritePages is given no payload length, so the joint write is used only when both bitmaps fill
  // their pages.
  for (size_t j = 0; whole && j < gamPages_.size(); ++j) {
    if (!gamChanged_[j]) continue;
    auto pfs = std::find(pfsPages_.begin(), pfsPages_.end(), gamPages_[j] - 1);
    size_t i = size_t(pfs - pfsPages_.begin());
    // Only a PFS page directly before the GAM page, with both changed, forms a run of three;
    // others are left to SaveGAM and SavePFS.
    if (pfs == pfsPages_.end() || !pfsChanged_[i]) continue;
    TPageBuffer pages[3];
    pages[0].pageType = kPagePFS;
    pages[0].data = pfs_.data() + i * size_t(pfsBytes_);
    pages[1].pageType = kPageGAM;
    pages[1].data = gam_.data() + j * size_t(gamBytes_);
    pages[2].pageType = kPageSGAM;
    pages[2].data = sgam_.data() + j * size_t(gamBytes_);
    int written = pm_.WritePages(pfsPages_[i], 3, pages);
    if (written == 0)
      throw Exception("TFreeSpaceManager.SavePFS - can not save page, pageNo = " +
                      std::to_string(pfsPages_[i]));
    if (written < 3)
      throw Exception("TFreeSpaceManager.SaveGAM - can not save page, pageNo = " +
                      std::to_string(gamPages_[j]));
    pfsChanged_[i] = false;
    gamChanged_[j] = false;
  }
  SaveGAM();
  SavePFS();
}

bool TFreeSpaceManager::IsPageFree(int32_t pageNo) const {
  int64_t rel = int64_t(pageNo) - first_;
  return rel >= 0 && Bit(pfs_, rel);
}

void TFreeSpaceManager::AllocateFromExtent(int64_t e, int count, std::vector<int32_t>& pages, bool uniform) {
  int64_t firstRel = e * e_;
  int64_t lastRel = firstRel + e_ - 1;
  for (int64_t s = firstRel; s <= lastRel && int(pages.size()) < count; ++s) {
    if (!Bit(pfs_, s)) continue;
    size_t pfsIndex = size_t(e / x_);
    size_t gamIndex = size_t(e / y_);
    if (pfsIndex < pfsChanged_.size()) pfsChanged_[pfsIndex] = true;
    SetBit(pfs_, s, false);
    pages.push_back(int32_t(s + first_));
    // Taking the first page ends an extent's entirely free state. With 8-page extents and 3 pages
    // wanted, a free extent leaves GAM and, when not uniform, enters SGAM with 5 left; uniform
    // clears both bits, so Scan passes over the rest until FreePages finds the extent wholly free.
    if (s == firstRel) {
      if (freeExtents_ > 0 && Bit(gam_, e) && !Bit(sgam_, e)) --freeExtents_;
      if (uniform) {
        SetBit(gam_, e, false);
        SetBit(sgam_, e, false);
      } else {
        SetBit(gam_, e, false);
        SetBit(sgam_, e, true);
        ++sharedFree_;
      }
      if (gamIndex < gamChanged_.size()) gamChanged_[gamIndex] = true;
    }
    // Free pages are taken in ascending order, so taking the last one means the extent is full.
    if (s == lastRel) {
      if (Bit(sgam_, e)) --sharedFree_;
      SetBit(gam_, e, false);
      SetBit(sgam_, e, false);
      if (gamIndex < gamChanged_.size()) gamChanged_[gamIndex] = true;
    }
  }
}

void TFreeSpaceManager::Scan(int64_t& e, int count, std::vector<int32_t>& pages, bool uniform) {
  bool worth = uniform ? freeExtents_ > 0 : (sharedFree_ > 0 || freeExtents_ > 0);
  if (!worth) return;
  // e belongs to the caller and ends one past the last extent tried; it is unchanged when the
  // counters show nothing to find.
  for (; e < extentCount_ && int(pages.size()) < count; ++e) {
    if (Bit(gam_, e) || (!uniform && Bit(sgam_, e))) AllocateFromExtent(e, count, pages, uniform);
  }
}

int64_t TFreeSpaceManager::AddExtents(int64_t n, bool uniform) {
  int64_t c = extentCount_;
  int64_t a = 0;
  int64_t gained = 0;
  while (gained < n) {
    int64_t e = c + a;
    int64_t pfsCount = int64_t(pfsPages_.size());
    int64_t gamCount = int64_t(gamPages_.size());
    bool needPFS = e == x_ * pfsCount;
    bool needGAM = e == y_ * gamCount;
    // An extent within the range of the present map pages needs no bit changed here: a fresh map
    // page is filled with 0xFF for PFS and GAM and 0x00 for SGAM, so its extents already read as
    // free.
    if (!needPFS && !needGAM) {
      gained += e_;
      ++freeExtents_;
      ++a;
      continue;
    }
    pm_.SetHeaderI32(TPageFileManager::kPFSPageCountOffset, int32_t(pfsCount + 1));
    pfs_.resize(pfs_.size() + size_t(pfsBytes_), 0xFF);
    int64_t pfsPage = pfsPages_.empty() ? 1 : pfsPages_.back() + x_ * e_;
    pfsPages_.push_back(int32_t(pfsPage));
    pfsChanged_.push_back(true);
    // The new PFS page occupies the first page of the extent it begins with, so that page is
    // marked used; a GAM and SGAM page take the next two.
    SetBit(pfs_, e * e_, false);
    int64_t k = 1;
    if (needGAM) {
      pm_.SetHeaderI32(TPageFileManager::kGAMPageCountOffset, int32_t(gamCount + 1));
      gam_.resize(gam_.size() + size_t(gamBytes_), 0xFF);
      sgam_.resize(sgam_.size() + size_t(gamBytes_), 0x00);
      int64_t gamPage = gamPages_.empty() ? 2 : gamPages_.back() + y_ * e_;
      gamPages_.push_back(int32_t(gamPage));
      gamChanged_.push_back(true);
      SetBit(pfs_, e * e_ + 1, false);
      SetBit(pfs_, e * e_ + 2, false);
      k = 3;
    }
    // g is the number of extents the k map pages touch, rounded up: 3 map pages in 8-page extents
    // give g = 1, a shared extent with 5 pages left; in 2-page extents g = 2, the first full and
    // the second with 1 page left.
    int64_t g = (k + e_ - 1) / e_;
    for (int64_t t = e; t <= e + g - 2; ++t) {
      SetBit(gam_, t, false);
      SetBit(sgam_, t, false);
    }
    int64_t last = e + g - 1;
    if (k % e_ > 0) {
      ++sharedFree_;
      // A uniform request cannot use the rest of a shared extent, so it is not counted and the
      // loop goes on to a free one.
      if (!uniform) gained += e_ - k % e_;
      SetBit(gam_, last, false);
      SetBit(sgam_, last, true);
    } else {
      SetBit(gam_, last, false);
      SetBit(sgam_, last, false);
    }
    a += g;
  }
  extentCount_ = c + a;
  pagesInExtents_ = extentCount_ * e_;
  return a;
}

bool TFreeSpaceManager::GetPages(int count, int32_t hintPage, std::vector<int32_t>& pages, bool uniform) {
  pages.clear();
  std::fill(pfsChanged_.begin(), pfsChanged_.end(), false);
  std::fill(gamChanged_.begin(), gamChanged_.end(), false);
  int64_t e = (int64_t(hintPage) - first_) / e_;
  // The hint's extent is searched by its PFS bits alone, so free pages there are found even when
  // neither GAM nor SGAM marks it.
  if (e >= 0 && e < extentCount_)
    AllocateFromExtent(e, count, pages, uniform);
  else
    e = 0;
  int64_t scanFrom = 0;
  Scan(scanFrom, count, pages, uniform);
  if (scanFrom != 0) e = scanFrom;
  if (int(pages.size()) < count) {
    int64_t n = count - int64_t(pages.size());
    // Page numbers are signed 32-bit: a request that cannot fit is a
    // container that cannot grow, found before any bitmap is extended.
    if (int64_t(pm_.PageCount()) + n + 3 * e_ > std::numeric_limits<int32_t>::max()) return false;
    int64_t oldCount = extentCount_;
    int64_t added = AddExtents(n, uniform);
    if (added == 0) throw Exception("TFreeSpaceManager.GetPages - AddExtents does not append any extents.");
    if (int64_t(pm_.PageCount()) + added * e_ > std::numeric_limits<int32_t>::max()) return false;
    if (!pm_.AddPages(int32_t(added * e_))) return false;
    int64_t from = std::min(e, oldCount);
    Scan(from, count, pages, uniform);
    if (int(pages.size()) < count)
      throw Exception("TFreeSpaceManager.GetPages - AddExtents appends too small pages.");
  }
  // FreePages can shorten the file while extentCount_ keeps its value, so a page taken from the
  // bitmaps may lie past the end: for page 20 in a file of 18 pages, 3 are added.
  int32_t highest = pages.empty() ? 0 : *std::max_element(pages.begin(), pages.end());
  if (highest > pm_.PageCount() - 1 && !pm_.AddPages(highest - (pm_.PageCount() - 1))) return false;
  SaveBitmaps();
  return true;
}

void TFreeSpaceManager::FreePages(const std::vector<int32_t>& pages) {
  pm_.ForgetPages(pages);
  int64_t lastUsed = 0;
  // The last used page must be found before the bits below are set, or the pages being freed would
  // no longer count as used.
  for (int64_t rel = extentCount_ * e_ - 1; rel >= 0; --rel) {
    if (!Bit(pfs_, rel)) {
      lastUsed = rel + first_;
      break;
    }
  }
  std::vector<int32_t> sorted(pages);
  // Descending order lets b step down over a run at the end of the file: with last used page 10,
  // freeing 9 and 10 moves b to 9 and then 8, while ascending order would stop at 9. It also puts
  // pages of one extent side by side, so touched holds an extent once.
  std::sort(sorted.begin(), sorted.end(), std::greater<int32_t>());
  std::fill(pfsChanged_.begin(), pfsChanged_.end(), false);
  std::fill(gamChanged_.begin(), gamChanged_.end(), false);
  int64_t b = lastUsed;
  std::vector<int64_t> touched;
  for (int32_t p : sorted) {
    if (p >= b) b = int64_t(p) - 1;
    if (p >= pm_.PageCount() || p < first_) continue;
    int64_t rel = int64_t(p) - first_;
    SetBit(pfs_, rel, true);
    int64_t ext = rel / e_;
    if (touched.empty() || touched.back() != ext) touched.push_back(ext);
    size_t pfsIndex = size_t(ext / x_);
    if (pfsIndex < pfsChanged_.size()) pfsChanged_[pfsIndex] = true;
  }
  for (int64_t ext : touched) {
    bool allFree = true;
    for (int64_t s = ext * e_; s < ext * e_ + e_ && allFree; ++s) allFree = Bit(pfs_, s);
    // A partly used extent keeps its GAM and SGAM bits; one already in GAM is skipped so that
    // freeExtents_ does not count it twice.
    if (!allFree || Bit(gam_, ext)) continue;
    if (Bit(sgam_, ext)) --sharedFree_;
    SetBit(gam_, ext, true);
    SetBit(sgam_, ext, false);
    size_t gamIndex = size_t(ext / y_);
    if (gamIndex < gamChanged_.size()) gamChanged_[gamIndex] = true;
    ++freeExtents_;
  }
  SaveBitmaps();
  // The file is cut only after the saved bitmaps show the pages as free; b = 8 keeps pages 0 to 8,
  // nine pages.
  if (b < lastUsed) pm_.Stream().SetSize((b + 1) * pm_.PageSize());
}

}  // namespace hf
