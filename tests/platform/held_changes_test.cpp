// Held changes of a File: what the holder reads, what reaches the disk when
// they are written out, and which stored bytes they replace.
#include <gtest/gtest.h>

#include <random>

#include "platform/file.h"
#include "support/temp_dir.h"

namespace hf {
namespace {

std::vector<uint8_t> Pattern(int64_t size, uint8_t seed) {
  std::vector<uint8_t> b(static_cast<size_t>(size));
  for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(seed + i * 7);
  return b;
}

// Random writes and size changes, held, against a byte vector doing the same:
// the holder reads the model, the disk stays as stored until written out, the
// stored ranges touched cover every stored byte that changes and read back as
// stored from the kept copies, and writing out leaves exactly the model on
// disk.
TEST(HeldChanges, BehaveLikeTheWritesThemselves) {
  test::TempDir dir;
  std::mt19937 rng(20);
  for (int round = 0; round < 40; ++round) {
    std::string path = dir.File("f" + std::to_string(round));
    std::vector<uint8_t> stored = Pattern(int64_t(rng() % 3000), uint8_t(round));
    test::WriteFileBytes(path, std::string(stored.begin(), stored.end()));
    auto f = File::Open(path, FileAccess::kReadWrite, FileShare::kDenyNone, FileCreation::kOpenExisting);
    ASSERT_TRUE(f);
    f->HoldChanges();
    std::vector<uint8_t> model = stored;
    // Two changes one after the other on the same handle: the second starts
    // from what the first left on disk.
    for (int change = 0; change < 2; ++change) {
      for (int op = 0; op < 12; ++op) {
        if (rng() % 4 == 0) {
          int64_t size = int64_t(rng() % 4000);
          ASSERT_TRUE(f->SetSize(size));
          model.resize(size_t(size), 0);
        } else {
          int64_t at = int64_t(rng() % 4000), n = 1 + int64_t(rng() % 1200);
          std::vector<uint8_t> bytes = Pattern(n, uint8_t(rng()));
          ASSERT_EQ(f->WriteAt(at, bytes.data(), n), n);
          if (model.size() < size_t(at + n)) model.resize(size_t(at + n), 0);
          std::copy(bytes.begin(), bytes.end(), model.begin() + at);
        }
      }
      ASSERT_EQ(f->Size(), int64_t(model.size())) << round;
      std::vector<uint8_t> seen(model.size() + 100);
      ASSERT_EQ(f->ReadAt(0, seen.data(), int64_t(seen.size())), int64_t(model.size()));
      seen.resize(model.size());
      ASSERT_EQ(seen, model) << round;
      // Scattered reads of spans see the same, whether a span meets a held
      // page or lies in bytes the change left alone.
      for (int read = 0; read < 8 && !model.empty(); ++read) {
        const int64_t at = int64_t(rng() % model.size());
        const int64_t n = 1 + int64_t(rng() % (model.size() - size_t(at)));
        const int64_t cut = int64_t(rng() % uint64_t(n));
        std::vector<uint8_t> got(static_cast<size_t>(n));
        File::Slice slices[2] = {{got.data(), cut}, {got.data() + cut, n - cut}};
        ASSERT_EQ(f->ReadAtScattered(at, slices, 2), n) << round;
        ASSERT_TRUE(std::equal(got.begin(), got.end(), model.begin() + at)) << round << " at " << at;
      }
      ASSERT_EQ(test::ReadFileBytes(path), std::string(stored.begin(), stored.end()))
          << "nothing on disk yet";
      std::vector<bool> covered(stored.size(), false);
      for (const ByteRange& r : f->StoredRangesTouched()) {
        for (int64_t i = r.offset; i < r.offset + r.size; ++i) covered[size_t(i)] = true;
        std::vector<uint8_t> kept(size_t(r.size));
        ASSERT_EQ(f->ReadStoredKeptAt(r.offset, kept.data(), r.size), r.size) << round;
        ASSERT_TRUE(std::equal(kept.begin(), kept.end(), stored.begin() + r.offset))
            << round << " at " << r.offset;
      }
      for (size_t i = 0; i < stored.size(); ++i) {
        if (i >= model.size() || model[i] != stored[i]) {
          ASSERT_TRUE(covered[i]) << round << " byte " << i;
        }
      }
      ASSERT_TRUE(f->WriteHeldChanges());
      EXPECT_FALSE(f->HasHeldChanges());
      ASSERT_EQ(test::ReadFileBytes(path), std::string(model.begin(), model.end())) << round;
      ASSERT_EQ(f->StoredSize(), int64_t(model.size())) << round;
      stored = model;
    }
  }
}

// With the growth gate granted, long writes beyond the stored size go to the
// disk at once, in single and gathered writes, across the stored size and
// over held pages: the holder still reads the model, the stored bytes on
// disk stay until written out, writing out leaves the model, and dropping
// cuts the growth off again.
TEST(HeldChanges, GrowthStraightToTheDiskBehavesTheSame) {
  test::TempDir dir;
  std::mt19937 rng(7);
  int growthRounds = 0;
  for (int round = 0; round < 30; ++round) {
    std::string path = dir.File("g" + std::to_string(round));
    std::vector<uint8_t> stored = Pattern(int64_t(rng() % 30000), uint8_t(round));
    test::WriteFileBytes(path, std::string(stored.begin(), stored.end()));
    auto f = File::Open(path, FileAccess::kReadWrite, FileShare::kDenyNone, FileCreation::kOpenExisting);
    ASSERT_TRUE(f);
    f->HoldChanges();
    int asked = 0;
    f->SetGrowthGate([&] { return ++asked > 0; });
    std::vector<uint8_t> model = stored;
    for (int change = 0; change < 2; ++change) {
      for (int op = 0; op < 16; ++op) {
        int kind = int(rng() % 8);
        if (kind == 0) {
          int64_t size = int64_t(rng() % 90000);
          ASSERT_TRUE(f->SetSize(size));
          model.resize(size_t(size), 0);
          continue;
        }
        int64_t at = int64_t(rng() % 70000);
        int64_t n = kind < 4 ? 1 + int64_t(rng() % 600) : File::kDirectWriteMin + int64_t(rng() % 30000);
        std::vector<uint8_t> bytes = Pattern(n, uint8_t(rng()));
        if (kind == 7) {  // gathered, in uneven slices
          File::Slice slices[3] = {{bytes.data(), n / 5}, {bytes.data() + n / 5, n / 2}, {}};
          slices[2] = {bytes.data() + n / 5 + n / 2, n - n / 5 - n / 2};
          ASSERT_EQ(f->WriteAtGathered(at, slices, 3), n);
        } else {
          ASSERT_EQ(f->WriteAt(at, bytes.data(), n), n);
        }
        if (model.size() < size_t(at + n)) model.resize(size_t(at + n), 0);
        std::copy(bytes.begin(), bytes.end(), model.begin() + at);
      }
      std::vector<uint8_t> seen(model.size() + 100);
      ASSERT_EQ(f->ReadAt(0, seen.data(), int64_t(seen.size())), int64_t(model.size())) << round;
      seen.resize(model.size());
      ASSERT_EQ(seen, model) << round;
      std::string disk = test::ReadFileBytes(path);
      ASSERT_GE(disk.size(), stored.size()) << round;
      ASSERT_EQ(disk.compare(0, stored.size(), std::string(stored.begin(), stored.end())), 0)
          << round << ": the stored bytes changed on disk";
      if (change == 1) {
        EXPECT_TRUE(f->DropHeldChanges());
        EXPECT_EQ(test::ReadFileBytes(path), std::string(stored.begin(), stored.end())) << round;
        break;
      }
      ASSERT_TRUE(f->WriteHeldChanges());
      ASSERT_EQ(test::ReadFileBytes(path), std::string(model.begin(), model.end())) << round;
      stored = model;
    }
    EXPECT_LE(asked, 2) << "asked at most once in each holding";
    growthRounds += asked > 0;
  }
  EXPECT_GT(growthRounds, 20);
}

TEST(HeldChanges, DroppedOnRequestAndWhenTheHandleCloses) {
  test::TempDir dir;
  std::string path = dir.File("f");
  test::WriteFileBytes(path, "stored");
  {
    auto f = File::Open(path, FileAccess::kReadWrite, FileShare::kDenyNone, FileCreation::kOpenExisting);
    f->HoldChanges();
    ASSERT_EQ(f->WriteAt(0, "HELD", 4), 4);
    f->DropHeldChanges();
    char b[6];
    ASSERT_EQ(f->ReadAt(0, b, 6), 6);
    EXPECT_EQ(std::string(b, 6), "stored");
    ASSERT_TRUE(f->SetSize(2));
  }
  EXPECT_EQ(test::ReadFileBytes(path), "stored");
}

// The fault seam sees every change on disk, and the failure it returns is
// the file's error; held changes reach it only when written out.
TEST(FileFaultHook, FailsChangesAsTheSystemWould) {
  test::TempDir dir;
  std::string path = dir.File("f");
  std::vector<FileChange> seen;
  SetFileFaultHook([&](FileChange c, const std::string& p) {
    seen.push_back(c);
    return p == path && c == FileChange::kSetSize ? ENOSPC : 0;
  });
  auto f = File::Open(path, FileAccess::kReadWrite, FileShare::kDenyNone, FileCreation::kCreateAlways);
  EXPECT_EQ(f->WriteAt(0, "abc", 3), 3);
  EXPECT_FALSE(f->SetSize(10));
  EXPECT_EQ(f->LastError(), FileError::kDiskFull);
  EXPECT_EQ(FileErrorCause(f->LastError()), "No space left on device");
  f->HoldChanges();
  EXPECT_EQ(f->WriteAt(0, "x", 1), 1);
  EXPECT_EQ(seen.size(), 2u) << "a held write is no change on disk";
  EXPECT_TRUE(f->WriteHeldChanges());
  EXPECT_TRUE(f->Flush());
  f.reset();
  EXPECT_TRUE(DeleteFile(path));
  SetFileFaultHook(nullptr);
  EXPECT_EQ(seen, (std::vector<FileChange>{FileChange::kWrite, FileChange::kSetSize, FileChange::kWrite,
                                           FileChange::kSync, FileChange::kDelete}));
}

}  // namespace
}  // namespace hf
