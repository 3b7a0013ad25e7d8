/*
 * Checks a byte stream stored as a chain of part files, by writing through the stream and then
 * comparing raw files on disk. A part starts with a 280-byte header that holds a signature, the
 * part size and the name of the next part, so a part size of 380 leaves 100 stream bytes in each.
 * A test constructs the object, calls InternalOpen with true to create or false to open, and then
 * seeks, reads and writes. Where written data is inspected on disk, the writer has first been
 * flushed, closed or destroyed.
 */
#include "container/huge_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/byte_order.h"
#include "platform/file.h"
#include "support/temp_dir.h"

namespace hf {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Lowercase letters only, so the filler cannot form one of the uppercase signatures. The cycle of
// 26 does not divide 100, so swapped parts would show in a comparison.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char('a' + i % 26);
  return s;
}

// Going through c_str() stops at the first zero byte, which gives the stored name without the rest
// of its field, and an empty string for the last part.
std::string NextName(const std::string& partBytes, size_t at = 0) {
  return std::string(partBytes.c_str() + at + TCfsHugeFile::kNextPartOffset);
}

// A stream whose part 0 starts with a container signature after its part
// header, so that it can be reopened (the part header is found by it).
void WriteStream(TCfsHugeFile& f, const std::string& bytes) {
  f.Seek(0, SeekOrigin::kBegin);
  f.WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

TEST(TCfsHugeFile, SmallPartsSplitTheStream) {
  TempDir dir;
  std::string name = dir.File("a.edb");
  std::string data = "AASFSSGN" + Pattern(248);  // 256 bytes
  {
    TCfsHugeFile f(name, 380, false, false, false);
    ASSERT_TRUE(f.InternalOpen(true, false));
    // At 100 bytes per part, 256 bytes fill two parts and leave 56 for the third.
    WriteStream(f, data);
    EXPECT_EQ(f.Size(), 256);
    EXPECT_EQ(f.PartCount(), 3u);
  }
  std::string p0 = ReadFileBytes(name), p1 = ReadFileBytes(name + "1"), p2 = ReadFileBytes(name + "2");
  EXPECT_EQ(p0.size(), 380u);
  EXPECT_EQ(p1.size(), 380u);
  EXPECT_EQ(p2.size(), 280u + 56u);
  EXPECT_EQ(p0.substr(0, 8), "AAMVHFSS");
  EXPECT_EQ(GetI64(reinterpret_cast<const uint8_t*>(p0.data()) + 8), 380);
  EXPECT_EQ(NextName(p0), "a.edb1");
  EXPECT_EQ(NextName(p1), "a.edb2");
  EXPECT_EQ(NextName(p2), "");
  EXPECT_EQ(p0.substr(280) + p1.substr(280) + p2.substr(280), data);

  // With -1 the part size is taken from the stored header, hence the 380 below.
  TCfsHugeFile g(name, -1, false, false, true);
  ASSERT_TRUE(g.InternalOpen(false, false));
  EXPECT_EQ(g.PartSize(), 380);
  EXPECT_EQ(g.Size(), 256);
  std::string back(256, '\0');
  // From offset 95 the read takes 5 bytes of part 0, 100 of part 1 and 56 of part 2, 161 in all.
  g.Seek(95, SeekOrigin::kBegin);
  g.ReadBuffer(back.data(), 161);  // crosses both part boundaries
  EXPECT_EQ(back.substr(0, 161), data.substr(95));
}

TEST(TCfsHugeFile, PartSizeBelowMinimumIsRefused) {
  TempDir dir;
  try {
    // One byte under the limit; the constructor itself throws, before InternalOpen is reached.
    TCfsHugeFile f(dir.File("x"), 379, false, false, false);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "File part size is too small. Minimal part size is 380");
  }
}

