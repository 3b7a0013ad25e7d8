#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <string>

#include "common/byte_order.h"
#include "container/cfs_container.h"
#include "platform/file.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace hf {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

std::unique_ptr<TCfsContainer> Create(const std::string& name, TDatabaseFileMode mode = dfmNormal,
                                      const std::string& pw = {}) {
  ContainerPreset p = PresetFor(mode);
  return std::make_unique<TCfsContainer>(TContainerOptions{.fileName = name,
                                                           .mode = kCreateMode,
                                                           .password = pw,
                                                           .pageSize = p.pageSize,
                                                           .extentPageCount = p.extentPageCount});
}
std::unique_ptr<TCfsContainer> Open(const std::string& name, const std::string& pw = {},
                                    uint32_t mode = 0x22) {
  return std::make_unique<TCfsContainer>(TContainerOptions{.fileName = name, .mode = mode, .password = pw});
}

std::string Pattern(size_t n, int seed = 0) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + seed * 7 + i / 4064) & 0xFF);
  return s;
}

void Put(TCfsContainer& cfs, const std::string& name, const std::string& bytes, const std::string& pw = {}) {
  int h = cfs.FileOpen(name, kCreateMode, pw);
  ASSERT_GE(h, 0) << name;
  ASSERT_EQ(cfs.FileWrite(h, bytes.data(), int64_t(bytes.size())), int64_t(bytes.size())) << name;
  cfs.FileClose(h);
}

std::string Get(TCfsContainer& cfs, const std::string& name, const std::string& pw = {}) {
  int h = cfs.FileOpen(name, 0x22, pw);
  if (h < 0) return "<no handle>";
  std::string out(size_t(cfs.FileSize(h)), '\0');
  int64_t n = cfs.FileRead(h, out.data(), int64_t(out.size()));
  cfs.FileClose(h);
  out.resize(size_t(std::max<int64_t>(n, 0)));
  return out;
}

