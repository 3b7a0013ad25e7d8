/*
 * Opens files under combinations of access and sharing, then covers reading, writing, seeking,
 * renaming and the numeric open modes. For conflicts between processes, a Holder keeps the file
 * open in a child while the parent tries its own open. Conflicts inside one process are checked
 * separately with two handles. A refused open returns a null pointer and reports its reason
 * through the optional error argument, whereas a failed write leaves its reason in the handle's
 * LastError.
 */
#include "platform/file.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace hf {
namespace {

using test::ChildProcess;
using test::Signal;
using test::TempDir;

// Holds `path` open in a child process with the given access and sharing
// until the parent kills it.
class Holder {
 public:
  Holder(const std::string& path, FileAccess access, FileShare share)
      : child_([&] {
          auto f = File::Open(path, access, share, FileCreation::kOpenExisting);
          // Returning here skips Notify, so the parent's Await fails and reports that the file
          // could not be opened.
          if (!f) return 3;
          ready_.Notify();
          // The handle f is local to this function, so the endless loop is what keeps the file
          // open and its sharing in force.
          for (;;) SleepMilliseconds(1000);
        }) {
    EXPECT_TRUE(ready_.Await(5000)) << "the child could not open the file";
  }

 private:
  // Must stay declared before child_: members are initialised in declaration order, and the
  // child's code uses this signal as soon as it runs. Destruction runs the other way, so child_
  // goes first.
  Signal ready_;
  ChildProcess child_;
};

struct SharingCase {
  FileAccess heldAccess;
  FileShare heldShare;
  FileAccess newAccess;
  FileShare newShare;
  bool admitted;
};

class FileSharing : public ::testing::TestWithParam<SharingCase> {};

TEST_P(FileSharing, SecondProcessIsAdmittedOnlyWhenBothSidesAllow) {
  const SharingCase& c = GetParam();
  TempDir dir;
  std::string path = dir.File("table.mtd");
  test::WriteFileBytes(path, "data");
  // The Holder returns only after its wait for the child's open, so the open below meets a file
  // that is already held. It must also live until the end of the test.
  Holder holder(path, c.heldAccess, c.heldShare);
  FileError error = FileError::kNone;
  auto f = File::Open(path, c.newAccess, c.newShare, FileCreation::kOpenExisting, &error);
  EXPECT_EQ(f != nullptr, c.admitted);
  if (!c.admitted) {
    EXPECT_EQ(error, FileError::kSharingViolation);
  }
}

constexpr auto R = FileAccess::kRead;
constexpr auto RW = FileAccess::kReadWrite;
constexpr auto None = FileShare::kDenyNone;
constexpr auto DW = FileShare::kDenyWrite;
constexpr auto DR = FileShare::kDenyRead;
constexpr auto Ex = FileShare::kExclusive;

// Two checks decide a row: the new access against what the holder denies, and the holder's access
// against what the newcomer denies. In {RW, DW, R, None} the newcomer only reads and denies
// nothing, so it gets in. In {RW, None, R, DW} the holder denies nothing but is itself a writer,
// which the newcomer does not tolerate. Ex also rules out readers.
INSTANTIATE_TEST_SUITE_P(
    Modes, FileSharing,
    ::testing::Values(SharingCase{RW, DW, RW, DW, false},  // two ordinary table opens
                      SharingCase{R, DW, RW, DW, false},   // read-only holder denies write
                      SharingCase{RW, DW, R, DW, false},   // new deny-write vs a writer
                      SharingCase{RW, DW, R, None, true},  // a design-time reader
                      SharingCase{R, None, R, None, true}, SharingCase{R, None, R, DW, true},
                      SharingCase{RW, None, R, DW, false}, SharingCase{R, DW, R, DW, true},
                      SharingCase{R, None, R, Ex, false}, SharingCase{R, Ex, R, None, false}));

TEST(File, SharingConflictsInsideOneProcessToo) {
  TempDir dir;
  std::string path = dir.File("x");
  auto first = File::Open(path, RW, DW, FileCreation::kCreateAlways);
  ASSERT_TRUE(first);
  EXPECT_FALSE(File::Open(path, RW, DW, FileCreation::kOpenExisting));
  EXPECT_TRUE(File::Open(path, R, None, FileCreation::kOpenExisting));
  // Closing the first handle gives up its sharing, so the same open that was refused above now
  // succeeds.
  first.reset();
  EXPECT_TRUE(File::Open(path, RW, DW, FileCreation::kOpenExisting));
}

TEST(FindFileIgnoringCase, FindsTheEntryWhateverItsLetterCase) {
  test::TempDir dir;
  test::WriteFileBytes(dir.File("news.mti"), "");
  test::WriteFileBytes(dir.File("WALKS.MTI"), "");
  test::WriteFileBytes(dir.File("Kons.Mti"), "");
  EXPECT_EQ(FindFileIgnoringCase(dir.Path(), "News.mti"), dir.File("news.mti"));
  // The result carries the spelling found on disk, not the one asked for.
  EXPECT_EQ(FindFileIgnoringCase(dir.Path(), "walks.mti"), dir.File("WALKS.MTI"));
  EXPECT_EQ(FindFileIgnoringCase(dir.Path(), "kons.mti"), dir.File("Kons.Mti"));
  // The whole name has to match; being the beginning of "Kons.Mti" is not enough.
  EXPECT_EQ(FindFileIgnoringCase(dir.Path(), "kons.mt"), std::nullopt);
  EXPECT_EQ(FindFileIgnoringCase(dir.File("nowhere"), "news.mti"), std::nullopt);
}

TEST(File, RefusedCreateLeavesTheContents) {
  TempDir dir;
  std::string path = dir.File("keep");
  test::WriteFileBytes(path, "precious");
  auto holder = File::Open(path, R, Ex, FileCreation::kOpenExisting);
  ASSERT_TRUE(holder);
  // kCreateAlways would empty an existing file, so the sharing check has to come before any
  // truncation. Otherwise a refused open would already have destroyed the contents.
  EXPECT_FALSE(File::Open(path, RW, Ex, FileCreation::kCreateAlways));
  EXPECT_EQ(test::ReadFileBytes(path), "precious");
}

TEST(File, RetriesWaitAbout200MillisecondsEach) {
  TempDir dir;
  std::string path = dir.File("busy");
  test::WriteFileBytes(path, "x");
  Holder holder(path, RW, Ex);
  auto start = std::chrono::steady_clock::now();
  FileError error = FileError::kNone;
  auto f = File::OpenWithRetries(path, R, None, FileCreation::kOpenExisting, 3, &error);
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_FALSE(f);
  EXPECT_EQ(error, FileError::kSharingViolation);
  // The child never lets go, so all 3 retries are used up: 3 × 200 ms is about 600 ms. The lower
  // bound leaves a little room for timing, and the upper one allows for a slow machine.
  EXPECT_GE(ms, 550);
  EXPECT_LT(ms, 3000);
}

TEST(File, ReadWriteSeekAndSize) {
  TempDir dir;
  auto f = File::Open(dir.File("d"), RW, Ex, FileCreation::kCreateAlways);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Write("hello world", 11), 11);
  EXPECT_EQ(f->Size(), 11);
  EXPECT_EQ(f->Seek(6, SeekOrigin::kBegin), 6);
  char buf[16] = {};
  // Sixteen bytes are asked for, but from position 6 of 11 only 5 remain. Read returns the short
  // count rather than failing.
  EXPECT_EQ(f->Read(buf, 16), 5);
  EXPECT_EQ(std::string(buf, 5), "world");
  EXPECT_EQ(f->Seek(-5, SeekOrigin::kEnd), 6);
  // The position is 6 after the seek from the end (11 - 5), so going back 7 would land at -1,
  // before the start, and is refused.
  EXPECT_EQ(f->Seek(-7, SeekOrigin::kCurrent), -1);
  EXPECT_TRUE(f->SetSize(5));
  EXPECT_EQ(f->Size(), 5);
  // A 64-bit position: writing past 4 GB leaves a sparse file of that size.
  int64_t far = (int64_t(1) << 32) + 10;
  EXPECT_EQ(f->WriteAt(far, "z", 1), 1);
  // The file had 5 bytes, and one byte written at 4294967306 makes it 4294967307 long. A size cut
  // to 32 bits would come out as 11.
  EXPECT_EQ(f->Size(), far + 1);
  EXPECT_TRUE(f->Flush());
}

