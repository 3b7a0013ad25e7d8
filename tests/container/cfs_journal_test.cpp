// A container's changes are all-or-nothing: a commit (each flush outside a
// transaction, Commit inside one) leaves the container as after it, and a
// stop anywhere before it (a kill, a power cut, a full disk) leaves it, once
// opened again, byte for byte as before. Journals damaged, cut short, of
// another container or that cannot be played back are reported and change
// nothing.
#include "container/cfs_journal.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "container/cfs_container.h"
#include "platform/file.h"
#include "support/child_process.h"
#include "support/message_of.h"
#include "support/temp_dir.h"

namespace hf {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

constexpr const char* kPassword = "580317264";
constexpr uint32_t kReadWrite = kOpenReadWrite | kOpenShareDenyWrite;

std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char('a' + (i * 7 + size_t(seed) * 13 + i / 97) % 26);
  return s;
}

std::unique_ptr<TCfsContainer> Open(const std::string& name, uint32_t mode = kReadWrite) {
  return std::make_unique<TCfsContainer>(
      TContainerOptions{.fileName = name, .mode = mode, .password = kPassword});
}

void Put(TCfsContainer& cfs, const std::string& name, const std::string& bytes, int64_t at = 0) {
  int h = cfs.FileOpen(name, cfs.FileExists(name) ? kReadWrite : kCreateMode);
  if (h < 0) throw Exception("cannot open " + name);
  cfs.FileSeek(h, at, SeekOrigin::kBegin);
  if (cfs.FileWrite(h, bytes.data(), int64_t(bytes.size())) != int64_t(bytes.size()))
    throw Exception("cannot write " + name + ": " + FileErrorCause(cfs.PageManager().Stream().PartError()));
  cfs.FileClose(h);
}

// Every file of the container with its bytes: what a reader sees.
std::map<std::string, std::string> Contents(TCfsContainer& cfs) {
  std::map<std::string, std::string> out;
  TSearchRec rec;
  for (int r = cfs.FindFirst("*", 0, rec); r == 0; r = cfs.FindNext(rec)) {
    int h = cfs.FileOpen(rec.Name, kOpenRead | kOpenShareDenyNone);
    std::string bytes(size_t(std::max<int64_t>(cfs.FileSize(h), 0)), '\0');
    bytes.resize(size_t(std::max<int64_t>(cfs.FileRead(h, bytes.data(), int64_t(bytes.size())), 0)));
    cfs.FileClose(h);
    out[rec.Name] = bytes;
  }
  cfs.FindClose(rec);
  return out;
}

// The work under test: a put committed by its flush, then one transaction
// that overwrites part of a file, deletes one, grows the container by a new
// file and flushes in between (which must commit nothing).
void Work(const std::string& name) {
  auto cfs = Open(name);
  Put(*cfs, "solo", Pattern(3000, 5));
  cfs->Flush();
  cfs->StartTransaction();
  Put(*cfs, "a", Pattern(5000, 9), 2000);
  cfs->Flush();
  if (!cfs->DeleteFile("b")) throw Exception("cannot delete b");
  Put(*cfs, "c", Pattern(40000, 3));
  cfs->Flush();
  cfs->Commit();
}

