// A table survives its writer: a process stopped before any single change on
// disk, or a disk that fills at any change, leaves a table that opens with
// every record of the finished changes and the interrupted change either
// whole or absent. Also: journals cut short, and readers meeting a journal.
#include <gtest/gtest.h>
#include <signal.h>
#include <zlib.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <set>

#include "common/byte_order.h"
#include "minitable/mtb_errors.h"
#include "minitable/table_journal.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "table_helpers.h"

namespace hf {
namespace {

using test::AppendRow;
using test::CheatSchema;
using test::CurStr;
using test::Image;
using test::MemoOf;
using test::TempDir;

const char* const kSetExtensions[] = {".mti", ".MTD", ".blb", ".ma1", ".ma2", ".mb1", ".mb2"};

std::string Memo(const std::string& title) {
  std::string m;
  while (m.size() < 150) m += title + " press up, up, down. ";  // several 64-byte blob blocks
  return m;
}

bool Locate(TmtbIFace& t, const std::string& title) {
  Image key(t);
  key.Str(0, title);
  std::vector<int> fields{0};
  return t.LocateByFields(fields, key.Data(), true, false, 0, t.FindIndexForFields(fields, false));
}

void PostTitle(TmtbIFace& t, const std::string& from, const std::string& to) {
  if (!Locate(t, from)) throw Exception("missing " + from);
  Image img(t);
  t.GetCurrentImage(img.Data());
  t.BeginEdit();
  img.Str(0, to);
  TBlob* b = t.FetchBlob(1, t.CurrentRecordNumber(), img.Data());
  std::string memo = Memo(to) + Memo(to);
  b->Clear();
  b->Write(0, reinterpret_cast<const uint8_t*>(memo.data()), int64_t(memo.size()));
  t.PutCurrentImage(img.Data());
  t.Post();
}

void DeleteTitle(TmtbIFace& t, const std::string& title) {
  if (!Locate(t, title)) throw Exception("missing " + title);
  t.Delete();
}

// The run of changes; each one a step whose result is a state of the table.
const std::vector<std::function<void(TmtbIFace&)>>& Steps() {
  static const std::vector<std::function<void(TmtbIFace&)>> steps = {
      [](TmtbIFace& t) { AppendRow(t, "new 1", 101, Memo("new 1")); },
      [](TmtbIFace& t) { AppendRow(t, "new 2", 102, Memo("new 2")); },
      [](TmtbIFace& t) { PostTitle(t, "base 2", "changed 2"); },
      [](TmtbIFace& t) { DeleteTitle(t, "base 4"); },
      [](TmtbIFace& t) { AppendRow(t, "new 3", 103, Memo("new 3")); },
      [](TmtbIFace& t) { DeleteTitle(t, "new 1"); },
      [](TmtbIFace& t) { t.EmptyTable(); },
  };
  return steps;
}

// Everything a reader sees: each record in primary order with its memo, then
// the titles in the order of the second index.
std::string Contents(TmtbIFace& t) {
  std::string out;
  t.SelectIndex(0);
  for (t.First(); t.HasCurrentRecord();) {
    Image img(t);
    t.GetCurrentImage(img.Data());
    out += CurStr(t, 0) + "|" + std::to_string(test::IntOf(t, img.Data(), 3)) + "|" + MemoOf(t) + "\n";
    t.Next();
    if (t.Eof()) break;
  }
  out += "--\n";
  t.SelectIndex(1);
  for (const std::string& s : test::Walk(t)) out += s + "\n";
  out += "count " + std::to_string(t.RecordCount());
  return out;
}

class CrashSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = dir_.File("c.mti");
    CreateTable(name_, CheatSchema(4.0, 64));
    TmtbIFace t;
    ASSERT_EQ(t.OpenTableFiles(name_, kModeReadWriteDenyWrite, 0), 0);
    for (int i = 0; i < 6; ++i)
      AppendRow(t, "base " + std::to_string(i), i, Memo("base " + std::to_string(i)));
    t.CloseTableFiles();
    for (const char* ext : kSetExtensions) base_.push_back(test::ReadFileBytes(SetFile(ext)));
    // The state after each step, from an undisturbed run.
    states_.push_back(ContentsOnDisk());
    ASSERT_EQ(t.OpenTableFiles(name_, kModeReadWriteDenyWrite, 0), 0);
    for (const auto& step : Steps()) {
      step(t);
      states_.push_back(Contents(t));
    }
    t.CloseTableFiles();
    ASSERT_EQ(ContentsOnDisk(), states_.back());
  }
  void TearDown() override { SetFileFaultHook(nullptr); }

