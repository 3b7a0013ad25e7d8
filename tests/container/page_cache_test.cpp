#include "container/page_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

#include "container/cfs_container.h"
#include "container/cipher.h"
#include "support/temp_dir.h"

namespace hf {
namespace {

using test::TempDir;

// Sets the page cache size for the containers a test opens.
class CacheLimit {
 public:
  explicit CacheLimit(size_t bytes) : old_(TPageCache::DefaultLimitBytes()) {
    TPageCache::DefaultLimitBytes() = bytes;
  }
  ~CacheLimit() { TPageCache::DefaultLimitBytes() = old_; }

 private:
  size_t old_;
};

TEST(TPageCache, ClockGivesRecentlyUsedPagesASecondChance) {
  const size_t slotBytes = 16 + TCipher_Rijndael::MarkBytes(16);  // a payload and its block marks
  TPageCache cache(16, 3 * slotBytes);
  ASSERT_EQ(cache.Capacity(), 3u);
  uint8_t payload[16] = {};
  auto store = [&](int32_t pageNo) {
    payload[0] = uint8_t(pageNo);
    cache.Store(pageNo, {pageNo + 100, 0, 6, 0, 0, nullptr, nullptr}, payload);
  };
  store(1);
  store(2);
  store(3);
  ASSERT_EQ(cache.Count(), 3u);
  // Every page is marked used; the hand clears 1, 2, 3 and takes 1.
  store(4);
  EXPECT_EQ(cache.Find(1), nullptr);
  // 2 is used again, so the next victim after it is 3.
  ASSERT_NE(cache.Find(2), nullptr);
  store(5);
  EXPECT_EQ(cache.Find(3), nullptr);
  const TPageCache::Entry* two = cache.Find(2);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->nextPage, 102);
  EXPECT_EQ(two->payload[0], 2);
  cache.Forget(2);
  EXPECT_EQ(cache.Find(2), nullptr);
  EXPECT_EQ(cache.Count(), 2u);
  EXPECT_EQ(TPageCache(16, 0).Capacity(), 0u) << "a limit below one page turns the cache off";
}

// A page written again is forgotten and stored anew: it takes its old slot
// back, so rewriting the same few pages (bitmaps, maps, directory) does not
// fill the cache with memory.
TEST(TPageCache, RewrittenPagesReuseTheirSlots) {
  const size_t slotBytes = 16 + TCipher_Rijndael::MarkBytes(16);
  TPageCache cache(16, 100 * slotBytes);
  uint8_t payload[16] = {};
  for (int round = 0; round < 50; ++round) {
    for (int32_t pageNo : {7, 9}) {
      cache.Forget(pageNo);
      payload[0] = uint8_t(round);
      cache.Store(pageNo, {-1, 0, 6, 0, 0, nullptr, nullptr}, payload);
    }
  }
  EXPECT_EQ(cache.SlotCount(), 2u);
  ASSERT_NE(cache.Find(9), nullptr);
  EXPECT_EQ(cache.Find(9)->payload[0], 49);
  cache.Clear();
  cache.Store(3, {-1, 0, 6, 0, 0, nullptr, nullptr}, payload);
  EXPECT_EQ(cache.SlotCount(), 2u) << "a cleared cache uses its slots again";
}

// Files of a container changed at random (writes anywhere up to the end,
// shrinking, deletion and re-creation, so freed pages move between files)
// read back exactly as a plain model says, with a page cache of a few pages
// that is replaced all the time, and again after the container is reopened.
// Some writes and reads are long enough to go around the cache, so both
// paths meet the same pages.
TEST(TPageCache, ContainerReadsMatchAModelUnderRandomChanges) {
  CacheLimit limit(6 * (544 - 32));
  TempDir dir;
  std::string name = dir.File("model.edb");
  const std::string filePassword = "file secret";
  std::map<std::string, std::string> model = {{"a.dat", {}}, {"b.bdf", {}}, {"c.idx", {}}};
  auto passwordOf = [&](const std::string& file) { return file == "b.bdf" ? filePassword : std::string(); };
  std::mt19937 rng(20100201);
  {
    ContainerPreset p = PresetFor(dfmCompact);
    TCfsContainer cfs({.fileName = name,
                       .mode = kCreateMode,
                       .password = "container secret",
                       .pageSize = p.pageSize,
                       .extentPageCount = p.extentPageCount});
    std::map<std::string, int> handles;
    for (auto& [file, bytes] : model) {
      handles[file] = cfs.FileOpen(file, kCreateMode, passwordOf(file));
      ASSERT_GE(handles[file], 0);
    }
    for (int step = 0; step < 1500; ++step) {
      auto it = std::next(model.begin(), long(rng() % model.size()));
      const std::string& file = it->first;
      std::string& bytes = it->second;
      int h = handles[file];
      int op = int(rng() % 10);
      if (op < 4) {
        size_t at = bytes.empty() ? 0 : rng() % (bytes.size() + 1);  // no gaps: their bytes are not defined
        std::string data(1 + rng() % (rng() % 4 == 0 ? 8000 : 1500), '\0');
        for (char& c : data) c = char(rng());
        cfs.FileSeek(h, int64_t(at), SeekOrigin::kBegin);
        ASSERT_EQ(cfs.FileWrite(h, data.data(), int64_t(data.size())), int64_t(data.size())) << step;
        bytes.replace(at, std::min(data.size(), bytes.size() - at), data);
      } else if (op < 8) {
        if (bytes.empty()) continue;
        size_t at = rng() % bytes.size();
        size_t n = std::min<size_t>(1 + rng() % (rng() % 4 == 0 ? 10000 : 2000), bytes.size() - at);
        std::string got(n, '\0');
        cfs.FileSeek(h, int64_t(at), SeekOrigin::kBegin);
        ASSERT_EQ(cfs.FileRead(h, got.data(), int64_t(n)), int64_t(n)) << step;
        std::string want = bytes.substr(at, n);
        auto diff = std::mismatch(got.begin(), got.end(), want.begin());
        ASSERT_TRUE(diff.first == got.end())
            << file << " step " << step << ": read of " << n << " at " << at << " of " << bytes.size()
            << " differs at +" << (diff.first - got.begin());
      } else if (op == 8) {
        size_t size = bytes.empty() ? 0 : rng() % bytes.size();  // shrinking: growth leaves old bytes
        ASSERT_EQ(cfs.FileSetSize(h, int64_t(size)), int64_t(size)) << step;
        bytes.resize(size, '\0');
      } else {
        cfs.FileClose(h);
        ASSERT_TRUE(cfs.DeleteFile(file)) << step;
        handles[file] = cfs.FileOpen(file, kCreateMode, passwordOf(file));
        ASSERT_GE(handles[file], 0);
        bytes.clear();
      }
    }
    for (auto& [file, h] : handles) cfs.FileClose(h);
    cfs.Flush();
  }
  ContainerPreset p = PresetFor(dfmCompact);
  TCfsContainer cfs({.fileName = name,
                     .password = "container secret",
                     .pageSize = p.pageSize,
                     .extentPageCount = p.extentPageCount});
  for (auto& [file, bytes] : model) {
    int h = cfs.FileOpen(file, 0x22, passwordOf(file));
    ASSERT_GE(h, 0) << file;
    std::string got(bytes.size(), '\0');
    ASSERT_EQ(cfs.FileRead(h, got.data(), int64_t(got.size())), int64_t(got.size())) << file;
    EXPECT_EQ(got, bytes) << file;
    cfs.FileClose(h);
  }
}

}  // namespace
}  // namespace hf