std::vector<std::string> List(TCfsContainer& cfs, const std::string& pattern, int attributes) {
  std::vector<std::string> names;
  TSearchRec rec;
  for (int r = cfs.FindFirst(pattern, attributes, rec); r == 0; r = cfs.FindNext(rec))
    names.push_back(rec.Name);
  cfs.FindClose(rec);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(TCfsContainerFiles, FilesSurviveReopenInEveryPreset) {
  for (TDatabaseFileMode mode : {dfmCompact, dfmNormal, dfmLarge}) {
    TempDir dir;
    std::string name = dir.File("a.edb");
    {
      auto cfs = Create(name, mode);
      Put(*cfs, "Cheat.dat", Pattern(100000, 1));
      Put(*cfs, "empty.idx", "");
      Put(*cfs, "small.blb", "hello");
      // The first directory entry of the normal preset lands on page 4.
      if (mode == dfmNormal) {
        EXPECT_EQ(cfs->Directory().Pages(), std::vector<int32_t>{4});
      }
    }
    auto cfs = Open(name);
    EXPECT_TRUE(Get(*cfs, "cheat.DAT") == Pattern(100000, 1)) << mode;
    // Unaligned ranges across page boundaries.
    int h = cfs->FileOpen("Cheat.dat", 0x22);
    std::string part(9000, '\0');
    cfs->FileSeek(h, 4000, SeekOrigin::kBegin);
    ASSERT_EQ(cfs->FileRead(h, part.data(), 9000), 9000);
    EXPECT_TRUE(part == Pattern(100000, 1).substr(4000, 9000)) << mode;
    cfs->FileClose(h);
    EXPECT_EQ(Get(*cfs, "empty.idx"), "");
    EXPECT_EQ(Get(*cfs, "\\small.blb"), "hello");
    // The same through an in-memory copy of the container.
    cfs.reset();
    TCfsContainer mem({.fileName = name, .inMemory = true});
    EXPECT_TRUE(Get(mem, "cheat.dat") == Pattern(100000, 1)) << mode;
    Put(mem, "cheat.dat", "changed in memory only");
  }
}

TEST(TCfsContainerFiles, ContainerAppendedToAProgramAndSplitIntoParts) {
  TempDir dir;
  std::string name = dir.File("a.edb");
  std::string data = Pattern(20000, 5);
  {
    // Small parts: the pages of one file spread over several part files.
    TCfsContainer cfs(
        {.fileName = name, .mode = kCreateMode, .password = "pw", .pageSize = 544 * 4, .partSize = 3000});
    Put(cfs, "f.dat", data);
  }
  EXPECT_TRUE(FileExists(name + "1"));
  {
    auto cfs = Open(name, "pw");
    EXPECT_TRUE(Get(*cfs, "f.dat") == data);
  }
  // A one-part container appended to a program: the part header is found
  // after the program's bytes.
  std::string single = dir.File("b.edb");
  {
    TCfsContainer cfs({.fileName = single, .mode = kCreateMode, .password = "pw"});
    Put(cfs, "f.dat", data);
  }
  std::string host = dir.File("setup.exe");
  WriteFileBytes(host, std::string(5000, 'P') + ReadFileBytes(single));
  auto cfs = Open(host, "pw");
  EXPECT_EQ(cfs->PageManager().Stream().StartOffset(), 5000);
  EXPECT_TRUE(Get(*cfs, "f.dat") == data);
}

TEST(TCfsContainerFiles, EighthEntryStartsASecondDirectoryPage) {
  TempDir dir;
  std::string name = dir.File("a.edb");
  auto cfs = Create(name);
  for (int i = 0; i < 8; ++i) ASSERT_GE(cfs->FileCreate("f" + std::to_string(i)), 0);
  const auto& pages = cfs->Directory().Pages();
  ASSERT_EQ(pages.size(), 2u);
  TPageBuffer head;
  ASSERT_TRUE(cfs->PageManager().ReadPage(head, pages[0], false, {}, 0));
  EXPECT_EQ(head.nextPage, pages[1]);
  EXPECT_EQ(head.pageType, kPageDirectory);
  EXPECT_EQ(cfs->PageManager().HeaderI32(TPageFileManager::kDirEntryCountOffset), 8);
  // A deleted slot is reused before the directory grows.
  ASSERT_TRUE(cfs->DeleteFile("f3"));
  ASSERT_GE(cfs->FileCreate("g"), 0);
  EXPECT_EQ(cfs->Directory().Pages().size(), 2u);
  EXPECT_EQ(cfs->Directory().FindItem("g"), 3);
  cfs.reset();
  cfs = Open(name);
  EXPECT_EQ(List(*cfs, "*.*", 0).size(), 8u);
  EXPECT_FALSE(cfs->FileExists("f3"));
}

TEST(TCfsContainerFiles, PageCountsAndMaps) {
  TempDir dir;
  auto cfs = Create(dir.File("a.edb"));
  TUserFilePageMapManager& ufm = cfs->PageMaps();
  struct Case {
    int64_t size;
    size_t dataPages, mapPages;
  } cases[] = {{4064, 1, 1}, {4065, 2, 1}, {4064LL * 1016, 1016, 1}, {4064LL * 1016 + 1, 1017, 2}};
  for (const Case& c : cases) {
    std::string name = "f" + std::to_string(c.size);
    int h = cfs->FileOpen(name, kCreateMode);
    ASSERT_EQ(cfs->FileSetSize(h, c.size), c.size);
    DirEntry entry = cfs->Directory().ReadItem(cfs->Directory().FindItem(name));
    std::vector<int32_t>*maps, *data;
    ufm.GetMaps(entry, maps, data);
    EXPECT_EQ(data->size(), c.dataPages) << c.size;
    EXPECT_EQ(maps->size(), c.mapPages) << c.size;
    TPageBuffer head;
    ASSERT_TRUE(cfs->PageManager().ReadPage(head, (*maps)[0], false, {}, 0));
    EXPECT_EQ(head.pageType, kPageFileMap);
    EXPECT_EQ(head.nextPage, c.mapPages == 2 ? (*maps)[1] : -1);
    cfs->FileClose(h);
  }
}

TEST(TCfsContainerFiles, WriteAtAnOffsetOfANewFile) {
  TempDir dir;
  std::string name = dir.File("a.edb");
  auto cfs = Create(name);
  // The pages of a deleted file are handed out again: their old bytes must
  // not show through around the new ones.
  // (Written in two pieces, so that partly written pages pass through the
  // container's own buffers as well.)
  const std::string stale(2 * 4064 + 100, '\xAB');
  int oh = cfs->FileOpen("old", kCreateMode);
  ASSERT_EQ(cfs->FileWrite(oh, stale.data(), 100), 100);
  ASSERT_EQ(cfs->FileWrite(oh, stale.data() + 100, 2 * 4064), 2 * 4064);
  cfs->FileClose(oh);
  std::vector<int32_t> oldPages;
  {
    DirEntry old = cfs->Directory().ReadItem(cfs->Directory().FindItem("old"));
    ASSERT_TRUE(cfs->PageMaps().GetPageRange(old, false, oldPages, int64_t(stale.size()), 0));
  }
  ASSERT_TRUE(cfs->DeleteFile("old"));
  int h = cfs->FileOpen("gap", kCreateMode);
  EXPECT_EQ(cfs->FileSeek(h, 5000, SeekOrigin::kBegin), 5000);
  EXPECT_EQ(cfs->FileWrite(h, "0123456789", 10), 10);
  EXPECT_EQ(cfs->FileSize(h), 5010);
  DirEntry entry = cfs->Directory().ReadItem(cfs->Directory().FindItem("gap"));
  std::vector<int32_t>*maps, *data;
  cfs->PageMaps().GetMaps(entry, maps, data);
  ASSERT_EQ(data->size(), 2u);
  EXPECT_NE(std::find(oldPages.begin(), oldPages.end(), (*data)[1]), oldPages.end());
  OwnedPage page(4064);
  ASSERT_TRUE(cfs->PageManager().ReadPage(page, (*data)[0]));
  EXPECT_EQ(page.storage, std::vector<uint8_t>(4064, 0));
  ASSERT_TRUE(cfs->PageManager().ReadPage(page, (*data)[1]));
  std::vector<uint8_t> expected(4064, 0);
  std::memcpy(expected.data() + 936, "0123456789", 10);
  EXPECT_EQ(page.storage, expected);
  // Reading at or beyond the end gives nothing.
  char buf[8];
  EXPECT_EQ(cfs->FileRead(h, buf, 8), 0);
  cfs->FileSeek(h, 9000, SeekOrigin::kBegin);
  EXPECT_EQ(cfs->FileRead(h, buf, 8), 0);
  cfs->FileSeek(h, -12, SeekOrigin::kEnd);
  EXPECT_EQ(cfs->FileRead(h, buf, 8), 8);
  EXPECT_EQ(std::string(buf, 8), std::string(2, '\0') + "012345");
  cfs->FileClose(h);
}

TEST(TCfsContainerFiles, GrowingPastOneExtentUsesWholeExtents) {
  TempDir dir;
  auto cfs = Create(dir.File("a.edb"));
  Put(*cfs, "small", "x");  // takes page 4 (dir) and the shared extent 0
  Put(*cfs, "big", Pattern(4064 * 20));
  DirEntry entry = cfs->Directory().ReadItem(cfs->Directory().FindItem("big"));
  std::vector<int32_t>*maps, *data;
  cfs->PageMaps().GetMaps(entry, maps, data);
  ASSERT_EQ(data->size(), 20u);
  TFreeSpaceManager& fsm = cfs->FreeSpace();
  int64_t sharedPages = 0;
  for (size_t i = 8; i < data->size(); ++i) {
    int64_t ext = ((*data)[i] - 1) / 8;
    EXPECT_FALSE(fsm.ExtentSGAM(ext)) << (*data)[i];
    if (ext == 0) ++sharedPages;
  }
  EXPECT_EQ(sharedPages, 0);
}

TEST(TCfsContainerFiles, SetSizeFreesPagesAndRemovesTheMap) {
  TempDir dir;
  std::string name = dir.File("a.edb");
  auto cfs = Create(name);
  int h = cfs->FileOpen("f", kCreateMode);
  std::string bytes = Pattern(4064 * 30);
  ASSERT_EQ(cfs->FileWrite(h, bytes.data(), int64_t(bytes.size())), int64_t(bytes.size()));
  cfs->Flush();  // a commit: the file on disk as the container now is
  int64_t big = FileSize(name);
  EXPECT_EQ(cfs->FileSetSize(h, 5000), 5000);
  cfs->Flush();
  EXPECT_LT(FileSize(name), big);  // the top pages are cut off the file
  EXPECT_TRUE(Get(*cfs, "f") == bytes.substr(0, 5000));
  EXPECT_EQ(cfs->FileSetSize(h, 0), 0);
  EXPECT_EQ(cfs->Directory().ReadItem(cfs->Directory().FindItem("f")).FirstMapPage(), -1);
  EXPECT_EQ(cfs->FileSetSize(77, 0), -6);
  // A size beyond what 32-bit page numbers can hold is a container that
  // cannot grow, not a file without pages.
  EXPECT_EQ(cfs->FileSetSize(h, 1LL << 50), kErrDiskFull);
  EXPECT_EQ(cfs->FileSize(h), 0);
  cfs->FileClose(h);
}

TEST(TCfsContainerFiles, NamesPathsAndRenames) {
  TempDir dir;
  auto cfs = Create(dir.File("a.edb"));
  Put(*cfs, "Cheat.DAT", "1");
  EXPECT_TRUE(cfs->FileExists("cheat.dat"));
  EXPECT_GE(cfs->FileCreate("other.dat"), 0);
  EXPECT_FALSE(cfs->RenameFile("Cheat.DAT", "OTHER.dat"));  // onto another name
  EXPECT_TRUE(cfs->RenameFile("Cheat.DAT", "cheat.dat"));   // only the case changes
  EXPECT_EQ(List(*cfs, "*.*", 0), (std::vector<std::string>{"cheat.dat", "other.dat"}));

  // A name must fit its entry whole: cut, two long names would become one file.
  EXPECT_GE(cfs->FileCreate(std::string(259, 'n')), 0);
  EXPECT_EQ(cfs->FileCreate(std::string(260, 'n')), -1);
  EXPECT_FALSE(cfs->Directory().CreateDirectory(std::string(300, 'd')));
  EXPECT_FALSE(cfs->RenameFile("other.dat", std::string(260, 'o')));

  TDIRManager& d = cfs->Directory();
  EXPECT_TRUE(d.ForceDirectories("sub\\deeper"));
  EXPECT_TRUE(d.DirectoryExists("/sub/deeper"));
  Put(*cfs, "sub/deeper/x.dat", "deep");
  EXPECT_EQ(Get(*cfs, "\\sub\\deeper\\x.dat"), "deep");
  EXPECT_EQ(Get(*cfs, "sub\\deeper\\..\\deeper\\x.dat"), "deep");
  EXPECT_EQ(d.FindItem("sub\\\\deeper"), kInvalidPath);
  EXPECT_EQ(d.FindItem("nothing\\x.dat"), kInvalidPath);
  EXPECT_EQ(d.FindItem("sub\\other.dat"), kNotFoundUnderParent);
  EXPECT_EQ(d.FindItem("\\"), kRootIndex);
  EXPECT_LT(cfs->FileCreate("missing\\x.dat"), 0);  // the directory is not created

  // Rename into a new directory creates it.
  EXPECT_TRUE(cfs->RenameFile("other.dat", "moved\\o.dat"));
  EXPECT_TRUE(cfs->FileExists("moved/o.dat"));

  // Search patterns and attribute masks.
  Put(*cfs, "UPPER.DAT", "u");
  ASSERT_TRUE(d.CreateDirectory("dir.dat"));
  EXPECT_EQ(List(*cfs, "\\*.dat", 0), (std::vector<std::string>{"UPPER.DAT", "cheat.dat"}));
  EXPECT_EQ(List(*cfs, "\\*.dat", 63), (std::vector<std::string>{"UPPER.DAT", "cheat.dat", "dir.dat"}));
  EXPECT_EQ(List(*cfs, "sub\\deeper\\?.DAT", 0), std::vector<std::string>{"x.dat"});
  TSearchRec rec;
  EXPECT_EQ(cfs->FindFirst("nowhere\\*.*", 0, rec), kInvalidPath);
  EXPECT_EQ(cfs->FindFirst("*.none", 0, rec), kSearchEnd);
  cfs->FindClose(rec);
}

TEST(TCfsContainerFiles, DotNamesAndFilesOverDirectoriesAreRefused) {
  TempDir dir;
  auto cfs = Create(dir.File("a.edb"));
  TDIRManager& d = cfs->Directory();
  Put(*cfs, "keep.dat", "k");
  // "." and ".." name this and the parent directory in a path; an entry of
  // that name could never be reached again, and would loop any walk.
  for (const char* path : {".", "..", "..\\x", "../x", "a\\..\\b", "a/./b", "sub\\.."}) {
    EXPECT_EQ(cfs->FileCreate(path), -1) << path;
    EXPECT_LT(cfs->FileOpen(path, kCreateMode), 0) << path;
    EXPECT_FALSE(d.CreateDirectory(path)) << path;
    EXPECT_FALSE(cfs->RenameFile("keep.dat", path)) << path;
  }
  EXPECT_FALSE(d.ForceDirectories(".."));
  EXPECT_EQ(d.Array().LiveCount(), 1);

  // A name is either a file or a directory.
  Put(*cfs, "dirx", "a file");
  EXPECT_FALSE(d.CreateDirectory("dirx"));
  EXPECT_FALSE(d.ForceDirectories("DIRX"));
  EXPECT_LT(cfs->FileOpen("dirx\\y", kCreateMode), 0);
  ASSERT_TRUE(d.ForceDirectories("tree\\leaf"));
  Put(*cfs, "tree\\leaf\\f.dat", std::string(9000, 'f'));
  EXPECT_EQ(cfs->FileCreate("tree"), -1);
  EXPECT_LT(cfs->FileOpen("tree\\leaf", kCreateMode), 0);
  EXPECT_EQ(Get(*cfs, "tree\\leaf\\f.dat"), std::string(9000, 'f'));

  // A directory goes only when it is empty, so no entry loses its parent.
  EXPECT_FALSE(cfs->DeleteFile("tree"));
  EXPECT_FALSE(cfs->DeleteFile("tree\\leaf"));
  EXPECT_TRUE(cfs->DeleteFile("tree\\leaf\\f.dat"));
  EXPECT_TRUE(cfs->DeleteFile("tree\\leaf"));
  EXPECT_TRUE(cfs->DeleteFile("tree"));
  EXPECT_EQ(Get(*cfs, "dirx"), "a file");
}

TEST(TCfsContainerFiles, PatternMatching) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  } cases[] = {
      {"abc.dat", "*.*", true},   {"abc", "*.*", true},      {"abc.DAT", "*.dat", true},
      {"abc.dat", "a?c.*", true}, {"abc.dat", "a*d*", true}, {"abc.dat", "*.da", false},
      {"ab", "a?c", false},       {"a.b.c", "*.c", true},    {"x", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TDIRArray::MatchesPattern(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
}

TEST(TCfsContainerFiles, OpenFilesAreProtected) {
  TempDir dir;
  auto cfs = Create(dir.File("a.edb"));
  Put(*cfs, "f", "data");
  int a = cfs->FileOpen("f", 0x22);
  int b = cfs->FileOpen("f", 0x22);  // a second handle with its own position
  ASSERT_GE(b, 0);
  EXPECT_NE(a, b);
  char c;
  cfs->FileSeek(b, 3, SeekOrigin::kBegin);
  ASSERT_EQ(cfs->FileRead(b, &c, 1), 1);
  EXPECT_EQ(c, 'a');
  EXPECT_FALSE(cfs->DeleteFile("f"));
  EXPECT_FALSE(cfs->RenameFile("f", "g"));
  EXPECT_EQ(cfs->FileCreate("f"), kErrFileOpen);
  cfs->FileClose(a);
  cfs->FileClose(b);
  EXPECT_TRUE(cfs->RenameFile("f", "g"));
  EXPECT_TRUE(cfs->DeleteFile("g"));
  EXPECT_FALSE(cfs->FileExists("g"));
  EXPECT_LT(cfs->FileOpen("g", 0x22), 0);
}

TEST(TCfsContainerFiles, EncryptedContainerAndFilePasswords) {
  TempDir dir;
  std::string name = dir.File("a.edb");
  std::string secret = "the data of a cheat that nobody may read";
  {
    auto cfs = Create(name, dfmNormal, "container pw");
    Put(*cfs, "plain-name.dat", secret);
    Put(*cfs, "own.dat", secret + "!", "file pw");
  }
  EXPECT_EQ(ReadFileBytes(name).find("the data"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(name).find("plain-name"), std::string::npos);  // directory pages are encrypted
  auto cfs = Open(name, "container pw");
  EXPECT_EQ(Get(*cfs, "plain-name.dat"), secret);

  // Map pages are stored in the clear: readable raw, without any key. Data
  // pages are not.
  DirEntry entry = cfs->Directory().ReadItem(cfs->Directory().FindItem("plain-name.dat"));
  OwnedPage page(4064);
  ASSERT_TRUE(cfs->PageManager().ReadPage(page, entry.FirstMapPage(), false, "wrong key"));
  EXPECT_EQ(page.encryptionType, kEncryptionNone);
  int32_t dataPage = GetI32(page.data);
  ASSERT_TRUE(cfs->PageManager().ReadPage(page, dataPage, true));
  EXPECT_EQ(page.encryptionType, kEncryptionRijndael);
  EXPECT_NE(std::string(reinterpret_cast<char*>(page.data), secret.size()), secret);

  // A file with its own password: the prompt, a wrong answer, a cancel.
  EXPECT_EQ(Get(*cfs, "own.dat", "file pw"), secret + "!");
  EXPECT_EQ(cfs->FileOpen("own.dat", 0x22, "bad"), -1);  // no handler: not asked
  int asked = 0;
  cfs->OnPassword = [&](TCfsContainer&, const std::string& file, std::string& pw, bool& cancel) {
    EXPECT_EQ(file, "own.dat");
    pw = ++asked < 3 ? "still wrong" : "file pw";
  };
  int h = cfs->FileOpen("own.dat", 0x22, "bad");
  EXPECT_GE(h, 0);
  EXPECT_EQ(asked, 3);
  cfs->FileClose(h);
  cfs->OnPassword = [&](TCfsContainer&, const std::string&, std::string&, bool& cancel) { cancel = true; };
  EXPECT_EQ(cfs->FileOpen("own.dat", 0x22, "bad"), -1);
}

TEST(TCfsContainerFiles, DamagedDirectoryAndMaps) {
  TempDir dir;
  std::string name = dir.File("a.edb");
  int32_t dirPage, mapPage;
  {
    auto cfs = Create(name);
    Put(*cfs, "f", Pattern(10000));
    dirPage = cfs->Directory().Pages()[0];
    mapPage = cfs->Directory().ReadItem(0).FirstMapPage();
  }
  std::string good = ReadFileBytes(name);
  auto at = [](int32_t page, int offset) { return size_t(280 + int64_t(page) * 4096 + offset); };

  std::string bytes = good;
  bytes[at(dirPage, 32 + 300)] ^= 1;
  WriteFileBytes(name, bytes);
  try {
    Open(name);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "TDIRManager.Load - can not load page, pageNo = " + std::to_string(dirPage));
  }

  bytes = good;
  bytes[at(mapPage, 32 + 4)] ^= 1;
  WriteFileBytes(name, bytes);
  auto cfs = Open(name);
  int h = cfs->FileOpen("f", 0x22);
  char buf[16];
  try {
    cfs->FileRead(h, buf, 16);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "TUserFilePageMapManager.GetMaps - Error on reading map page.");
  }
  cfs.reset();

  // A directory chain that loops back is refused, not followed.
  {
    auto c2 = Create(name);
    for (int i = 0; i < 8; ++i) c2->FileCreate("f" + std::to_string(i));
    c2->PageManager().SetHeaderI32(TPageFileManager::kDirPageCountOffset, 3);
    c2->PageManager().SaveHeader();
    TPageBuffer head;
    int32_t second = c2->Directory().Pages()[1];
    ASSERT_TRUE(c2->PageManager().ReadPage(head, second, false, {}, 0));
    head.nextPage = c2->Directory().Pages()[0];
    ASSERT_TRUE(c2->PageManager().WritePage(head, second, {}, 0));
  }
  EXPECT_THROW(Open(name), Exception);
}

// A data page whose payload no longer matches its checksum is never handed
// out: reads stop before it with -11, whether the page is wanted whole or in
// part, read from disk or from an in-memory copy, stored plain or enciphered
// (where deciphering a long read checks the payload on the way).
TEST(TCfsContainerFiles, DamagedDataPageStopsTheRead) {
  for (std::string password : {"", "pw"}) {
    SCOPED_TRACE(password.empty() ? "plain" : "enciphered");
    TempDir dir;
    std::string name = dir.File("a.edb");
    const std::string data = Pattern(12 * 4064, 3);
    int32_t third;
    {
      auto cfs = Create(name, dfmNormal, password);
      Put(*cfs, "f", data);
      DirEntry entry = cfs->Directory().ReadItem(0);
      std::vector<int32_t> pages;
      ASSERT_TRUE(cfs->PageMaps().GetPageRange(entry, false, pages, int64_t(data.size()), 0));
      ASSERT_EQ(pages.size(), 12u);
      third = pages[2];
    }
    std::string bytes = ReadFileBytes(name);
    bytes[size_t(280 + int64_t(third) * 4096 + 32 + 4000)] ^= 0x10;
    WriteFileBytes(name, bytes);
    struct Case {
      int64_t from, count, expected;
    } cases[] = {
        {0, int64_t(data.size()),
         2 * 4064},                      // the page wanted whole, in a read long enough to pass the cache by
        {10, 10 * 4064, 2 * 4064 - 10},  // the same, from within the first page
        {0, 3 * 4064, 2 * 4064},         // the page wanted whole, in a short read
        {2 * 4064 + 100, 50, 0},         // a part of the page
        {4064 + 10, 2 * 4064, 4064 - 10},  // whole, between two partial pages
        {4064 + 10, 4064, 4064 - 10},      // the last, partial page
    };
    for (bool inMemory : {false, true}) {
      TCfsContainer cfs({.fileName = name, .password = password, .inMemory = inMemory});
      for (const Case& c : cases) {
        int h = cfs.FileOpen("f", 0x22);
        cfs.FileSeek(h, c.from, SeekOrigin::kBegin);
        std::string out(size_t(c.count), '\0');
        EXPECT_EQ(cfs.FileRead(h, out.data(), c.count), c.expected) << inMemory << " " << c.from;
        EXPECT_EQ(cfs.LastError(), kErrChecksum) << inMemory << " " << c.from;
        EXPECT_TRUE(out.substr(0, size_t(c.expected)) == data.substr(size_t(c.from), size_t(c.expected)));
        cfs.FileClose(h);
      }
    }
  }
}

// Long reads in chunks that end inside pages (the next read starts in the
// page the last one ended in, and the pages after it were read ahead) return
// the file, and see writes made in between through another handle: to the
// page the last read ended in, and to a page read ahead of the reader.
TEST(TCfsContainerFiles, SequentialLongReadsSeeWritesBetweenThem) {
  for (std::string password : {"", "pw"}) {
    SCOPED_TRACE(password.empty() ? "plain" : "enciphered");
    TempDir dir;
    auto cfs = Create(dir.File("a.edb"), dfmNormal, password);
    std::string data = Pattern(200 * 4064, 5);
    Put(*cfs, "f", data);
    int reader = cfs->FileOpen("f", 0x22);
    int writer = cfs->FileOpen("f", 0x22);
    constexpr int64_t kChunk = 9 * 4064 + 700;
    std::string seen;
    for (int64_t at = 0; at < int64_t(data.size()); at += kChunk) {
      std::string out(size_t(kChunk), '\0');
      int64_t n = cfs->FileRead(reader, out.data(), kChunk);
      seen += out.substr(0, size_t(std::max<int64_t>(n, 0)));
      for (int64_t next : {at + kChunk, at + kChunk + 3 * 4064 + 100}) {
        if (next + 8 > int64_t(data.size())) continue;
        data.replace(size_t(next), 8, "CHANGED!");
        cfs->FileSeek(writer, next, SeekOrigin::kBegin);
        ASSERT_EQ(cfs->FileWrite(writer, "CHANGED!", 8), 8);
      }
    }
    EXPECT_TRUE(seen == data);
    cfs->FileClose(reader);
    cfs->FileClose(writer);
  }
}

// A sequential reader whose read ahead takes in a damaged page is served
// whole up to that page; the read that reaches it stops there with -11.
// And a rollback between two reads of a run takes back what was read ahead
// of the reader: the next read returns the bytes as committed.
TEST(TCfsContainerFiles, ReadAheadMeetsDamageAndRollback) {
  for (std::string password : {"", "pw"}) {
    SCOPED_TRACE(password.empty() ? "plain" : "enciphered");
    TempDir dir;
    std::string name = dir.File("a.edb");
    const std::string data = Pattern(120 * 4064, 7);
    constexpr int64_t kChunk = 16 * 4064 + 300;
    int32_t damaged;
    {
      auto cfs = Create(name, dfmNormal, password);
      Put(*cfs, "f", data);
      int h = cfs->FileOpen("f", 0x22);
      cfs->StartTransaction();
      std::string changed = Pattern(data.size(), 8);
      ASSERT_EQ(cfs->FileWrite(h, changed.data(), int64_t(changed.size())), int64_t(changed.size()));
      cfs->FileSeek(h, 0, SeekOrigin::kBegin);
      std::string out(size_t(kChunk), '\0');
      for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(cfs->FileRead(h, out.data(), kChunk), kChunk);
        EXPECT_TRUE(out == changed.substr(size_t(i * kChunk), size_t(kChunk))) << i;
      }
      cfs->Rollback();
      ASSERT_EQ(cfs->FileRead(h, out.data(), kChunk), kChunk);
      EXPECT_TRUE(out == data.substr(size_t(2 * kChunk), size_t(kChunk)));
      cfs->FileClose(h);
      DirEntry entry = cfs->Directory().ReadItem(0);
      std::vector<int32_t> pages;
      ASSERT_TRUE(cfs->PageMaps().GetPageRange(entry, false, pages, int64_t(data.size()), 0));
      damaged = pages[40];
    }
    std::string bytes = ReadFileBytes(name);
    bytes[size_t(280 + int64_t(damaged) * 4096 + 32 + 100)] ^= 0x10;
    WriteFileBytes(name, bytes);
    auto cfs = Open(name, password);
    int h = cfs->FileOpen("f", 0x22);
    std::string out(size_t(kChunk), '\0');
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(cfs->FileRead(h, out.data(), kChunk), kChunk) << i;
      EXPECT_EQ(cfs->LastError(), 0);
      EXPECT_TRUE(out == data.substr(size_t(i * kChunk), size_t(kChunk))) << i;
    }
    EXPECT_EQ(cfs->FileRead(h, out.data(), kChunk), 40 * 4064 - 2 * kChunk);
    EXPECT_EQ(cfs->LastError(), kErrChecksum);
    cfs->FileClose(h);
  }
}