  std::string SetFile(const char* ext) const { return ReplaceExtension(name_, ext); }
  void RestoreBase() {
    for (size_t i = 0; i < base_.size(); ++i) test::WriteFileBytes(SetFile(kSetExtensions[i]), base_[i]);
    DeleteFile(TableJournal::JournalFileName(name_));
  }
  // Opens the table as a fresh process would and reads everything.
  std::string ContentsOnDisk(uint32_t mode = kModeReadDenyWrite) {
    TmtbIFace t;
    int r = t.OpenTableFiles(name_, mode, 0);
    if (r != 0) return "open failed " + std::to_string(r) + ": " + t.Engine().OpenFailureText();
    return Contents(t);
  }
  // Runs the steps, counting finished ones in `progress`.
  void RunSteps(const std::string& progress) {
    TmtbIFace t;
    if (t.OpenTableFiles(name_, kModeReadWriteDenyWrite, 0) != 0) throw Exception("open failed");
    int done = 0;
    for (const auto& step : Steps()) {
      step(t);
      std::ofstream(progress, std::ios::trunc) << ++done;
    }
    t.CloseTableFiles();
  }
  int Progress(const std::string& progress) {
    int done = 0;
    std::ifstream(progress) >> done;
    return done;
  }
  // The table holds every finished step and the interrupted one whole or not at all.
  void ExpectStateAfter(int done, const std::string& context) {
    std::string now = ContentsOnDisk();
    bool before = now == states_[size_t(done)];
    bool after = size_t(done + 1) < states_.size() && now == states_[size_t(done + 1)];
    EXPECT_TRUE(before || after) << context << " after " << done << " steps:\n" << now;
    EXPECT_FALSE(FileExists(TableJournal::JournalFileName(name_))) << context;
  }

  TempDir dir_;
  std::string name_;
  std::vector<std::string> base_;
  std::vector<std::string> states_;
};

TEST_F(CrashSafety, KilledBeforeEveryChangeOnDisk) {
  std::string progress = dir_.File("progress");
  int stops = 0;
  for (int stopAt = 1;; ++stopAt) {
    RestoreBase();
    DeleteFile(progress);
    test::ChildProcess child([&] {
      int changes = 0;
      SetFileFaultHook([&](FileChange, const std::string&) {
        if (++changes == stopAt) raise(SIGKILL);
        return 0;
      });
      RunSteps(progress);
      return 0;
    });
    int code = child.Wait();
    if (code == 0) break;  // the whole run got through: every change was a stop
    ASSERT_EQ(code, 128 + SIGKILL) << "stop " << stopAt;
    ++stops;
    ExpectStateAfter(Progress(progress), "killed at change " + std::to_string(stopAt));
    if (HasFailure()) return;
  }
  EXPECT_GT(stops, int(Steps().size()) * 3) << "each step changes the disk several times";
  EXPECT_EQ(ContentsOnDisk(), states_.back());
}