class CfsJournal : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = dir_.File("c.edb");
    {
      TCfsContainer cfs({.fileName = name_, .mode = kCreateMode, .password = kPassword});
      Put(cfs, "a", Pattern(9000, 1));
      Put(cfs, "b", Pattern(6000, 2));
    }
    before_ = ReadFileBytes(name_);
    beforeContents_ = Contents(*Open(name_, kOpenRead | kOpenShareDenyNone));
    Work(name_);
    afterFlush_ = beforeContents_;
    afterFlush_["solo"] = Pattern(3000, 5);
    after_ = Contents(*Open(name_, kOpenRead | kOpenShareDenyNone));
    ASSERT_EQ(after_.count("b"), 0u);
    ASSERT_EQ(after_["a"].substr(2000, 5000), Pattern(5000, 9));
    Restore();
  }
  void TearDown() override { SetFileFaultHook(nullptr); }

  std::string Journal() const { return CfsJournalPath(name_); }
  void Restore() {
    WriteFileBytes(name_, before_);
    std::filesystem::remove(Journal());
  }
  // After the next open the container is as before the work (byte for
  // byte), as after its first commit, or as after the transaction.
  void ExpectBeforeOrAfter(const std::string& context) {
    try {
      TCfsContainer::CheckPassword(name_, kPassword);  // the look that settles the journal
    } catch (const Exception& e) {
      ADD_FAILURE() << context << ": " << e.Message();
      return;
    }
    EXPECT_FALSE(FileExists(Journal())) << context;
    bool before = ReadFileBytes(name_) == before_;
    std::map<std::string, std::string> now = Contents(*Open(name_, kOpenRead | kOpenShareDenyNone));
    EXPECT_TRUE(before || now == afterFlush_ || now == after_) << context;
    if (now == beforeContents_) {
      EXPECT_TRUE(before) << context << ": the same files, other bytes";
    }
  }

  TempDir dir_;
  std::string name_;
  std::string before_;
  std::map<std::string, std::string> beforeContents_, afterFlush_, after_;
};

TEST_F(CfsJournal, RollbackRestoresEveryByteAndKeepsHandlesUsable) {
  auto cfs = Open(name_);
  int a = cfs->FileOpen("a", kReadWrite);
  ASSERT_GE(a, 0);
  cfs->StartTransaction();
  EXPECT_TRUE(cfs->InTransaction());
  // The open stamped a's last access, committed on its own by the start
  // (in another two-second step of the clock than SetUp's, the bytes
  // differ from before_): the transaction starts from here.
  const std::string atStart = ReadFileBytes(name_);
  Put(*cfs, "c", Pattern(200000, 3));
  ASSERT_EQ(cfs->FileWrite(a, "changed", 7), 7);
  ASSERT_TRUE(cfs->DeleteFile("b"));
  cfs->Flush();
  // Growth goes to the disk at once (the hot journal names the stored
  // size); no stored byte changes before the commit.
  std::string onDisk = ReadFileBytes(name_);
  EXPECT_GT(onDisk.size(), atStart.size());
  EXPECT_TRUE(onDisk.compare(0, atStart.size(), atStart) == 0) << "no stored byte changes before the commit";
  EXPECT_NE(ReadFileBytes(Journal())[0], '\0') << "the journal is hot";
  cfs->Rollback();
  EXPECT_TRUE(ReadFileBytes(name_) == atStart) << "the growth is cut off again";
  EXPECT_FALSE(cfs->InTransaction());
  EXPECT_EQ(Contents(*cfs), beforeContents_);
  std::string head(7, '\0');
  cfs->FileSeek(a, 0, SeekOrigin::kBegin);
  ASSERT_EQ(cfs->FileRead(a, head.data(), 7), 7);
  EXPECT_EQ(head, Pattern(9000, 1).substr(0, 7));
  cfs->FileClose(a);
  cfs.reset();
  // (Reading the files above stamped their last access, so bytes may differ
  // from atStart again.)
  EXPECT_EQ(Contents(*Open(name_, kOpenRead | kOpenShareDenyNone)), beforeContents_);
  EXPECT_FALSE(FileExists(Journal())) << "the journal goes with the container";
}

TEST_F(CfsJournal, TransactionsNeedAContainerOpenForWritingOnDisk) {
  auto reader = Open(name_, kOpenRead | kOpenShareDenyNone);
  EXPECT_THROW(reader->StartTransaction(), Exception);
  auto cfs = Open(name_);
  EXPECT_THROW(cfs->Commit(), Exception);
  cfs->StartTransaction();
  EXPECT_THROW(cfs->StartTransaction(), Exception);
}

TEST_F(CfsJournal, KilledBeforeEveryChangeOnDisk) {
  int stops = 0;
  for (int stopAt = 1;; ++stopAt) {
    Restore();
    test::ChildProcess child([&] {
      int changes = 0;
      SetFileFaultHook([&](FileChange, const std::string&) {
        if (++changes == stopAt) raise(SIGKILL);
        return 0;
      });
      Work(name_);
      return 0;
    });
    int code = child.Wait();
    if (code == 0) break;
    ASSERT_EQ(code, 128 + SIGKILL) << "stop " << stopAt;
    ++stops;
    ExpectBeforeOrAfter("killed before change " + std::to_string(stopAt));
    if (HasFailure()) return;
  }
  EXPECT_GT(stops, 10);
}