// A container cut short (a lost last part, a truncated copy) still serves
// every read of the pages it holds whole, whatever a sequential reader's
// read ahead reaches for beyond them; the read that needs a missing page
// stops there with -7.
TEST(TCfsContainerFiles, ReadAheadPastTheEndOfACutContainer) {
  TempDir dir;
  std::string name = dir.File("a.edb");
  const std::string data = Pattern(100 * 4064, 9);
  int32_t lastWhole;
  {
    auto cfs = Create(name);
    Put(*cfs, "f", data);
    DirEntry entry = cfs->Directory().ReadItem(0);
    std::vector<int32_t> pages;
    ASSERT_TRUE(cfs->PageMaps().GetPageRange(entry, false, pages, int64_t(data.size()), 0));
    ASSERT_TRUE(std::is_sorted(pages.begin(), pages.end()));
    lastWhole = pages[59];
  }
  std::string bytes = ReadFileBytes(name);
  bytes.resize(size_t(280 + int64_t(lastWhole + 1) * 4096 + 1000));
  WriteFileBytes(name, bytes);
  auto cfs = Open(name, {}, 0x20);
  int h = cfs->FileOpen("f", 0x20);
  constexpr int64_t kChunk = 12 * 4064 + 64;
  std::string out(size_t(kChunk), '\0');
  int64_t at = 0;
  for (; at + kChunk <= 60 * 4064; at += kChunk) {
    ASSERT_EQ(cfs->FileRead(h, out.data(), kChunk), kChunk) << at;
    EXPECT_TRUE(out == data.substr(size_t(at), size_t(kChunk))) << at;
  }
  EXPECT_EQ(cfs->FileRead(h, out.data(), kChunk), 60 * 4064 - at);
  EXPECT_EQ(cfs->LastError(), kErrReadPageHeader);
  cfs->FileClose(h);
}