TEST(TCfsHugeFile, NewPartTakesTheFirstFreeNumber) {
  TempDir dir;
  std::string name = dir.File("a.edb");
  // No a.edb links to this file, so creating the stream must leave it alone. The 158 bytes written
  // below need a second part, which has to pass over the taken number 1 and use 2.
  WriteFileBytes(name + "1", "stray");
  TCfsHugeFile f(name, 380, false, false, false);
  ASSERT_TRUE(f.InternalOpen(true, false));
  WriteStream(f, "AASFSSGN" + Pattern(150));
  f.Flush();
  EXPECT_EQ(NextName(ReadFileBytes(name)), "a.edb2");
  EXPECT_EQ(ReadFileBytes(name + "1"), "stray");
}

TEST(TCfsHugeFile, ContainerAppendedToAnotherFile) {
  TempDir dir;
  std::string name = dir.File("a.edb");
  std::string data = "AASFSSGN" + Pattern(300);
  {
    TCfsHugeFile f(name, -1, false, false, false);
    ASSERT_TRUE(f.InternalOpen(true, false));
    WriteStream(f, data);
  }
  // "AAMV" inside the prefix must not be taken for the part header.
  std::string prefix = "MZ program bytes AAMV AAMVHFSS ... " + std::string(70000, 'x');
  std::string host = dir.File("host.exe");
  // The prefix also holds the full part signature, but 280 bytes after it stand x characters and
  // not the container signature, so the search must go on to the real header.
  WriteFileBytes(host, prefix + ReadFileBytes(name));
  TCfsHugeFile g(host, -1, false, false, false);
  ASSERT_TRUE(g.InternalOpen(false, false));
  EXPECT_EQ(g.StartOffset(), int64_t(prefix.size()));
  EXPECT_EQ(g.Size(), int64_t(data.size()));
  std::string back(data.size(), '\0');
  // No seek is needed: a fresh open stands at stream offset 0, which lies behind both the prefix
  // and the part header.
  g.ReadBuffer(back.data(), int64_t(back.size()));
  EXPECT_EQ(back, data);
  // Writing through keeps the prefix untouched.
  g.Seek(8, SeekOrigin::kBegin);
  g.WriteBuffer("XY", 2);
  g.Close();
  std::string after = ReadFileBytes(host);
  EXPECT_EQ(after.substr(0, prefix.size()), prefix);
  EXPECT_EQ(after.substr(prefix.size() + 280 + 8, 2), "XY");
}

TEST(TCfsHugeFile, MissingLaterPartShortensTheStreamWhenTolerant) {
  TempDir dir;
  std::string name = dir.File("a.edb");
  {
    TCfsHugeFile f(name, 380, false, false, false);
    ASSERT_TRUE(f.InternalOpen(true, false));
    // These 250 bytes are stored as 100 + 100 + 50, so losing the last part leaves 200.
    WriteStream(f, "AASFSSGN" + Pattern(242));
  }
  ASSERT_TRUE(DeleteFile(name + "2"));
  TCfsHugeFile strict(name, -1, false, false, true);
  EXPECT_FALSE(strict.InternalOpen(false, false));
  TCfsHugeFile tolerant(name, -1, false, false, true);
  ASSERT_TRUE(tolerant.InternalOpen(false, true));
  EXPECT_EQ(tolerant.Size(), 200);
}

