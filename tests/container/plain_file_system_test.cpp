/*
 * Exercises the storage layer that serves table files by name from four kinds of place: one
 * container file, a disk directory, memory, and temporary files on disk. Each test asks the shared
 * TPFSManager for a file system with GetPFSHandle, opens files through it, and checks their
 * contents and the exact error texts. The manager keeps a file system until it is released, so a
 * repeated request gets the same object back. Null means that a request was refused, while errors
 * on single files arrive as exceptions.
 */
#include "container/plain_file_system.h"

#include <gtest/gtest.h>

#include <string>

#include "container/pfs_manager.h"
#include "platform/file.h"
#include "support/message_of.h"
#include "support/temp_dir.h"

namespace hf {
namespace {

using test::MessageOf;

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

class PFSManagerTest : public ::testing::Test {
 protected:
  // The manager is a singleton that outlives the test, so file systems left in it would be visible
  // to the next test.
  void TearDown() override { TPFSManager::Instance().ReleaseAll(); }
  TPFSManager& pfs = TPFSManager::Instance();
};

TEST_F(PFSManagerTest, ContainerFileSystemsAreSharedAndCreated) {
  TempDir dir;
  std::string name = dir.File("Hint.edb");
  bool readOnly = false;
  // A missing container gives null here; GetPFSHandle does not create it.
  EXPECT_EQ(pfs.GetPFSHandle(name, "pw", dfmNormal, false, readOnly, fsmCfs), nullptr);
  ASSERT_TRUE(pfs.CreatePFS(name, "pw", dfmCompact, false));
  EXPECT_EQ(pfs.FindPFSHandle(name, fsmCfs), nullptr);  // released again at once
  // The failed attempt leaves nothing behind that blocks the next call with the right password.
  EXPECT_EQ(pfs.GetPFSHandle(name, "wrong", dfmCompact, false, readOnly, fsmCfs), nullptr);
  auto* a = pfs.GetPFSHandle(name, "pw", dfmCompact, false, readOnly, fsmCfs);
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(readOnly);
  // The manager matches names without regard to case and hands out the same object, not a second
  // one over the same file.
  EXPECT_EQ(pfs.GetPFSHandle(dir.File("HINT.EDB"), "pw", dfmCompact, false, readOnly, fsmCfs), a);
  EXPECT_EQ(static_cast<TCfsPlainFileSystem*>(a)->Container().PageManager().PageSize(), 544);
  EXPECT_EQ(TDIRManager::UniformThreshold(), 2);

  // Table files through the layer, found again after a release.
  TAbstractFile* f = a->OpenFile("Cheats.dat", true, false, false);
  // The 12 counts the characters only; the terminating zero is not written.
  f->WriteBuffer("record bytes", 12);
  // The open check ignores case as well, but the message quotes the name as the caller spelled it.
  EXPECT_EQ(MessageOf([&] { a->OpenFile("cheats.DAT", false, false, false); }),
            "TCfsPlainFileSystem.OpenFile - File \"cheats.DAT\" is already open.");
  a->CloseFile(f);
  // This file and the next are still open when the container is released, and Other.dat must be
  // listed afterwards all the same.
  a->OpenFile("Cheats.idx", true, false, false);
  a->OpenFile("Other.dat", true, false, false);
  pfs.ReleasePFSHandle(name);
  auto* b = pfs.GetPFSHandle(name, "pw", dfmCompact, false, readOnly, fsmCfs);
  ASSERT_NE(b, nullptr);
  std::vector<std::string> names;
  // The extension selects the files and is cut from the results, so Cheats.idx drops out and
  // Cheats.dat becomes "Cheats". Sorting makes the check independent of the listing order.
  b->GetFileNames(".dat", names);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Cheats", "Other"}));
  f = b->OpenFile("cheats.dat", false, false, false);
  char buf[12];
  f->ReadBuffer(buf, 12);
  EXPECT_EQ(std::string(buf, 12), "record bytes");
  // The 12 bytes are used up, so reading one more throws instead of returning a short count.
  EXPECT_EQ(MessageOf([&] { f->ReadBuffer(buf, 1); }), "TAbstractFile.ReadBuffer - Stream read error");
  EXPECT_EQ(MessageOf([&] { b->OpenFile("missing.dat", false, false, false); }),
            "Cannot open file \"missing.dat\"");
  EXPECT_FALSE(b->DeleteFile("cheats.dat"));  // open
  b->CloseFile(f);
  EXPECT_TRUE(b->RenameFile("cheats.dat", "renamed.dat"));
  EXPECT_TRUE(b->DeleteFile("renamed.dat"));
  EXPECT_FALSE(b->FileExists("renamed.dat"));
}

TEST_F(PFSManagerTest, ReadOnlyContainerFile) {
  TempDir dir;
  std::string name = dir.File("ro.edb");
  ASSERT_TRUE(pfs.CreatePFS(name, "", dfmNormal, false));
  // The caller passes nothing that asks for read-only access; the protection of the file alone
  // makes GetPFSHandle report it through readOnly and open the container that way.
  ASSERT_TRUE(SetReadOnly(name, true));
  bool readOnly = false;
  auto* fs = pfs.GetPFSHandle(name, "", dfmNormal, false, readOnly, fsmCfs);
  ASSERT_NE(fs, nullptr);
  EXPECT_TRUE(readOnly);
  EXPECT_TRUE(static_cast<TCfsPlainFileSystem*>(fs)->Container().ReadOnly());
  SetReadOnly(name, false);
}

TEST_F(PFSManagerTest, DiskDirectory) {
  TempDir dir;
  bool readOnly = false;
  auto* fs = pfs.GetPFSHandle(dir.Path(), "", dfmNormal, false, readOnly, fsmDisk);
  ASSERT_NE(fs, nullptr);
  // A kind that the manager does not know gives null, not an exception.
  EXPECT_EQ(pfs.GetPFSHandle(dir.Path(), "", dfmNormal, false, readOnly, 9), nullptr);
  for (const char* n : {"a.dat", "B.DAT", "c.idx"}) WriteFileBytes(dir.File(n), "0123456789abcdef");
  std::vector<std::string> names;
  fs->GetFileNames(".dat", names);
  std::sort(names.begin(), names.end());
  // B.DAT matches ".dat" despite its case and keeps its own spelling. "B" comes first because
  // std::sort compares bytes, and capitals precede small letters.
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a"}));

  // A write-protected table file opens read-only.
  SetReadOnly(dir.File("c.idx"), true);
  TAbstractFile* f = fs->OpenFile("c.idx", false, false, false);
  EXPECT_TRUE(f->ReadOnly());
  // Disk errors name the full path, whereas the container names only the file.
  EXPECT_EQ(MessageOf([&] { fs->OpenFile("c.idx", false, false, false); }),
            "TDiskPlainFileSystem.OpenFile - File \"" + dir.Path() + "/c.idx\" is already open.");
  fs->CloseFile(f);
  SetReadOnly(dir.File("c.idx"), false);
  EXPECT_EQ(MessageOf([&] { fs->OpenFile("none.dat", false, true, false); }),
            "Cannot open file \"" + dir.Path() + "/none.dat\"");

  // Writing 0 bytes cuts the file at the position.
  f = fs->OpenFile("a.dat", false, false, false);
  // The file holds 16 bytes; at position 10 the empty write drops the last six and keeps
  // "0123456789".
  f->Seek(10);
  EXPECT_EQ(f->Write("", 0), 0);
  fs->CloseFile(f);
  EXPECT_EQ(ReadFileBytes(dir.File("a.dat")), "0123456789");
}

TEST_F(PFSManagerTest, MemoryAndTemporaryFiles) {
  TempDir dir;
  bool readOnly = false;
  auto* mem = pfs.GetPFSHandle("scratch", "", dfmNormal, false, readOnly, fsmMemory);
  ASSERT_NE(mem, nullptr);
  // A memory file has to be created once before it can be opened; after that its contents survive
  // CloseFile.
  EXPECT_EQ(MessageOf([&] { mem->OpenFile("x.dat", false, false, false); }),
            "TMemoryFile.Open - File cannot be open, only creation is available.");
  TAbstractFile* f = mem->OpenFile("x.dat", true, false, false);
  f->WriteBuffer("kept", 4);
  mem->CloseFile(f);
  f = mem->OpenFile("X.DAT", false, false, false);
  char buf[4];
  f->ReadBuffer(buf, 4);
  EXPECT_EQ(std::string(buf, 4), "kept");
  // The file is still open through f, yet creating it again succeeds and empties it.
  EXPECT_EQ(mem->OpenFile("x.dat", true, false, false)->Size(), 0);
  mem->OpenFile("y.idx", true, false, false);
  std::vector<std::string> names;
  mem->GetFileNames(".DAT", names);
  // Here the extension stays on the name, unlike in the container and disk listings.
  EXPECT_EQ(names, std::vector<std::string>{"x.dat"});
  EXPECT_TRUE(mem->RenameFile("x.dat", "z.dat"));
  EXPECT_TRUE(mem->FileExists("z.dat"));
  EXPECT_TRUE(mem->DeleteFile("z.dat"));
  EXPECT_FALSE(mem->DeleteFile("z.dat"));

  auto* tmp = pfs.GetPFSHandle(dir.Path(), "", dfmNormal, false, readOnly, fsmTemporary);
  ASSERT_NE(tmp, nullptr);
  f = tmp->OpenFile("sort.tmp", true, false, false);
  f->WriteBuffer("temp", 4);
  tmp->CloseFile(f);  // stays open
  EXPECT_TRUE(FileExists(dir.File("sort.tmp")));
  // Since closing left the file open, opening it again returns the same object.
  EXPECT_EQ(tmp->OpenFile("sort.tmp", false, false, false), f);
  // Releasing the file system is what removes the temporary file from the disk.
  pfs.ReleaseAll();
  EXPECT_FALSE(FileExists(dir.File("sort.tmp")));
}

}  // namespace
}  // namespace hf
