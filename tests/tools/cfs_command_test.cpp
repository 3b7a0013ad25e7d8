/*
 * Drives the tool's cfs commands on containers in a temporary directory and checks exit codes,
 * messages and stored bytes. The commands share no state but the container file: create and put
 * fill it, then info, ls, get and rm in later runs must see what was left on disk. The expected
 * codes are 0 for success, 1 for an operation that failed and 2 for a call refused because of its
 * arguments. Some tests also use the library directly, to stop a put halfway, to plant unusual
 * directory entries or to hold the file open.
 */
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "container/cfs_container.h"
#include "hftool_runner.h"
#include "platform/file.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "tools/commands.h"

namespace {

using hf::test::ReadFileBytes;
using hf::test::RunHftool;
using hf::test::TempDir;
using hf::test::ToolRun;
using hf::test::WriteFileBytes;

TEST(HftoolCfs, CreateAndInfo) {
  TempDir dir;
  std::string file = dir.File("c.edb");
  ASSERT_EQ(RunHftool({"cfs", "create", file, "--password", "pw", "--mode", "compact"}).exitCode, 0);
  ToolRun info = RunHftool({"cfs", "info", file, "--password", "pw"});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  auto j = nlohmann::json::parse(info.out);
  EXPECT_EQ(j["pageSize"], 544);
  EXPECT_EQ(j["extentPageCount"], 2);
  EXPECT_EQ(j["pageCount"], 1);
  EXPECT_EQ(j["encryptionType"], 1);
  EXPECT_EQ(j["partCount"], 1);

  ToolRun wrong = RunHftool({"cfs", "info", file, "--password", "nope"});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_EQ(wrong.err, "TCfsContainer.Create - invalid password specified, file name = \"" + file + "\"\n");
  // The refused mode must leave the existing container alone: the next call still opens it with
  // the first password.
  EXPECT_EQ(RunHftool({"cfs", "create", file, "--mode", "huge"}).exitCode, 2);
  // The password may come from the environment instead of the command line.
  EXPECT_EQ(RunHftool({"cfs", "info", file}, {"HF_CFS_PASSWORD=pw"}).exitCode, 0);
  // A wrong value has to fail as well, which shows that the variable's content is really checked.
  EXPECT_EQ(RunHftool({"cfs", "info", file}, {"HF_CFS_PASSWORD=no"}).exitCode, 1);
}

TEST(HftoolCfs, TreeRoundTripThroughAPasswordProtectedContainer) {
  TempDir dir;
  std::string file = dir.File("tree.edb");
  ASSERT_EQ(RunHftool({"cfs", "create", file, "--password", "s3cret"}).exitCode, 0);
  // The first item ends in a marker so that a cut tail would show; the others bring nested
  // directories with either slash, an empty file and a long run of one byte.
  struct Item {
    std::string name;
    std::string bytes;
  } items[] = {
      {"top.dat", std::string(9000, 'x') + "end"},
      {"data\\cheats\\game.dat", "cheat text"},
      {"data/empty.idx", ""},
      {"data\\cheats\\big.blb", std::string(70000, '\x7f')},
  };
  // All items go through the same source file, which is free again once the put has returned.
  for (const Item& item : items) {
    std::string source = dir.File("source");
    hf::test::WriteFileBytes(source, item.bytes);
    ToolRun put = RunHftool({"cfs", "put", file, item.name, source, "--password", "s3cret"});
    ASSERT_EQ(put.exitCode, 0) << put.err;
  }
  ToolRun ls = RunHftool({"cfs", "ls", file, "--password", "s3cret"});
  ASSERT_EQ(ls.exitCode, 0) << ls.err;
  std::map<std::string, nlohmann::json> listed;
  size_t start = 0;
  // Only text up to a newline is parsed, so the loop ends after the last complete line.
  for (size_t end; (end = ls.out.find('\n', start)) != std::string::npos; start = end + 1) {
    auto j = nlohmann::json::parse(ls.out.substr(start, end - start));
    listed[j["name"]] = j;
  }
  // No command made the directories: put created \data and \data\cheats on the way to the files.
  EXPECT_EQ(listed.size(), 6u);  // four files, two directories
  // Indexing the map adds an entry for a name that is missing, so the size had to be checked
  // before these lookups.
  EXPECT_EQ(listed["\\data\\cheats"]["directory"], true);
  EXPECT_EQ(listed["\\data\\cheats\\big.blb"]["size"], 70000);
  for (const Item& item : items) {
    ToolRun get = RunHftool({"cfs", "get", file, item.name, "--password", "s3cret"});
    ASSERT_EQ(get.exitCode, 0) << get.err;
    // Compared inside EXPECT_TRUE so that a failure prints the item's name and not up to 70000
    // bytes.
    EXPECT_TRUE(get.out == item.bytes) << item.name;
  }
  EXPECT_EQ(ReadFileBytes(file).find("cheat text"), std::string::npos);
  EXPECT_EQ(RunHftool({"cfs", "rm", file, "top.dat", "--password", "s3cret"}).exitCode, 0);
  EXPECT_EQ(RunHftool({"cfs", "get", file, "top.dat", "--password", "s3cret"}).exitCode, 1);
  ToolRun wrong = RunHftool({"cfs", "ls", file, "--password", "nope"});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_NE(wrong.err.find("invalid password specified"), std::string::npos);
}

// Parses one JSON value per newline-terminated line. Empty output gives an empty vector, text
// after the last newline is dropped, and a blank line makes the parser throw.
std::vector<nlohmann::json> JsonLines(const std::string& out) {
  std::vector<nlohmann::json> lines;
  size_t start = 0;
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(nlohmann::json::parse(out.substr(start, end - start)));
  return lines;
}

// A global, like the counter below, because the hook lambda that reads it captures nothing.
int stopAtChange = 0;  // the part-file change before which the child stops
int changesSeen = 0;

// Repeats one put from the same starting file and stops it one change later on each pass, until a
// pass runs to its end. With stopAtChange 3, changes 1 and 2 go through and the process ends at
// the third.
TEST(HftoolCfs, AStoppedPutLeavesTheOldFileWhole) {
  TempDir dir;
  std::string file = dir.File("c.cfs"), oldBytes = std::string(50000, 'o'), newBytes(300000, '\0');
  // Each block of 4096 bytes starts one value higher than the block before (byte 0 is 0, byte 4096
  // is 1), so no two blocks are equal and swapped or repeated ones would show.
  for (size_t i = 0; i < newBytes.size(); ++i) newBytes[i] = char(i * 7 + i / 4096);
  WriteFileBytes(dir.File("old"), oldBytes);
  WriteFileBytes(dir.File("new"), newBytes);
  ASSERT_EQ(RunHftool({"cfs", "create", file}).exitCode, 0);
  ASSERT_EQ(RunHftool({"cfs", "put", file, "data\\f.dat", dir.File("old")}).exitCode, 0);
  const std::string before = ReadFileBytes(file);

  // Stop the put before each change of the container file in turn, as a kill would.
  bool completed = false;
  // The bound of 200 ends the loop even if no put ever completes; the check after the loop then
  // fails.
  for (stopAtChange = 1; !completed && stopAtChange < 200; ++stopAtChange) {
    // Every pass must start from the same bytes, or remains of the last stop would shift the
    // numbering of the changes.
    WriteFileBytes(file, before);
    hf::test::ChildProcess child([&] {
      changesSeen = 0;
      // Only writes and size changes are counted. _exit ends the process without running
      // destructors, so no cleanup code can tidy the container after the stop.
      hf::SetFileFaultHook([](hf::FileChange change, const std::string&) {
        if ((change == hf::FileChange::kWrite || change == hf::FileChange::kSetSize) &&
            ++changesSeen == stopAtChange)
          _exit(77);
        return 0;
      });
      // An exception becomes 1, which the parent's assertion refuses; that keeps a real failure
      // apart from the planned stop (77) and a finished put (0).
      try {
        return hf::tool::RunCfsCommand({"put", file, "data\\f.dat", dir.File("new")});
      } catch (...) {
        return 1;
      }
    });
    int code = child.Wait();
    ASSERT_TRUE(code == 77 || code == 0) << "stopped before change " << stopAtChange << ": " << code;
    completed = code == 0;
    ToolRun get = RunHftool({"cfs", "get", file, "data\\f.dat"});
    ASSERT_EQ(get.exitCode, 0) << "stopped before change " << stopAtChange << ": " << get.err;
    // A stop may come after the new content has already taken effect, so either content passes
    // then, but never a mixture. A completed put must give the new bytes.
    EXPECT_TRUE(get.out == (completed ? newBytes : oldBytes) || get.out == newBytes)
        << "stopped before change " << stopAtChange << ": " << get.out.size() << " bytes";
  }
  EXPECT_TRUE(completed);

  // A full disk: the put fails with the system's reason and the old file stays.
  WriteFileBytes(file, before);
  hf::test::ToolSetup small;
  // Leaves room for 100000 more bytes, while the new content has 300000.
  small.fileSizeLimit = long(before.size()) + 100000;
  ToolRun full = RunHftool(small, {"cfs", "put", file, "data\\f.dat", dir.File("new")});
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
  EXPECT_EQ(RunHftool({"cfs", "get", file, "data\\f.dat"}).out, oldBytes);
  EXPECT_EQ(JsonLines(RunHftool({"cfs", "ls", file}).out).size(), 2u);  // no temporary left
}

TEST(HftoolCfs, NamesDirectoriesAndExistingContainers) {
  TempDir dir;
  std::string file = dir.File("c.cfs"), source = dir.File("source");
  WriteFileBytes(source, "bytes");
  ASSERT_EQ(RunHftool({"cfs", "create", file, "--password", "pw"}).exitCode, 0);
  auto put = [&](const std::string& name) {
    return RunHftool({"cfs", "put", file, name, source, "--password", "pw"});
  };
  // With the digit added below this gives 301 characters, which is refused, while 259 are accepted
  // further down.
  std::string longName(300, 'n');
  for (const std::string& name : {std::string(".."), std::string("../x"), std::string("..\\x"),
                                  std::string("a\\..\\b"), std::string("./y"), longName + "1"}) {
    ToolRun r = put(name);
    EXPECT_EQ(r.exitCode, 2) << name;
    EXPECT_NE(r.err.find("is no name in a container"), std::string::npos) << r.err;
  }
  EXPECT_EQ(put(std::string(259, 'n')).exitCode, 0);
  EXPECT_EQ(put("dirx").exitCode, 0);
  // The name itself is well formed and only the container's content stands in the way, hence 1 and
  // not 2.
  EXPECT_EQ(put("dirx/y").exitCode, 1);  // a file is no directory
  EXPECT_EQ(put("tree\\leaf").exitCode, 0);
  ToolRun overDirectory = put("tree");
  EXPECT_EQ(overDirectory.exitCode, 1);
  EXPECT_NE(overDirectory.err.find("a directory of that name exists"), std::string::npos);
  // A directory can be removed only when empty, so the leaf has to go before the tree.
  ToolRun rmTree = RunHftool({"cfs", "rm", file, "tree", "--password", "pw"});
  EXPECT_EQ(rmTree.exitCode, 1);
  EXPECT_NE(rmTree.err.find("not empty"), std::string::npos);
  EXPECT_EQ(RunHftool({"cfs", "rm", file, "tree\\leaf", "--password", "pw"}).exitCode, 0);
  EXPECT_EQ(RunHftool({"cfs", "rm", file, "tree", "--password", "pw"}).exitCode, 0);
  auto listed = JsonLines(RunHftool({"cfs", "ls", file, "--password", "pw"}).out);
  ASSERT_EQ(listed.size(), 2u);
  // Two files remain: the one with 259 characters, put first, and dirx.
  EXPECT_EQ(listed[1]["name"], "\\dirx");

  // An existing container is replaced only when asked, and never by a bad call.
  std::string bytes = ReadFileBytes(file);
  ToolRun again = RunHftool({"cfs", "create", file});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("exists already"), std::string::npos);
  ToolRun tooLong = RunHftool({"cfs", "create", file, "--replace", "--password", std::string(33, 'p')});
  EXPECT_EQ(tooLong.exitCode, 1);
  EXPECT_EQ(tooLong.err, "Password length should be shorter then 32\n");
  EXPECT_EQ(RunHftool({"cfs", "create", file, "--replace", "--mode", "huge"}).exitCode, 2);
  // Compared after three refused calls, two of them with --replace: the arguments must be checked
  // before the old container is given up.
  EXPECT_EQ(ReadFileBytes(file), bytes);
  EXPECT_EQ(RunHftool({"cfs", "create", file, "--replace"}).exitCode, 0);
  EXPECT_EQ(RunHftool({"cfs", "ls", file}).out, "");
}