TEST(TCfsHugeFile, ShrinkingDeletesPartsAndClearsTheNextName) {
  TempDir dir;
  std::string name = dir.File("a.edb");
  TCfsHugeFile f(name, 380, false, false, false);
  ASSERT_TRUE(f.InternalOpen(true, false));
  WriteStream(f, "AASFSSGN" + Pattern(242));
  // Keeps 100 + 50 bytes. The second part's link must be emptied as well, or a strict open would
  // look for the deleted file and fail.
  ASSERT_TRUE(f.SetSize(150));
  EXPECT_EQ(f.PartCount(), 2u);
  f.Flush();  // the dropped part goes with the commit
  EXPECT_FALSE(FileExists(name + "2"));
  EXPECT_EQ(NextName(ReadFileBytes(name + "1")), "");
  EXPECT_EQ(FileSize(name + "1"), 280 + 50);
  // A size on the boundary must not keep an empty second part.
  ASSERT_TRUE(f.SetSize(100));  // exactly the first part's data
  EXPECT_EQ(f.PartCount(), 1u);
  f.Flush();
  EXPECT_EQ(FileSize(name), 380);
  ASSERT_TRUE(f.SetSize(330));  // grows again through new parts
  EXPECT_EQ(f.PartCount(), 4u);
}

TEST(TCfsHugeFile, SeekRulesAndGapFill) {
  TempDir dir;
  TCfsHugeFile f(dir.File("a.edb"), 380, false, false, false);
  ASSERT_TRUE(f.InternalOpen(true, false));
  EXPECT_THROW(f.Seek(-1, SeekOrigin::kBegin), Exception);
  // Seeking past the end is allowed and does not change the size; the write then fills the gap
  // with zeros, here across the part boundary at 100.
  f.Seek(150, SeekOrigin::kBegin);
  f.WriteBuffer("end", 3);
  EXPECT_EQ(f.Size(), 153);
  // Filled with nonzero bytes, so the zeros expected below can only come from the stream.
  std::string back(153, '\1');
  f.Seek(0, SeekOrigin::kBegin);
  f.ReadBuffer(back.data(), 153);
  EXPECT_EQ(back, std::string(150, '\0') + "end");
  f.Seek(200, SeekOrigin::kBegin);
  char c;
  EXPECT_THROW(f.Read(&c, 1), Exception);  // position beyond the size
  f.Seek(-3, SeekOrigin::kEnd);
  EXPECT_EQ(f.Position(), 150);
}

TEST(TCfsHugeFile, InMemoryStreamLeavesTheDiskAlone) {
  TempDir dir;
  std::string name = dir.File("a.edb");
  {
    TCfsHugeFile f(name, 380, false, false, false);
    ASSERT_TRUE(f.InternalOpen(true, false));
    WriteStream(f, "AASFSSGN" + Pattern(142));
  }
  std::string before = ReadFileBytes(name) + ReadFileBytes(name + "1");
  {
    TCfsHugeFile m(name, -1, true, false, false);
    ASSERT_TRUE(m.InternalOpen(false, false));
    EXPECT_EQ(m.Size(), 150);
    m.Seek(140, SeekOrigin::kBegin);
    // The stream ends at 140 + 200 = 340, which would take four part files where the disk has two.
    m.WriteBuffer(Pattern(200).data(), 200);
    EXPECT_EQ(m.Size(), 340);
    m.Close();
    ASSERT_TRUE(m.InternalOpen(false, false));  // parts are kept while the object lives
    EXPECT_EQ(m.Size(), 340);
  }
  EXPECT_EQ(ReadFileBytes(name) + ReadFileBytes(name + "1"), before);
  EXPECT_FALSE(FileExists(name + "2"));
}

TEST(TCfsHugeFile, CreateDeletesTheOldChain) {
  TempDir dir;
  std::string name = dir.File("a.edb");
  {
    TCfsHugeFile f(name, 380, false, false, false);
    ASSERT_TRUE(f.InternalOpen(true, false));
    WriteStream(f, "AASFSSGN" + Pattern(242));
  }
  TCfsHugeFile g(name, 380, false, false, false);
  // The old stream of 250 bytes had three files; creating it anew removes the later two and cuts
  // the first to its bare header.
  ASSERT_TRUE(g.InternalOpen(true, false));
  EXPECT_FALSE(FileExists(name + "1"));
  EXPECT_FALSE(FileExists(name + "2"));
  EXPECT_EQ(FileSize(name), 280);
}

}  // namespace
}  // namespace hf