// A power cut loses every write not yet synced: at each cut the files are
// put back as their last sync left them (a file never synced since the work
// began as it was before it; one created since, gone).
TEST_F(CfsJournal, PowerCutAtEveryChangeOnDisk) {
  const std::string durable = dir_.File("durable");
  int cuts = 0;
  for (int cutAt = 1;; ++cutAt) {
    Restore();
    std::filesystem::remove_all(durable);
    std::filesystem::create_directory(durable);
    test::ChildProcess child([&] {
      int changes = 0;
      SetFileFaultHook([&](FileChange change, const std::string& path) {
        if (++changes == cutAt) raise(SIGKILL);
        // What a sync makes durable is what the file holds now.
        if (change == FileChange::kSync && FileExists(path))
          WriteFileBytes(durable + "/" + std::filesystem::path(path).filename().string(),
                         ReadFileBytes(path));
        return 0;
      });
      Work(name_);
      return 0;
    });
    int code = child.Wait();
    if (code == 0) break;
    ASSERT_EQ(code, 128 + SIGKILL) << "cut " << cutAt;
    ++cuts;
    for (const std::string& path : {name_, Journal()}) {
      std::string synced = durable + "/" + std::filesystem::path(path).filename().string();
      if (FileExists(synced))
        WriteFileBytes(path, ReadFileBytes(synced));
      else if (path == name_)
        WriteFileBytes(path, before_);
      else
        std::filesystem::remove(path);
    }
    ExpectBeforeOrAfter("power cut before change " + std::to_string(cutAt));
    if (HasFailure()) return;
  }
  EXPECT_GT(cuts, 10);
}

TEST_F(CfsJournal, DiskFullFromEveryChangeOn) {
  int reported = 0;
  for (int fullAt = 1;; ++fullAt) {
    Restore();
    int changes = 0;
    SetFileFaultHook([&](FileChange change, const std::string&) {
      return ++changes >= fullAt && change != FileChange::kDelete ? ENOSPC : 0;
    });
    bool failed = false;
    try {
      Work(name_);
    } catch (const Exception& e) {
      failed = true;
      EXPECT_NE(e.Message().find("No space left on device"), std::string::npos) << e.Message();
    }
    SetFileFaultHook(nullptr);
    if (!failed && changes < fullAt) break;
    reported += failed;
    ExpectBeforeOrAfter("disk full from change " + std::to_string(fullAt));
    if (HasFailure()) return;
  }
  EXPECT_GT(reported, 10);
}

class HotJournal : public CfsJournal {
 protected:
  // Leaves the container with a hot journal: the transaction's commit was
  // stopped at its last write into the container file, its journal synced.
  void MakeHot() {
    const std::string countPath = dir_.File("writes");
    Restore();
    test::ChildProcess counting([&] {
      static int writes = 0;
      SetFileFaultHook([&](FileChange change, const std::string& path) {
        if (change == FileChange::kWrite && path == name_) ++writes;
        return 0;
      });
      Work(name_);
      WriteFileBytes(countPath, std::to_string(writes));
      return 0;
    });
    ASSERT_EQ(counting.Wait(), 0);
    const int last = std::stoi(ReadFileBytes(countPath));
    Restore();
    test::ChildProcess child([&] {
      int writes = 0;
      SetFileFaultHook([&](FileChange change, const std::string& path) {
        if (change == FileChange::kWrite && path == name_ && ++writes == last) raise(SIGKILL);
        return 0;
      });
      Work(name_);
      return 0;
    });
    ASSERT_EQ(child.Wait(), 128 + SIGKILL);
    torn_ = ReadFileBytes(name_);
    hot_ = ReadFileBytes(Journal());
    ASSERT_GT(hot_.size(), size_t(RollbackJournal::kHeaderSize));
    ASSERT_NE(hot_[0], '\0') << "the journal is hot";
  }
  std::string torn_, hot_;
};

