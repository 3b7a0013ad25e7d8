#include "container/free_space_manager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <numeric>
#include <string>

#include "container/cfs_container.h"
#include "platform/file.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace hf {
namespace {

using test::TempDir;

std::unique_ptr<TCfsContainer> Make(const std::string& name, TDatabaseFileMode mode,
                                    const std::string& pw = {}) {
  ContainerPreset p = PresetFor(mode);
  return std::make_unique<TCfsContainer>(TContainerOptions{.fileName = name,
                                                           .mode = kCreateMode,
                                                           .password = pw,
                                                           .pageSize = p.pageSize,
                                                           .extentPageCount = p.extentPageCount});
}
std::unique_ptr<TCfsContainer> Reopen(const std::string& name, const std::string& pw = {}) {
  return std::make_unique<TCfsContainer>(TContainerOptions{.fileName = name, .password = pw});
}

uint8_t PageTypeOnDisk(TPageFileManager& pm, int32_t pageNo) {
  TPageBuffer page;
  EXPECT_TRUE(pm.ReadPage(page, pageNo, false, {}, 0)) << pageNo;
  return page.pageType;
}

TEST(TFreeSpaceManager, FirstAllocationOfEachPreset) {
  struct Case {
    TDatabaseFileMode mode;
    int pfsBytes;
    int64_t x, y;
    int32_t firstPage;
    bool extent0Shared;
    int64_t extents;
  } cases[] = {
      {dfmCompact, 512, 2048, 4096, 4, false, 2},  // system pages fill extent 0 and one page of extent 1
      {dfmNormal, 4064, 4064, 32512, 4, true, 1},
      {dfmLarge, 8160, 4080, 65280, 4, true, 1},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto cfs = Make(dir.File("a.edb"), c.mode);
    TFreeSpaceManager& fsm = cfs->FreeSpace();
    EXPECT_EQ(fsm.PFSBytes(), c.pfsBytes);
    EXPECT_EQ(fsm.GAMBytes(), c.pfsBytes);
    EXPECT_EQ(fsm.ExtentsPerPFS(), c.x);
    EXPECT_EQ(fsm.ExtentsPerGAM(), c.y);
    std::vector<int32_t> pages;
    ASSERT_TRUE(fsm.GetPages(1, 1, pages, false));
    EXPECT_EQ(pages, std::vector<int32_t>{c.firstPage});
    EXPECT_EQ(fsm.ExtentCount(), c.extents);
    EXPECT_EQ(fsm.ExtentSGAM(0), c.extent0Shared);
    EXPECT_FALSE(fsm.ExtentGAM(0));
    if (c.mode == dfmCompact) {
      EXPECT_TRUE(!fsm.ExtentGAM(1) && !fsm.ExtentSGAM(1));  // page 4 was its last free page
    }
    TPageFileManager& pm = cfs->PageManager();
    EXPECT_EQ(PageTypeOnDisk(pm, 1), kPagePFS);
    EXPECT_EQ(PageTypeOnDisk(pm, 2), kPageGAM);
    EXPECT_EQ(PageTypeOnDisk(pm, 3), kPageSGAM);
    EXPECT_EQ(pm.HeaderI32(TPageFileManager::kPFSPageCountOffset), 1);
    EXPECT_EQ(pm.HeaderI32(TPageFileManager::kGAMPageCountOffset), 1);
    if (c.mode == dfmNormal) {
      for (int32_t p = 5; p <= 8; ++p) EXPECT_TRUE(fsm.IsPageFree(p)) << p;
      EXPECT_EQ(pm.PageCount(), 9);
    }
  }
}

TEST(TFreeSpaceManager, BitmapPagesOfLaterRanges) {
  // 544/2: a PFS page covers 2048 extents (4096 pages), a GAM page 4096.
  TempDir dir;
  std::string name = dir.File("a.edb");
  {
    auto cfs = Make(name, dfmCompact);
    std::vector<int32_t> pages;
    ASSERT_TRUE(cfs->FreeSpace().GetPages(8200, 1, pages, true));
    for (int32_t p : {1, 2, 3, 4097, 8193, 8194, 8195})
      EXPECT_EQ(std::count(pages.begin(), pages.end(), p), 0) << p;
    TPageFileManager& pm = cfs->PageManager();
    EXPECT_EQ(PageTypeOnDisk(pm, 4097), kPagePFS);
    EXPECT_EQ(PageTypeOnDisk(pm, 8193), kPagePFS);
    EXPECT_EQ(PageTypeOnDisk(pm, 8194), kPageGAM);
    EXPECT_EQ(PageTypeOnDisk(pm, 8195), kPageSGAM);
    EXPECT_EQ(pm.HeaderI32(TPageFileManager::kPFSPageCountOffset), 3);
    EXPECT_EQ(pm.HeaderI32(TPageFileManager::kGAMPageCountOffset), 2);
  }
  // The bitmaps come back from disk as they were.
  auto cfs = Reopen(name);
  TFreeSpaceManager& fsm = cfs->FreeSpace();
  EXPECT_EQ(fsm.PFSPages(), (std::vector<int32_t>{1, 4097, 8193}));
  EXPECT_EQ(fsm.GAMPages(), (std::vector<int32_t>{2, 8194}));
  EXPECT_FALSE(fsm.IsPageFree(4097));
  EXPECT_FALSE(fsm.IsPageFree(8195));
  // Page 4, the shared remainder of extent 1, was never taken by the
  // uniform request.
  EXPECT_TRUE(fsm.IsPageFree(4));
  std::vector<int32_t> more;
  ASSERT_TRUE(fsm.GetPages(1, 1, more, false));
  EXPECT_EQ(more, std::vector<int32_t>{4});
}

TEST(TFreeSpaceManager, SecondPFSRangeOfTheNormalPreset) {
  // Pages are only bitmaps and headers, so the sparse file stays small.
  TempDir dir;
  auto cfs = Make(dir.File("a.edb"), dfmNormal);
  std::vector<int32_t> pages;
  ASSERT_TRUE(cfs->FreeSpace().GetPages(4064 * 8 + 8, 1, pages, true));
  EXPECT_EQ(PageTypeOnDisk(cfs->PageManager(), 1 + 4064 * 8), kPagePFS);
  EXPECT_FALSE(cfs->FreeSpace().IsPageFree(1 + 4064 * 8));
}

TEST(TFreeSpaceManager, UniformRequestsSkipSharedExtents) {
  TempDir dir;
  auto cfs = Make(dir.File("a.edb"), dfmNormal);
  TFreeSpaceManager& fsm = cfs->FreeSpace();
  std::vector<int32_t> small, big;
  ASSERT_TRUE(fsm.GetPages(1, 1, small, false));  // page 4, extent 0 shared
  ASSERT_TRUE(fsm.GetPages(8, 1000, big, true));  // a hint outside every extent
  EXPECT_EQ(big, (std::vector<int32_t>{9, 10, 11, 12, 13, 14, 15, 16}));
  EXPECT_TRUE(fsm.IsPageFree(5));
  // Non-uniform requests fill the shared extent first.
  std::vector<int32_t> more;
  ASSERT_TRUE(fsm.GetPages(3, 4, more, false));
  EXPECT_EQ(more, (std::vector<int32_t>{5, 6, 7}));
}

TEST(TFreeSpaceManager, FreeingPagesAndCuttingTheStream) {
  TempDir dir;
  std::string name = dir.File("a.edb");
  auto cfs = Make(name, dfmNormal);
  TFreeSpaceManager& fsm = cfs->FreeSpace();
  std::vector<int32_t> a, b;
  ASSERT_TRUE(fsm.GetPages(8, 1000, a, true));  // extent 1: pages 9..16
  ASSERT_TRUE(fsm.GetPages(8, 17, b, true));    // extent 2: pages 17..24
  OwnedPage page(cfs->PageManager().PageDataSize());
  for (int32_t p : b) ASSERT_TRUE(cfs->PageManager().WritePage(page, p));
  cfs->Flush();  // each flush commits: the file on disk as the container now is
  int64_t full = FileSize(name);
  EXPECT_EQ(full, 280 + 25 * 4096);

  // Some pages of a uniform extent: its bits stay, the pages are found
  // again only through a hint into it.
  fsm.FreePages({10, 11});
  EXPECT_FALSE(fsm.ExtentGAM(1));
  EXPECT_FALSE(fsm.ExtentSGAM(1));
  std::vector<int32_t> again;
  ASSERT_TRUE(fsm.GetPages(1, 1, again, false));
  EXPECT_EQ(again, std::vector<int32_t>{4});
  ASSERT_TRUE(fsm.GetPages(1, 9, again, false));
  EXPECT_EQ(again, std::vector<int32_t>{10});

  // The whole top extent: GAM set, file cut to the last used page.
  fsm.FreePages(b);
  EXPECT_TRUE(fsm.ExtentGAM(2));
  cfs->Flush();
  EXPECT_EQ(FileSize(name), 280 + 17 * 4096);
  EXPECT_EQ(cfs->PageManager().PageCount(), 25);
  // A cut page written again extends the stream.
  std::vector<int32_t> c;
  ASSERT_TRUE(fsm.GetPages(1, 24, c, false));
  EXPECT_EQ(c, std::vector<int32_t>{17});
  ASSERT_TRUE(cfs->PageManager().WritePage(page, 17));
  cfs->Flush();
  EXPECT_EQ(FileSize(name), 280 + 18 * 4096);
  cfs.reset();
  // Reopening finds the same state in the saved bitmaps.
  cfs = Reopen(name);
  EXPECT_FALSE(cfs->FreeSpace().IsPageFree(17));
  EXPECT_TRUE(cfs->FreeSpace().IsPageFree(18));
  EXPECT_FALSE(cfs->FreeSpace().ExtentGAM(2));
  EXPECT_TRUE(cfs->FreeSpace().ExtentSGAM(2));
}

TEST(TFreeSpaceManager, InconsistentHeaderCountsAreRefused) {
  TempDir dir;
  std::string name = dir.File("a.edb");
  {
    auto cfs = Make(name, dfmNormal);
    std::vector<int32_t> pages;
    ASSERT_TRUE(cfs->FreeSpace().GetPages(1, 1, pages, false));
    cfs->PageManager().SetHeaderI32(TPageFileManager::kPFSPageCountOffset, 0);
    cfs->PageManager().SaveHeader();
  }
  try {
    Reopen(name);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "TFreeSpaceManager.Create - PFSPageCount * FPageSize < FExtentCount!");
  }
}