TEST_F(CrashSafety, DiskFullFromEveryChangeOn) {
  std::string progress = dir_.File("progress");
  for (int fullAt = 1;; ++fullAt) {
    RestoreBase();
    DeleteFile(progress);
    int changes = 0;
    SetFileFaultHook([&](FileChange change, const std::string&) {
      return ++changes >= fullAt && change != FileChange::kDelete ? ENOSPC : 0;
    });
    bool failed = false;
    try {
      RunSteps(progress);
    } catch (const Exception& e) {
      failed = true;
      EXPECT_NE(e.Message().find("No space left on device"), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find(dir_.Path()), std::string::npos) << "names the file: " << e.Message();
    }
    SetFileFaultHook(nullptr);  // space again
    if (!failed && changes < fullAt) break;
    ExpectStateAfter(Progress(progress), "disk full from change " + std::to_string(fullAt));
    if (HasFailure()) return;
  }
  EXPECT_EQ(ContentsOnDisk(), states_.back());
}

// A journal cut short, or damaged, was never followed by a change: the files
// are as before and the journal goes.
TEST_F(CrashSafety, ATornJournalIsDiscarded) {
  // Stop the first step right before its first write into the table files:
  // its journal is complete then.
  RestoreBase();
  std::string journal = TableJournal::JournalFileName(name_);
  test::ChildProcess child([&] {
    SetFileFaultHook([&](FileChange change, const std::string& path) {
      if (change == FileChange::kWrite && path != journal) raise(SIGKILL);
      return 0;
    });
    TmtbIFace t;
    if (t.OpenTableFiles(name_, kModeReadWriteDenyWrite, 0) != 0) return 1;
    Steps()[0](t);
    return 0;
  });
  ASSERT_EQ(child.Wait(), 128 + SIGKILL);
  std::string whole = test::ReadFileBytes(journal);
  ASSERT_GT(whole.size(), size_t(TableJournal::kHeaderSize));
  struct Damage {
    const char* what;
    std::function<std::string(std::string)> apply;
  };
  const Damage damages[] = {
      {"whole", [](std::string j) { return j; }},
      {"empty", [](std::string) { return std::string(); }},
      {"half a header", [](std::string j) { return j.substr(0, 10); }},
      {"header only", [](std::string j) { return j.substr(0, TableJournal::kHeaderSize); }},
      {"last byte missing", [](std::string j) { return j.substr(0, j.size() - 1); }},
      {"flipped saved byte",
       [](std::string j) {
         j[j.size() - 10] ^= 0x40;
         return j;
       }},
  };
  for (const Damage& d : damages) {
    test::WriteFileBytes(journal, d.apply(whole));
    EXPECT_EQ(ContentsOnDisk(), states_[0]) << d.what;
    EXPECT_FALSE(FileExists(journal)) << d.what;
  }
  // The journal file is reused: a later commit's header over an earlier
  // commit's entries (its write torn) must not play those entries back.
  {
    TmtbIFace t;
    ASSERT_EQ(t.OpenTableFiles(name_, kModeReadWriteDenyWrite, 0), 0);
    Steps()[0](t);
  }
  auto* h = reinterpret_cast<uint8_t*>(whole.data());
  PutU32(h + 16, GetU32(h + 16) + 1);  // another salt
  PutU32(h + 20, uint32_t(crc32(crc32(0L, Z_NULL, 0), h, 20)));
  test::WriteFileBytes(journal, whole);
  EXPECT_EQ(ContentsOnDisk(), states_[1]);
  EXPECT_FALSE(FileExists(journal));
}