TEST(File, ReadOnlyAttributeAndMissingFiles) {
  TempDir dir;
  std::string path = dir.File("ro");
  test::WriteFileBytes(path, "x");
  ASSERT_TRUE(SetReadOnly(path, true));
  EXPECT_TRUE(IsReadOnly(path));
  FileError error = FileError::kNone;
  EXPECT_FALSE(File::Open(path, RW, None, FileCreation::kOpenExisting, &error));
  EXPECT_EQ(error, FileError::kAccessDenied);
  auto reader = File::Open(path, R, None, FileCreation::kOpenExisting);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->Write("y", 1), -1);
  EXPECT_EQ(reader->LastError(), FileError::kAccessDenied);
  // The same error variable is used again, so this also shows that a failed open overwrites the
  // earlier kAccessDenied.
  EXPECT_FALSE(File::Open(dir.File("missing"), R, None, FileCreation::kOpenExisting, &error));
  EXPECT_EQ(error, FileError::kNotFound);
  // A folder exists but cannot be opened as a file, so the reason is kAccessDenied and not
  // kNotFound.
  EXPECT_FALSE(File::Open(dir.Path(), R, None, FileCreation::kOpenExisting, &error));
  EXPECT_EQ(error, FileError::kAccessDenied);
}

TEST(File, ExistsDeleteRename) {
  TempDir dir;
  std::string a = dir.File("a"), b = dir.File("b");
  test::WriteFileBytes(a, "1");
  test::WriteFileBytes(b, "2");
  EXPECT_TRUE(FileExists(a));
  EXPECT_FALSE(FileExists(dir.Path()));
  // Renaming does not replace an existing target, so b has to be deleted before the same call can
  // succeed.
  EXPECT_FALSE(RenameFile(a, b));  // the target exists
  EXPECT_TRUE(DeleteFile(b));
  EXPECT_TRUE(RenameFile(a, b));
  EXPECT_FALSE(FileExists(a));
  EXPECT_EQ(FileSize(b), 1);
  EXPECT_FALSE(DeleteFile(a));
}