TEST(HftoolCfs, ListingSurvivesDotEntriesAndParentLoops) {
  TempDir dir;
  std::string file = dir.File("c.cfs");
  {
    // Entries as an older writer could leave them: a directory named "..",
    // and two directories that are each other's parent.
    hf::TCfsContainer cfs({.fileName = file, .mode = hf::kCreateMode});
    // Writes entries straight into the directory, since put refuses a name like "..". The parent
    // is the index of another entry, as numbered at the calls below, or -1 for the top level. A
    // failed assertion in here leaves only the lambda, not the test.
    auto add = [&](const std::string& name, int32_t parent, bool directory) {
      hf::DirEntry e;
      e.SetName(name);
      e.SetParent(parent);
      e.SetFirstMapPage(-1);
      e.SetIsDirectory(directory);
      e.SetAttributes(directory ? hf::kAttrDirectory : 0);
      ASSERT_TRUE(cfs.Directory().AddItem(e));
    };
    add("..", -1, true);     // 0
    add("inner", 0, false);  // 1
    add("a", 3, true);       // 2
    add("b", 2, true);       // 3
    add("top", -1, false);   // 4
  }
  ToolRun ls = RunHftool({"cfs", "ls", file});
  ASSERT_EQ(ls.exitCode, 0) << ls.err;
  std::vector<std::string> names;
  for (const auto& j : JsonLines(ls.out)) names.push_back(j["name"]);
  // The top level comes first, then what lies below it. Entries a and b hang only on each other
  // and cannot be reached from the top, so they are left out.
  EXPECT_EQ(names, (std::vector<std::string>{"\\..", "\\top", "\\..\\inner"}));
}

TEST(HftoolCfs, AContainerInUseIsNotCalledDamaged) {
  TempDir dir;
  std::string file = dir.File("c.cfs");
  WriteFileBytes(dir.File("source"), "x");
  ASSERT_EQ(RunHftool({"cfs", "create", file}).exitCode, 0);
  auto holder = hf::File::Open(file, hf::FileAccess::kReadWrite, hf::FileShare::kExclusive,
                               hf::FileCreation::kOpenExisting);
  // The exclusive handle lives until the test ends, so the put below meets a locked file.
  ASSERT_TRUE(holder);
  ToolRun put = RunHftool({"cfs", "put", file, "f", dir.File("source")});
  EXPECT_EQ(put.exitCode, 1);
  EXPECT_EQ(put.err, "File c.cfs cannot be opened: it is in use by another program.\n");
}

}  // namespace