// A reader that finds the journal of a dead writer plays it back; one that
// cannot (read-only files) refuses to read the damaged table and says why.
TEST_F(CrashSafety, ReadersMeetingAJournal) {
  std::string journal = TableJournal::JournalFileName(name_);
  auto interruptedChange = [&] {
    RestoreBase();
    test::ChildProcess child([&] {
      int tableWrites = 0;
      SetFileFaultHook([&](FileChange change, const std::string& path) {
        if (change == FileChange::kWrite && path != journal && ++tableWrites == 2) raise(SIGKILL);
        return 0;
      });
      TmtbIFace t;
      if (t.OpenTableFiles(name_, kModeReadWriteDenyWrite, 0) != 0) return 1;
      Steps()[0](t);
      return 0;
    });
    ASSERT_EQ(child.Wait(), 128 + SIGKILL);
    ASSERT_TRUE(FileExists(journal));
  };
  interruptedChange();
  EXPECT_EQ(ContentsOnDisk(kModeReadDenyNone), states_[0]);
  EXPECT_FALSE(FileExists(journal));

  interruptedChange();
  for (const char* ext : kSetExtensions) SetReadOnly(SetFile(ext), true);
  TmtbIFace t;
  EXPECT_EQ(t.OpenTableFiles(name_, kModeReadDenyNone, 0), kOpenJournalPending);
  EXPECT_NE(t.Engine().OpenFailureText().find(journal), std::string::npos) << t.Engine().OpenFailureText();
  EXPECT_NE(t.Engine().OpenFailureText().find("Permission denied"), std::string::npos)
      << t.Engine().OpenFailureText();
  EXPECT_TRUE(FileExists(journal)) << "kept for an open that can play it back";
  for (const char* ext : kSetExtensions) SetReadOnly(SetFile(ext), false);
  EXPECT_EQ(ContentsOnDisk(), states_[0]);
}

// A change that fails (the disk full for a moment) leaves nothing behind,
// and the same table object goes on with its cursor where it was.
TEST_F(CrashSafety, AFailedChangeLeavesNoTraceAndTheTableGoesOn) {
  RestoreBase();
  TmtbIFace t;
  ASSERT_EQ(t.OpenTableFiles(name_, kModeReadWriteDenyWrite, 0), 0);
  ASSERT_TRUE(Locate(t, "base 3"));
  int tableWrites = 0;
  std::string journal = TableJournal::JournalFileName(name_);
  SetFileFaultHook([&](FileChange change, const std::string& path) {
    return change == FileChange::kWrite && path != journal && ++tableWrites == 3 ? ENOSPC : 0;
  });
  EXPECT_THROW(Steps()[0](t), EViduDoDBError);
  SetFileFaultHook(nullptr);
  EXPECT_EQ(CurStr(t, 0), "base 3");
  EXPECT_EQ(Contents(t), states_[0]);
  Steps()[0](t);
  EXPECT_EQ(Contents(t), states_[1]);
  t.CloseTableFiles();
  EXPECT_EQ(ContentsOnDisk(), states_[1]);
}

// The journal of a large change (emptying a table with a large memo) gives
// its space back once the change is done, while the table stays open; the
// next change and a reader still find everything in order.
TEST_F(CrashSafety, TheJournalShrinksWhenALargeChangeIsDone) {
  RestoreBase();
  std::string journal = TableJournal::JournalFileName(name_);
  TmtbIFace t;
  ASSERT_EQ(t.OpenTableFiles(name_, kModeReadWriteDenyWrite, 0), 0);
  AppendRow(t, "large", 7, std::string(300000, 'm'));
  ASSERT_GT(FileSize(SetFile(".blb")), 4 * TableJournal::kKeptSize) << "emptying must journal all of it";
  t.EmptyTable();
  EXPECT_TRUE(FileExists(journal)) << "kept open between changes";
  EXPECT_LE(FileSize(journal), TableJournal::kKeptSize);
  EXPECT_FALSE(TableJournal::IsHot(name_));
  AppendRow(t, "after", 8, Memo("after"));
  EXPECT_LE(FileSize(journal), TableJournal::kKeptSize);
  t.CloseTableFiles();
  EXPECT_FALSE(FileExists(journal));
  TmtbIFace reader;
  ASSERT_EQ(reader.OpenTableFiles(name_, kModeReadDenyWrite, 0), 0);
  EXPECT_EQ(reader.RecordCount(), 1);
  reader.First();
  EXPECT_EQ(MemoOf(reader), Memo("after"));
}

}  // namespace
}  // namespace hf