// Growth is held until the commit: a disk that fills shows at the flush,
// which raises with the cause; every page committed before it is kept.
TEST(TCfsContainer, DiskFullAtACommitKeepsEarlierPages) {
  TempDir dir;
  std::string name = dir.File("a.edb");
  constexpr int kPages = 40;
  test::ChildProcess child([&] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {280 + 64 * 4096, 280 + 64 * 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto cfs = Make(name, dfmNormal);
    OwnedPage page(cfs->PageManager().PageDataSize());
    int written = 0;
    for (;;) {
      std::vector<int32_t> pages;
      if (!cfs->AllocatePages(1, 1, pages, false)) return 6;
      std::fill(page.storage.begin(), page.storage.end(), uint8_t(pages[0]));
      page.data = page.storage.data();
      if (!cfs->PageManager().WritePage(page, pages[0])) return 3;
      try {
        cfs->Flush();
      } catch (const Exception& e) {
        if (e.Message().find(FileErrorCause(FileError::kDiskFull)) == std::string::npos) return 4;
        break;
      }
      ++written;
    }
    return written >= kPages ? 0 : 5;
  });
  ASSERT_EQ(child.Wait(), 0);
  auto cfs = Reopen(name);
  OwnedPage back(cfs->PageManager().PageDataSize());
  for (int32_t p = 4; p < 4 + kPages; ++p) {
    if (cfs->FreeSpace().IsPageFree(p)) continue;
    ASSERT_TRUE(cfs->PageManager().ReadPage(back, p)) << p;
    EXPECT_EQ(back.storage[100], uint8_t(p));
  }
}

}  // namespace
}  // namespace hf