TEST(TCfsContainerFiles, DiskFullWhileAFileGrows) {
  TempDir dir;
  std::string name = dir.File("a.edb");
  std::string first = Pattern(50000, 1), second = Pattern(30000, 2);
  test::ChildProcess child([&] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {280 + 80 * 4096, 280 + 80 * 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto cfs = Create(name);
    int diskFull = 0;
    cfs->OnDiskFull = [&](TCfsContainer&) { ++diskFull; };
    int h = cfs->FileOpen("first", kCreateMode);
    if (cfs->FileWrite(h, first.data(), int64_t(first.size())) != int64_t(first.size())) return 3;
    cfs->FileClose(h);
    h = cfs->FileOpen("second", kCreateMode);
    if (cfs->FileWrite(h, second.data(), int64_t(second.size())) != int64_t(second.size())) return 4;
    cfs->FileClose(h);
    h = cfs->FileOpen("grows", kCreateMode);
    std::string chunk = Pattern(4064 * 4, 3);
    int64_t total = 0;
    // Growth is held until the commit: the full disk shows at a flush,
    // which raises, reports -17 and keeps what the earlier flushes committed.
    for (int i = 0; i < 100; ++i) {
      if (cfs->FileWrite(h, chunk.data(), int64_t(chunk.size())) != int64_t(chunk.size())) return 8;
      try {
        cfs->Flush();
      } catch (const Exception&) {
        break;
      }
      total += int64_t(chunk.size());
    }
    if (cfs->LastError() != kErrDiskFull || diskFull == 0) return 5;
    cfs->FileClose(h);
    return total > 0 ? 0 : 7;
  });
  ASSERT_EQ(child.Wait(), 0);
  auto cfs = Open(name);
  EXPECT_TRUE(Get(*cfs, "first") == first);
  EXPECT_TRUE(Get(*cfs, "second") == second);
  std::string grown = Get(*cfs, "grows");
  EXPECT_GT(grown.size(), 0u);
  std::string chunk = Pattern(4064 * 4, 3);
  for (size_t at = 0; at < grown.size(); at += chunk.size()) {
    size_t n = std::min(chunk.size(), grown.size() - at);
    EXPECT_TRUE(grown.compare(at, n, chunk, 0, n) == 0) << at;
  }
}

}  // namespace
}  // namespace hf
