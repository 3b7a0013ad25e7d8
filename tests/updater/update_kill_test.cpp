#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <tuple>

#include "edition_prefix.h"
#include "issue/issue_tables.h"
#include "minitable/mini_table.h"
#include "platform/file.h"
#include "support/child_process.h"
#include "support/disk_changes.h"
#include "support/temp_dir.h"
#include "updater/update_run.h"

namespace hf::test {
namespace {

namespace fs = std::filesystem;

constexpr int kStopped = 42;

// One issue entry handled by a transfer: the edition, the loop (0 cheats,
// 1 walkthroughs, 2 console cheats) and the entry's index in its table.
using Handled = std::tuple<std::string, int, int>;

UpdatePlatform Quiet() {
  UpdatePlatform p;
  p.terminateProcesses = [](const std::string&) { return 0; };
  p.windowExists = [](const std::string&, const std::string&) { return false; };
  p.shellExecute = [](const std::string&, const std::string&) { return 42; };
  p.today = [] { return EncodeDate(2026, 12, 15); };
  p.seconds = [] { return 0.0; };
  return p;
}

// Runs the main-window update over `wine`, writing to `logPath` one line
// "KEY LOOP INDEX" for every issue entry once its record is durable: when the
// edition's update, one transaction of either kind of edition, committed.
// Returns 0 when the run completed.
int RunLoggedUpdate(const std::string& wine, const std::string& issueDir, const std::string& logPath) {
  std::ofstream log(logPath, std::ios::app);
  std::string edition;
  std::string pending;
  int loop = -1, position = -1;
  auto done = [&] {
    if (position < 0) return;
    pending += edition + ' ' + std::to_string(loop) + ' ' + std::to_string(position) + '\n';
  };
  UpdateRunEvents events;
  events.editionStarted = [&](const Edition& e, const std::string&) {
    edition = e.keyName;
    pending.clear();
    loop = -1;
    position = -1;
  };
  events.progress.setRange = [&](int, int) {
    done();
    ++loop;
    position = -1;
  };
  events.progress.setPosition = [&](int p) {
    done();
    position = p;
  };
  events.editionFinished = [&](const EditionReport& r) {
    if (r.outcome == EditionOutcome::kWritten) {
      done();
      log << pending << std::flush;
    }
    pending.clear();
    position = -1;
  };
  UpdateRun run({.issueDirectory = issueDir, .databasePassword = kPassword}, Quiet(), events);
  TRegistry registry(std::make_shared<RegistryHive>(RegistryHive::Load(wine + "/system.reg")));
  WinePrefix prefix = WinePrefix::ForHive(wine + "/system.reg");
  return run.Run(registry, &prefix).kind == UpdateEndKind::kCompleted ? 0 : 3;
}

std::set<Handled> ReadLog(const std::string& path) {
  std::set<Handled> handled;
  std::ifstream in(path);
  std::string key;
  int loop, index;
  while (in >> key >> loop >> index) handled.insert({key, loop, index});
  return handled;
}

// "title|system|text" of every record, from any dataset.
template <typename Table>
std::set<std::string> Entries(Table& t) {
  std::set<std::string> out;
  for (t.First(); !t.Eof(); t.Next()) {
    std::string system = t.FindField("System") ? t.FieldByName("System").AsString() : "";
    out.insert(t.FieldByName("Titel").AsString() + "|" + system + "|" + t.FieldByName("Text").AsString());
  }
  return out;
}

// A run of the main-window update over editions 2004 (a database) and
// 2002 v1.0 (table files) is stopped before the n-th change on disk, for n
// spread over the whole run: afterwards every edition opens and holds every
// entry whose record was posted before the stop.
TEST(UpdateRunKill, EveryPostedEntrySurvivesAStopAnywhere) {
  TempDir dir;
  const std::string issueDir = dir.File("issue");
  WriteIssue(issueDir,
             {Entry("Doom", kIssueDay, "doom"), Entry("Quake", kIssueDay, "quake"),
              Entry("Unreal", kIssueDay, "u"), Entry("Thief", kIssueDay, "thief")},
             {Entry("Myst", kIssueDay, "myst"), Entry("Riven", kIssueDay, "riven")},
             {Entry("Halo", kIssueDay, "halo", "PS2", "Codes"),
              Entry("Halo", kIssueDay, "halo x", "X-Box", "Tips")});
  const std::string pristine = dir.File("pristine");
  {
    EditionPrefix prefix(pristine);
    prefix.Install(*FindEdition("Base2004"));
    prefix.Install(*FindEdition("Base2002"));
    prefix.Registry();
  }
  // The issue's entries by loop and index, as the transfers visit them.
  std::vector<std::vector<std::string>> issue;
  for (const IssueCollection& c : IssueCollections()) {
    auto t = OpenIssueTable(issueDir, c);
    issue.emplace_back();
    for (t->First(); !t->Eof(); t->Next()) {
      std::string system = c.kind == IssueKind::kConsole ? t->FieldByName("System").AsString() : "";
      issue.back().push_back(t->FieldByName("Titel").AsString() + "|" + system + "|" +
                             t->FieldByName("Text").AsString());
    }
  }

  const std::string wine = dir.File("wine");
  const std::string logPath = dir.File("posted");
  auto fresh = [&] {
    fs::remove_all(wine);
    fs::copy(pristine, wine, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::remove(logPath);
  };

  // A run without a stop counts the changes it makes.
  fresh();
  const long total = CountDiskChanges(
      [&] { return RunLoggedUpdate(wine, issueDir, logPath); },
      [](FileChange change) { return change == FileChange::kWrite || change == FileChange::kSetSize; });
  ASSERT_GT(total, 20);

  size_t checked = 0;
  const long step = std::max(1L, total / 40);
  for (long n = 1; n <= total; n += (n < 20 ? 1 : step)) {
    SCOPED_TRACE("stopped before change " + std::to_string(n) + " of " + std::to_string(total));
    fresh();
    ChildProcess child([&] {
      static long left;
      left = n;
      SetFileFaultHook([](FileChange change, const std::string&) {
        if ((change == FileChange::kWrite || change == FileChange::kSetSize) && --left == 0) _exit(kStopped);
        return 0;
      });
      return RunLoggedUpdate(wine, issueDir, logPath);
    });
    ASSERT_EQ(child.Wait(), kStopped);

    std::map<std::string, std::vector<std::set<std::string>>> editions;
    {
      EditionDatabase db(wine + "/drive_c/HF/Base2004/" + kEditionDatabaseFile, kPassword);
      for (const char* table : {"cheat", "walk", "konsole", "update"}) {
        auto t = db.OpenTable(table);
        if (std::string(table) != "update") editions["Base2004"].push_back(Entries(*t));
      }
    }
    for (const char* table : {"cheat.mti", "walk.mti", "konsole.mti"}) {
      TMiniTable t;
      t.SetTableName(wine + "/drive_c/HF/Base2002/" + table);
      t.Open();
      editions["Base2002"].push_back(Entries(t));
    }
    for (const auto& [key, loop, index] : ReadLog(logPath)) {
      const std::string& entry = issue.at(loop).at(index);
      EXPECT_EQ(editions[key].at(loop).count(entry), 1u) << key << " lost " << entry;
      ++checked;
    }
  }
  EXPECT_GT(checked, 100u) << "the stops fell after posts";
}

}  // namespace
}  // namespace hf::test