TEST(OpenMode, DecodesTheFileOpenFlags) {
  struct Case {
    uint32_t mode;
    FileAccess access;
    FileShare share;
  };
  // Write-only access opens for reading too; compatibility and the unused
  // sharing values behave as exclusive.
  for (const Case& c :
       {Case{0x22, RW, DW}, Case{0x20, R, DW}, Case{0x40, R, None}, Case{0x00, R, Ex}, Case{0x12, RW, Ex},
        Case{0x30, R, DR}, Case{0x01, RW, Ex}, Case{0x52, RW, Ex}, Case{0x70, R, Ex}}) {
    // The low hex digit gives the access and the next one the sharing: 0x22 is read-write with
    // deny-write, and 0x40 is read with nothing denied. Sharing digits 0, 1, 5 and 7 all come out
    // as exclusive.
    OpenMode m = DecodeOpenMode(c.mode);
    EXPECT_EQ(m.access, c.access) << std::hex << c.mode;
    EXPECT_EQ(m.share, c.share) << std::hex << c.mode;
  }
}

TEST(OpenMode, EncodesWhatItDecodes) {
  EXPECT_EQ(EncodeOpenMode({RW, DW}), 0x22u);
  EXPECT_EQ(EncodeOpenMode({R, None}), 0x40u);
  EXPECT_EQ(EncodeOpenMode({RW, Ex}), 0x12u);
  for (FileAccess access : {R, RW})
    for (FileShare share : {None, DW, DR, Ex}) {
      // The round trip starts from a pair because several numbers share one meaning: 0x52 decodes
      // to RW and Ex, which encode to 0x12.
      OpenMode back = DecodeOpenMode(EncodeOpenMode({access, share}));
      EXPECT_EQ(back.access, access);
      EXPECT_EQ(back.share, share);
    }
}

}  // namespace
}  // namespace hf
