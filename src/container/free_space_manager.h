// TFreeSpaceManager: which pages of a container are free. It hands out pages
// to the directory and the file page maps, takes freed pages back, and grows
// the container when no free page is left. TCfsContainer owns it; it works
// on the container's TPageFileManager.
//
// Pages from the first extent page (1) on are grouped into extents of E
// pages (the header's extent page count); extent e holds relative pages
// e*E .. e*E+E-1 (relative = page number - 1). Three bitmaps, bit n being bit
// (n mod 8) of byte (n div 8), least significant first:
//   PFS   one bit per relative page: 1 free, 0 in use (system pages included)
//   GAM   one bit per extent: 1 the extent is entirely free
//   SGAM  one bit per extent: 1 a shared extent that still has a free page
// An extent with GAM 0 and SGAM 0 is full or belongs to one owner.
//
// Capacities, with D = page data size:
//   PFS bytes per page = (8D - (8D mod E)) / 8; X = PFS bytes * 8 / E extents per PFS page
//   GAM bytes per page = (8D - (8D mod X)) / 8; Y = GAM bytes * 8 extents per GAM page
//   preset 544/2: 512 / 2048 / 512 / 4096;  4096/8: 4064 / 4064 / 4064 / 32512;
//   8192/16: 8160 / 4080 / 8160 / 65280.
//
// Placement: PFS page i is page 1 + i*X*E (the first page of the range it
// covers); GAM page j is page 2 + j*Y*E and its SGAM page the page after it.
// PFS page i holds bytes i*(PFS bytes) onward of the whole PFS bitmap, and
// likewise GAM and SGAM. Bitmap pages have page type 4 (PFS), 2 (GAM), 3
// (SGAM), are never encrypted, use the XOR checksum, and are written with
// the length of their bitmap bytes only.
//
// Errors: inconsistent header counts and unreadable or unwritable bitmap
// pages raise hf::Exception; a container that cannot grow makes GetPages
// return false. Not thread-safe.
#pragma once

#include <cstdint>
#include <vector>

#include "container/page_file_manager.h"

namespace hf {

class TFreeSpaceManager {
 public:
  // Computes the capacities, checks the header counts and loads the bitmaps.
  explicit TFreeSpaceManager(TPageFileManager& pageManager);

  // Allocates count pages, trying the hint page's extent first; uniform
  // takes pages only from entirely free extents. False when growing the
  // container failed (the caller reports -17).
  bool GetPages(int count, int32_t hintPage, std::vector<int32_t>& pages, bool uniform);
  // Frees the listed pages; the freed run at the top of the container is cut
  // off the stream.
  void FreePages(const std::vector<int32_t>& pages);

  // State, for callers and checks.
  bool IsPageFree(int32_t pageNo) const;
  bool ExtentGAM(int64_t extent) const { return Bit(gam_, extent); }
  bool ExtentSGAM(int64_t extent) const { return Bit(sgam_, extent); }
  int64_t ExtentCount() const { return extentCount_; }
  int64_t FreeExtentCount() const { return freeExtents_; }
  int64_t SharedFreeCount() const { return sharedFree_; }
  const std::vector<int32_t>& PFSPages() const { return pfsPages_; }
  const std::vector<int32_t>& GAMPages() const { return gamPages_; }
  int PFSBytes() const { return pfsBytes_; }
  int GAMBytes() const { return gamBytes_; }
  int64_t ExtentsPerPFS() const { return x_; }
  int64_t ExtentsPerGAM() const { return y_; }

 private:
  static bool Bit(const std::vector<uint8_t>& map, int64_t n) {
    return uint64_t(n >> 3) < map.size() && (map[size_t(n >> 3)] >> (n & 7)) & 1;
  }
  static void SetBit(std::vector<uint8_t>& map, int64_t n, bool value) {
    if (uint64_t(n >> 3) >= map.size()) return;
    if (value)
      map[size_t(n >> 3)] |= uint8_t(1u << (n & 7));
    else
      map[size_t(n >> 3)] &= uint8_t(~(1u << (n & 7)));
  }
  void LoadPFS();
  void LoadGAM();
  void SavePFS();
  void SaveGAM();
  // Writes the changed bitmap pages: a PFS page that lies just before a GAM
  // page (pages 1, 2, 3 for the first of each) goes with the GAM and SGAM
  // pages in one call when all three changed and each bitmap fills its
  // payload; the rest page by page (SaveGAM, SavePFS).
  void SaveBitmaps();
  void AllocateFromExtent(int64_t e, int count, std::vector<int32_t>& pages, bool uniform);
  int64_t AddExtents(int64_t n, bool uniform);
  void Scan(int64_t& e, int count, std::vector<int32_t>& pages, bool uniform);

  TPageFileManager& pm_;
  int d_;
  int64_t e_;
  int pfsBytes_;
  int64_t x_;
  int gamBytes_;
  int64_t y_;
  int32_t first_;
  int64_t extentCount_;
  int64_t pagesInExtents_;
  std::vector<uint8_t> pfs_, gam_, sgam_;
  std::vector<int32_t> pfsPages_, gamPages_;
  std::vector<bool> pfsChanged_, gamChanged_;
  int64_t freeExtents_ = 0;
  int64_t sharedFree_ = 0;
};

}  // namespace hf