TEST_F(HotJournal, EveryOpenRollsItBackFirstAndTheJournalHoldsNoPlaintext) {
  MakeHot();
  // The commit overwrote pages of "a": the journal keeps them enciphered.
  EXPECT_EQ(hot_.find(Pattern(9000, 1).substr(2100, 64)), std::string::npos) << "enciphered pages only";
  // A read-only look (the password check of every open) rolls it back too.
  EXPECT_TRUE(TCfsContainer::CheckPassword(name_, kPassword));
  EXPECT_EQ(Contents(*Open(name_, kOpenRead | kOpenShareDenyNone)), afterFlush_);
  EXPECT_FALSE(FileExists(Journal()));
  // A read-only open rolls back as well.
  MakeHot();
  EXPECT_EQ(Contents(*Open(name_, kOpenRead | kOpenShareDenyNone)), afterFlush_);
  EXPECT_FALSE(FileExists(Journal()));
}

TEST_F(HotJournal, DamagedOrForeignJournalsAreReportedAndChangeNothing) {
  MakeHot();
  struct Case {
    const char* what;
    std::function<std::string(std::string)> damage;
    const char* message;
  };
  const Case cases[] = {
      {"flipped header byte",
       [](std::string j) {
         j[9] ^= 0x01;
         return j;
       },
       "is damaged"},
      {"flipped saved byte",
       [](std::string j) {
         j[j.size() / 2] ^= 0x40;
         return j;
       },
       "is damaged"},
      {"cut short", [](std::string j) { return j.substr(0, j.size() - 1); }, "is damaged"},
  };
  for (const Case& c : cases) {
    WriteFileBytes(name_, torn_);
    WriteFileBytes(Journal(), c.damage(hot_));
    std::string message = test::MessageOf([&] { Open(name_); });
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    EXPECT_EQ(ReadFileBytes(name_), torn_) << c.what;
    EXPECT_EQ(ReadFileBytes(Journal()), c.damage(hot_)) << c.what << ": kept for a later look";
  }
  // Another container's journal beside this one.
  const std::string other = dir_.File("other.edb");
  { TCfsContainer cfs({.fileName = other, .mode = kCreateMode, .password = kPassword}); }
  std::string otherBytes = ReadFileBytes(other);
  WriteFileBytes(CfsJournalPath(other), hot_);
  std::string message = test::MessageOf([&] { Open(other); });
  EXPECT_NE(message.find("belongs to another container (c.edb)"), std::string::npos) << message;
  EXPECT_EQ(ReadFileBytes(other), otherBytes);
  EXPECT_TRUE(FileExists(CfsJournalPath(other)));
  // The undamaged journal puts this container back.
  WriteFileBytes(name_, torn_);
  WriteFileBytes(Journal(), hot_);
  EXPECT_EQ(Contents(*Open(name_)), afterFlush_);
}

TEST_F(HotJournal, AnOpenThatCannotRollBackRefuses) {
  MakeHot();
  // The read-only attribute denies writing even to root.
  ASSERT_TRUE(SetReadOnly(Journal(), true));
  std::string message = test::MessageOf([&] { Open(name_, kOpenRead | kOpenShareDenyNone); });
  EXPECT_NE(message.find("unfinished change"), std::string::npos) << message;
  EXPECT_EQ(ReadFileBytes(name_), torn_);
  ASSERT_TRUE(SetReadOnly(Journal(), false));
  ASSERT_TRUE(SetReadOnly(name_, true));
  message = test::MessageOf([&] { Open(name_, kOpenRead | kOpenShareDenyNone); });
  EXPECT_NE(message.find("roll-back failed"), std::string::npos) << message;
  ASSERT_TRUE(SetReadOnly(name_, false));
  EXPECT_EQ(Contents(*Open(name_)), afterFlush_);
}

TEST_F(HotJournal, AnIdleJournalIsRemoved) {
  MakeHot();
  std::string idle = hot_;
  std::fill(idle.begin(), idle.begin() + RollbackJournal::kHeaderSize, '\0');
  WriteFileBytes(name_, before_);
  WriteFileBytes(Journal(), idle);
  EXPECT_EQ(Contents(*Open(name_)), beforeContents_) << "an idle journal is not played back";
  EXPECT_FALSE(FileExists(Journal()));
}

}  // namespace
}  // namespace hf
